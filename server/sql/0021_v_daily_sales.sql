-- Sales totals per shop, day and staff member, read by the staff metrics page when it
-- has no transactions of its own for a period.
--
-- The figures follow the page's own revenue split: one transaction per receipt number
-- (the latest by created_at), warranty claims and transactions without a staff member
-- left out, refunds counted negative. A transaction linked to a repair (its repair_id,
-- its type "repair_payment", or a line that pays a repair) counts as repair revenue
-- (labour and parts); any other as retail. Without lines a transaction counts by its
-- total: repair payments and repair refunds as repair, sales and other refunds as
-- retail, anything else only in the total. The day is the calendar date of created_at
-- in the database's time zone (the TimeZone setting).
--
-- security_invoker: the view reads transactions with the caller's rights, so row
-- security applies to it as it does to the table.

-- The lines of a sale: the items list, or a text holding one; anything else has none.
create or replace function pos_private.sale_lines(p_items jsonb) returns setof jsonb
language plpgsql
immutable
set search_path = pg_catalog
as $$
declare
  v jsonb := p_items;
begin
  if jsonb_typeof(v) = 'string' then
    begin
      v := (v #>> '{}')::jsonb;
    exception when others then
      return;
    end;
  end if;
  if jsonb_typeof(v) = 'array' then
    return query select e from jsonb_array_elements(v) e where jsonb_typeof(e) = 'object';
  end if;
end
$$;

-- A JSON number, or a text holding a plain decimal, as numeric; null otherwise.
create or replace function pos_private.json_number(p jsonb) returns numeric
language sql
immutable
set search_path = pg_catalog
as $$
  select case jsonb_typeof(p)
    when 'number' then (p #>> '{}')::numeric
    when 'string' then case when btrim(p #>> '{}') ~ '^-?[0-9]+(\.[0-9]+)?$' then btrim(p #>> '{}')::numeric end
  end
$$;

-- The view runs with the caller's rights, so every API role that may query it (anon
-- included, who sees no rows) needs these two pure helpers.
revoke all on function pos_private.sale_lines(jsonb), pos_private.json_number(jsonb) from public;
grant usage on schema pos_private to anon;
grant execute on function pos_private.sale_lines(jsonb), pos_private.json_number(jsonb)
  to anon, authenticated, service_role;

create or replace view pos.v_daily_sales with (security_invoker = true) as
with receipts as (
  select distinct on (t.shop_id, coalesce(nullif(btrim(t.receipt_number), ''), t.id::text))
         t.id, t.shop_id, t.created_at, t.type, t.total_amount, t.repair_id, t.items,
         t.staff_id, t.staff_name
    from pos.transactions t
   order by t.shop_id, coalesce(nullif(btrim(t.receipt_number), ''), t.id::text), t.created_at desc, t.id
),
split as (
  select r.shop_id,
         r.created_at,
         r.id,
         r.staff_id,
         r.staff_name,
         case when l.line_count > 0 then l.lines_amount * s.sign else n.amount end as total,
         case
           when l.line_count > 0 then case when s.linked then l.lines_amount * s.sign else 0 end
           when r.type = 'repair_payment' or (r.type = 'refund' and r.repair_id is not null) then n.amount
           else 0
         end as repair,
         case
           when l.line_count > 0 then case when s.linked then 0 else l.lines_amount * s.sign end
           when r.type = 'sale' or (r.type = 'refund' and r.repair_id is null) then n.amount
           else 0
         end as retail
    from receipts r
   cross join lateral (
     select count(*) as line_count,
            coalesce(bool_or(q.pays_repair), false) as any_line_pays_repair,
            coalesce(sum(q.amount) filter (where not q.trade_in), 0) as lines_amount
       from (
         select
           -- amount: line_total when it is a number, else unit_price × qty
           coalesce(pos_private.json_number(e -> 'line_total'),
                    coalesce(pos_private.json_number(e -> 'unit_price'), 0)
                      * coalesce(pos_private.json_number(e -> 'qty'), 1)) as amount,
           -- trade-ins are not revenue
           coalesce(e ->> 'line_kind' = 'trade_in'
                    or lower(btrim(e ->> 'category')) = 'trade-in'
                    or btrim(e ->> 'name') ~* '^trade[ -]?in', false) as trade_in,
           -- a line pays a repair by its repair_id, or as a repair deposit or balance
           -- service line that carries the repair's id
           coalesce(nullif(btrim(e ->> 'repair_id'), '') is not null
                    or (e ->> 'source' = 'service'
                        and (e ->> 'id' ~* '^deposit-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}'
                             or (btrim(e ->> 'name') ~* '^repair:'
                                 and e ->> 'id' ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'))),
                    false) as pays_repair
         from pos_private.sale_lines(r.items) e
       ) q
   ) l
   cross join lateral (
     select case when r.type = 'refund' then -1 else 1 end as sign,
            (r.type = 'repair_payment' or r.repair_id is not null or l.any_line_pays_repair) as linked
   ) s
   cross join lateral (
     select case when r.type = 'refund' then -abs(coalesce(r.total_amount, 0))
                 else coalesce(r.total_amount, 0) end as amount
   ) n
   where r.type is distinct from 'warranty_claim'
     and nullif(btrim(r.staff_id), '') is not null
)
select shop_id,
       created_at::date as sale_date,
       staff_id,
       (array_agg(staff_name order by created_at desc))[1] as staff_name,
       count(distinct id)::integer as transaction_count,
       round(sum(total), 2) as total_revenue,
       round(sum(repair), 2) as repair_revenue,
       round(sum(retail), 2) as retail_revenue
  from split
 group by shop_id, created_at::date, staff_id;

grant select on pos.v_daily_sales to anon, authenticated, service_role;
