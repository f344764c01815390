-- Stock quantities change only by signed deltas applied here, so that two tills selling
-- the same item never overwrite each other's count: each call is one UPDATE … RETURNING,
-- which takes the row lock, so concurrent callers queue on the row and each adds its
-- delta to the value the one before it left.
--
-- Both run as the caller (SECURITY INVOKER): row security decides which rows a caller
-- can change, and a row the caller may not see is simply not matched. A call that
-- matches no row answers null, which the synchroniser reads as "no such row"; so does a
-- call with a missing argument (STRICT), instead of turning a count into null.

-- Adds p_delta to the item's stock_level and answers the new level. The level is not
-- floored: an item oversold on two offline tills shows the shortfall as a negative
-- count, and later deliveries add to it, so no movement is lost.
create or replace function pos.adjust_inventory_stock(p_id uuid, p_shop_id uuid, p_delta integer)
returns integer
language sql
volatile
strict
security invoker
set search_path = pg_catalog, pos
as $$
  update pos.inventory
     set stock_level = coalesce(stock_level, 0) + p_delta
   where id = p_id
     and shop_id = p_shop_id
  returning stock_level
$$;

-- Adds p_delta to the batch's qty_remaining and answers the new remainder. A batch never
-- holds less than nothing: when two tills took the last units of the same batch, the
-- remainder stops at 0 (the till that came second has already charged the units to the
-- item's count, which is what stock levels are read from).
create or replace function pos.adjust_batch_remaining(p_id uuid, p_delta integer)
returns integer
language sql
volatile
strict
security invoker
set search_path = pg_catalog, pos
as $$
  update pos.stock_batches
     set qty_remaining = greatest(0, coalesce(qty_remaining, 0) + p_delta)
   where id = p_id
  returning qty_remaining
$$;

revoke all on function pos.adjust_inventory_stock(uuid, uuid, integer), pos.adjust_batch_remaining(uuid, integer)
  from public, anon;
grant execute on function pos.adjust_inventory_stock(uuid, uuid, integer), pos.adjust_batch_remaining(uuid, integer)
  to authenticated, service_role;
