-- The change feed: a trigger on each published table sends every inserted, updated
-- and deleted row to the channel "tillora_changes", which every server process
-- LISTENs to. NOTIFY payloads are limited to 8000 bytes, so a larger change is kept
-- in realtime_private.spilled_changes and only its number is sent; the servers read
-- it from there (and delete rows older than a few minutes).

create schema if not exists realtime_private;
revoke all on schema realtime_private from public;

create table if not exists realtime_private.spilled_changes (
  id bigserial primary key,
  payload jsonb not null,
  created_at timestamptz not null default now()
);
create index if not exists spilled_changes_created_at_idx on realtime_private.spilled_changes (created_at);
revoke all on realtime_private.spilled_changes from public;

create or replace function realtime_private.notify_change() returns trigger
language plpgsql
security definer
set search_path = pg_catalog
as $$
declare
  message text;
  spilled bigint;
begin
  message := json_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'type', tg_op,
    'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'record', case when tg_op <> 'DELETE' then to_jsonb(new) end,
    'old_record', case when tg_op <> 'INSERT' then to_jsonb(old) end)::text;
  -- Leave room below the 8000-byte limit for the channel name and framing.
  if octet_length(message) > 7500 then
    insert into realtime_private.spilled_changes (payload) values (message::jsonb) returning id into spilled;
    message := json_build_object('spill', spilled)::text;
  end if;
  perform pg_notify('tillora_changes', message);
  return null;
end
$$;
revoke all on function realtime_private.notify_change() from public;

-- Puts a table on the change feed.
create or replace function realtime_private.publish(p_table regclass) returns void
language plpgsql
as $$
begin
  execute format('create or replace trigger tillora_realtime after insert or update or delete on %s'
                 ' for each row execute function realtime_private.notify_change()', p_table);
end
$$;
revoke all on function realtime_private.publish(regclass) from public;

-- The tables the client subscribes to: sales, repairs and repair drafts.
select realtime_private.publish('pos.transactions');
select realtime_private.publish('pos.repairs');
select realtime_private.publish('pos.repair_drafts');
