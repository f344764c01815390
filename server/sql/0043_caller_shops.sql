-- The shop rule reads the caller's shops from a view instead of calling
-- pos_private.member_shop_ids().
--
-- A SECURITY DEFINER SQL function cannot be inlined, so the database parsed and
-- planned its body again on every statement that called it: on a keyed read that
-- was most of the statement's cost. A view is expanded into the statement and
-- planned with it (once, for a prepared statement); written as ARRAY(SELECT …) it
-- runs once per statement as an init plan, two index lookups, and the row test is
-- a plain "= ANY" that an index on shop_id can use.
--
-- The view reads shop_members and shops with its owner's rights, as the function
-- did, so the rule never recurses into those tables' own rules. It yields only the
-- caller's own shops (by auth.uid()), which every user may know anyway.

create or replace view pos_private.caller_shops as
  select m.shop_id from pos.shop_members m where m.user_id = auth.uid()
  union all
  select o.id from pos.shops o where o.owner_user_id = auth.uid();
revoke all on pos_private.caller_shops from public, anon;
grant select on pos_private.caller_shops to authenticated, service_role;

-- The two lookups of the view, answered from the index alone.
create index if not exists shop_members_user_id_shop_id_idx on pos.shop_members (user_id, shop_id);
create index if not exists shops_owner_user_id_id_idx on pos.shops (owner_user_id, id);

-- Puts a table holding shop data under the shop rule: row security on, and one policy
-- letting signed-in users reach the rows of the shops they belong to or own. Tables
-- added by later migrations call it the same way.
create or replace function pos_private.secure_shop_table(p_table regclass) returns void
language plpgsql
as $$
begin
  execute format('alter table %s enable row level security', p_table);
  execute format('drop policy if exists shop_member_access on %s', p_table);
  execute format($p$
    create policy shop_member_access on %s for all to authenticated
      using (shop_id = any (array(select c.shop_id from pos_private.caller_shops c)))
      with check (shop_id = any (array(select c.shop_id from pos_private.caller_shops c)))
  $p$, p_table);
end
$$;
revoke all on function pos_private.secure_shop_table(regclass) from public;

-- Every table under the shop rule so far, whichever migration made it, gets the rule
-- in its new form.
do $$
declare
  t regclass;
begin
  for t in
    select format('%I.%I', p.schemaname, p.tablename)::regclass
    from pg_policies p
    where p.policyname = 'shop_member_access' and p.schemaname in ('pos', 'pos_private')
    order by 1
  loop
    perform pos_private.secure_shop_table(t);
  end loop;
end
$$;

-- shops and shop_members: the same rules as before, with the caller's shops from the view.
drop policy if exists shop_read on pos.shops;
create policy shop_read on pos.shops for select to authenticated
  using (id = any (array(select c.shop_id from pos_private.caller_shops c)) or (select pos_private.is_platform_admin()));
drop policy if exists shop_update on pos.shops;
create policy shop_update on pos.shops for update to authenticated
  using (id = any (array(select c.shop_id from pos_private.caller_shops c)) or (select pos_private.is_platform_admin()))
  with check (id = any (array(select c.shop_id from pos_private.caller_shops c)) or (select pos_private.is_platform_admin()));

drop policy if exists member_read on pos.shop_members;
create policy member_read on pos.shop_members for select to authenticated
  using (
    user_id = (select auth.uid())
    or shop_id = any (array(select c.shop_id from pos_private.caller_shops c))
    or (select pos_private.is_platform_admin())
  );
