-- A till that sends a stock delta and never hears back cannot tell whether it was
-- applied. It sends the same delta again under the same operation id; the id is
-- recorded in the transaction that applies the delta, so a second arrival changes
-- nothing and answers the count as it stands.
--
-- The forms below take the operation id as their last argument; the forms without
-- one stay for callers that send no ids.

create table if not exists pos_private.stock_operations (
  op_id uuid primary key,
  shop_id uuid not null,
  target_id uuid not null,
  applied_at timestamptz not null default now()
);
select pos_private.ensure_constraint('pos_private.stock_operations', 'stock_operations_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists stock_operations_shop_id_idx on pos_private.stock_operations (shop_id);

alter table pos_private.stock_operations enable row level security;
drop policy if exists shop_member_access on pos_private.stock_operations;
create policy shop_member_access on pos_private.stock_operations for all to authenticated
  using (shop_id = any ((select pos_private.member_shop_ids())::uuid[]))
  with check (shop_id = any ((select pos_private.member_shop_ids())::uuid[]));
revoke all on pos_private.stock_operations from public, anon;
grant select, insert, delete on pos_private.stock_operations to authenticated, service_role;

-- Records an operation id for the shop's item or batch: true on its first arrival,
-- false when it was recorded (and its delta applied) before. Run as the caller.
create or replace function pos_private.first_stock_operation(p_op_id uuid, p_shop_id uuid, p_target_id uuid)
returns boolean
language plpgsql
volatile
security invoker
set search_path = pg_catalog
as $$
begin
  insert into pos_private.stock_operations (op_id, shop_id, target_id)
  values (p_op_id, p_shop_id, p_target_id)
  on conflict (op_id) do nothing;
  return found;
end
$$;
revoke all on function pos_private.first_stock_operation(uuid, uuid, uuid) from public, anon;
grant execute on function pos_private.first_stock_operation(uuid, uuid, uuid) to authenticated, service_role;

-- Applies p_delta to the item unless p_op_id was applied before; answers the item's
-- stock level either way, or null when the caller has no such item.
create or replace function pos.adjust_inventory_stock(p_id uuid, p_shop_id uuid, p_delta integer, p_op_id uuid)
returns integer
language plpgsql
volatile
security invoker
set search_path = pg_catalog, pos
as $$
declare
  level integer;
begin
  if p_id is null or p_shop_id is null or p_delta is null then
    return null;
  end if;
  -- The row lock also queues a second arrival of the same operation behind the first.
  perform 1 from pos.inventory where id = p_id and shop_id = p_shop_id for update;
  if not found then
    return null;
  end if;
  if p_op_id is not null and not pos_private.first_stock_operation(p_op_id, p_shop_id, p_id) then
    select stock_level into level from pos.inventory where id = p_id and shop_id = p_shop_id;
    return level;
  end if;
  update pos.inventory
     set stock_level = coalesce(stock_level, 0) + p_delta
   where id = p_id
     and shop_id = p_shop_id
  returning stock_level into level;
  return level;
end
$$;

-- The same for a batch's remainder, floored at zero as adjust_batch_remaining(uuid, integer).
create or replace function pos.adjust_batch_remaining(p_id uuid, p_delta integer, p_op_id uuid)
returns integer
language plpgsql
volatile
security invoker
set search_path = pg_catalog, pos
as $$
declare
  batch_shop uuid;
  remaining integer;
begin
  if p_id is null or p_delta is null then
    return null;
  end if;
  select shop_id into batch_shop from pos.stock_batches where id = p_id for update;
  if not found then
    return null;
  end if;
  if p_op_id is not null and not pos_private.first_stock_operation(p_op_id, batch_shop, p_id) then
    select qty_remaining into remaining from pos.stock_batches where id = p_id;
    return remaining;
  end if;
  update pos.stock_batches
     set qty_remaining = greatest(0, coalesce(qty_remaining, 0) + p_delta)
   where id = p_id
  returning qty_remaining into remaining;
  return remaining;
end
$$;

revoke all on function pos.adjust_inventory_stock(uuid, uuid, integer, uuid),
  pos.adjust_batch_remaining(uuid, integer, uuid) from public, anon;
grant execute on function pos.adjust_inventory_stock(uuid, uuid, integer, uuid),
  pos.adjust_batch_remaining(uuid, integer, uuid) to authenticated, service_role;
