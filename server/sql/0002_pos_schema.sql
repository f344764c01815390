-- Schema "pos" for the shop tables, and a private schema for the machinery behind them
-- (trigger functions, access helpers, platform settings) that the REST interface never
-- exposes.

create schema if not exists pos;
create schema if not exists pos_private;

-- Stamps created_at/updated_at. A client-supplied updated_at is kept: devices write
-- their own edit time and compare it with the server's when they reconcile, so
-- replacing it with the push time would make a device discard its own later edits.
-- An update that leaves updated_at as it was (stock procedures, corrections made on
-- the server) gets the current time, so that incremental pulls see the change.
create or replace function pos_private.set_updated_at() returns trigger
language plpgsql
as $$
begin
  if tg_op = 'INSERT' then
    new.created_at := coalesce(new.created_at, now());
    new.updated_at := coalesce(new.updated_at, now());
  else
    new.created_at := coalesce(new.created_at, old.created_at);
    if new.updated_at is null or new.updated_at is not distinct from old.updated_at then
      new.updated_at := now();
    end if;
  end if;
  return new;
end
$$;

-- Adds a named table constraint unless one of that name exists, so that migrations can
-- be applied again (and to a database that already has some of the constraints).
create or replace function pos_private.ensure_constraint(p_table regclass, p_name text, p_definition text)
returns void
language plpgsql
as $$
begin
  if not exists (select 1 from pg_constraint where conrelid = p_table and conname = p_name) then
    execute format('alter table %s add constraint %I %s', p_table, p_name, p_definition);
  end if;
end
$$;

revoke all on schema pos_private from public;
revoke all on function pos_private.set_updated_at(), pos_private.ensure_constraint(regclass, text, text) from public;
