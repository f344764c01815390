-- A promo code's uses are counted where the sale lands: when a sale or repair payment
-- that applied a code is first stored, the code's uses_count goes up by one in the same
-- statement, as one UPDATE … SET uses_count = uses_count + 1 (no read-then-write, so two
-- tills using a code at the same moment both count). A sale made offline counts when it
-- arrives. A resend of the same sale is an update of the stored row, not an insert, so it
-- never counts twice; a single-use code used twice offline shows 2 uses afterwards.

create or replace function pos_private.count_promo_use() returns trigger
language plpgsql
security invoker
set search_path = pg_catalog, pos
as $$
begin
  if new.promo_code_id is not null and new.type in ('sale', 'repair_payment') then
    update pos.promo_codes
       set uses_count = coalesce(uses_count, 0) + 1
     where id = new.promo_code_id
       and shop_id = new.shop_id;
  end if;
  return null;
end
$$;

drop trigger if exists count_promo_use on pos.transactions;
create trigger count_promo_use after insert on pos.transactions
  for each row execute function pos_private.count_promo_use();
revoke all on function pos_private.count_promo_use() from public;
