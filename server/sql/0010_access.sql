-- Who may reach which rows.
--
-- A signed-in user reaches a shop's rows only as a member (shop_members) or as the
-- shop's owner (shops.owner_user_id). Platform administrators — users whose profile has
-- is_super_admin, and the platform owner, recognised by the configured address — see
-- every shop, profile and membership and keep the platform-wide tables, but get no
-- shop data beyond what membership gives anyone. anon reaches no shop data at all;
-- service_role bypasses row security (the server's own work).

-- Access helpers. SECURITY DEFINER so that a policy can consult shop_members and shops
-- without going through their own policies (no recursion), and STABLE so that a policy
-- writes them as (select …) and the planner evaluates them once per statement.

-- The shops the caller belongs to or owns.
create or replace function pos_private.member_shop_ids() returns uuid[]
language sql
stable
security definer
set search_path = pg_catalog, pos
as $$
  select coalesce(array_agg(distinct s.id), '{}')
  from (
    select m.shop_id as id from pos.shop_members m where m.user_id = auth.uid()
    union all
    select o.id from pos.shops o where o.owner_user_id = auth.uid()
  ) s
$$;

-- Whether the caller belongs to or owns the shop.
create or replace function pos_private.is_shop_member(p_shop_id uuid) returns boolean
language sql
stable
security definer
set search_path = pg_catalog, pos
as $$
  select p_shop_id is not null and auth.uid() is not null and (
    exists (select 1 from pos.shop_members m where m.shop_id = p_shop_id and m.user_id = auth.uid())
    or exists (select 1 from pos.shops o where o.id = p_shop_id and o.owner_user_id = auth.uid())
  )
$$;

-- Whether the caller is a platform administrator. The owner's address counts only for
-- the account that confirmed it, so that signing up with that address is not enough.
create or replace function pos_private.is_platform_admin() returns boolean
language sql
stable
security definer
set search_path = pg_catalog, pos, pos_private
as $$
  select auth.uid() is not null and (
    exists (select 1 from pos.user_profiles p where p.id = auth.uid() and p.is_super_admin)
    or exists (
      select 1
      from auth.users u
      join pos_private.platform_settings s on s.key = 'platform_owner_email'
      where u.id = auth.uid()
        and u.email_confirmed_at is not null
        and nullif(btrim(s.value), '') is not null
        and lower(u.email) = lower(btrim(s.value))
    )
  )
$$;

revoke all on function pos_private.member_shop_ids(), pos_private.is_shop_member(uuid),
  pos_private.is_platform_admin() from public;
grant usage on schema pos_private to authenticated, service_role;
grant execute on function pos_private.member_shop_ids(), pos_private.is_shop_member(uuid),
  pos_private.is_platform_admin() to authenticated, service_role;

-- Table privileges as the hosted service gives them: every API role may try, and row
-- security decides. Functions are granted one by one where they are made.
grant usage on schema pos to anon, authenticated, service_role;
grant all on all tables in schema pos to anon, authenticated, service_role;
alter default privileges in schema pos grant all on tables to anon, authenticated, service_role;

-- Owning a shop is not something a member can hand on: only these columns of a shop
-- are writable through the API.
revoke update on pos.shops from anon, authenticated;
grant update (name, shop_type, updated_at) on pos.shops to authenticated;

-- Nothing the API does truncates a table, references one from a new key or hangs a
-- trigger on it, and TRUNCATE would pass by row security: those privileges stay with
-- the owner and the server.
revoke truncate, references, trigger on all tables in schema pos from anon, authenticated;
alter default privileges in schema pos revoke truncate, references, trigger on tables from anon, authenticated;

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
      using (shop_id = any ((select pos_private.member_shop_ids())::uuid[]))
      with check (shop_id = any ((select pos_private.member_shop_ids())::uuid[]))
  $p$, p_table);
end
$$;
revoke all on function pos_private.secure_shop_table(regclass) from public;

-- Row security on every table made so far, and the shop rule on every table that holds
-- shop data. The lists are explicit so that running this file again never reaches
-- into tables that later migrations own.
do $$
declare
  t text;
begin
  foreach t in array array[
    'shop_settings', 'payment_gateways', 'payment_terminals', 'promo_codes', 'transactions',
    'repairs', 'repair_drafts', 'repair_photos', 'customers', 'inventory', 'pos_services',
    'inventory_pos_services', 'inventory_photos', 'stock_batches', 'stock_audit_log',
    'inventory_audit_log', 'staff', 'staff_leave_requests', 'staff_leave_entitlements',
    'staff_weekly_rest_days', 'staff_metric_configs']
  loop
    perform pos_private.secure_shop_table(format('pos.%I', t)::regclass);
  end loop;

  foreach t in array array[
    'shops', 'shop_members', 'user_profiles', 'platform_email_templates', 'platform_email_routing',
    'platform_email_branding', 'platform_receipt_branding', 'admin_audit_log']
  loop
    execute format('alter table pos.%I enable row level security', t);
  end loop;
end
$$;

-- shops: members and owner read and rename their shop; administrators see and edit
-- every shop. Shops are created by the server.
drop policy if exists shop_read on pos.shops;
create policy shop_read on pos.shops for select to authenticated
  using (id = any ((select pos_private.member_shop_ids())::uuid[]) or (select pos_private.is_platform_admin()));
drop policy if exists shop_update on pos.shops;
create policy shop_update on pos.shops for update to authenticated
  using (id = any ((select pos_private.member_shop_ids())::uuid[]) or (select pos_private.is_platform_admin()))
  with check (id = any ((select pos_private.member_shop_ids())::uuid[]) or (select pos_private.is_platform_admin()));

-- shop_members: read-only to clients. A user sees their own memberships and those of
-- their shops; administrators see all.
drop policy if exists member_read on pos.shop_members;
create policy member_read on pos.shop_members for select to authenticated
  using (
    user_id = (select auth.uid())
    or shop_id = any ((select pos_private.member_shop_ids())::uuid[])
    or (select pos_private.is_platform_admin())
  );

-- user_profiles: one's own row; administrators read and edit all. Who is an
-- administrator is guarded by the trigger below.
drop policy if exists profile_read on pos.user_profiles;
create policy profile_read on pos.user_profiles for select to authenticated
  using (id = (select auth.uid()) or (select pos_private.is_platform_admin()));
drop policy if exists profile_insert on pos.user_profiles;
create policy profile_insert on pos.user_profiles for insert to authenticated
  with check (id = (select auth.uid()));
drop policy if exists profile_update on pos.user_profiles;
create policy profile_update on pos.user_profiles for update to authenticated
  using (id = (select auth.uid()) or (select pos_private.is_platform_admin()))
  with check (id = (select auth.uid()) or (select pos_private.is_platform_admin()));

-- Only an administrator (or the server) makes or unmakes administrators.
create or replace function pos_private.guard_super_admin() returns trigger
language plpgsql
as $$
begin
  if current_user in ('anon', 'authenticated')
     and coalesce(new.is_super_admin, false) is distinct from
         (case when tg_op = 'UPDATE' then coalesce(old.is_super_admin, false) else false end)
     and not pos_private.is_platform_admin() then
    raise exception 'only platform administrators may change is_super_admin'
      using errcode = '42501';
  end if;
  return new;
end
$$;
revoke all on function pos_private.guard_super_admin() from public;
create or replace trigger guard_super_admin before insert or update on pos.user_profiles
  for each row execute function pos_private.guard_super_admin();

-- Platform tables: administrators keep them. The two brandings are read by every
-- signed-in user (every receipt and e-mail carries them).
do $$
declare
  t text;
begin
  foreach t in array array['platform_email_templates', 'platform_email_routing',
                           'platform_email_branding', 'platform_receipt_branding']
  loop
    execute format('drop policy if exists platform_admin_write on pos.%I', t);
    execute format($p$
      create policy platform_admin_write on pos.%I for all to authenticated
        using ((select pos_private.is_platform_admin()))
        with check ((select pos_private.is_platform_admin()))
    $p$, t);
  end loop;

  foreach t in array array['platform_email_branding', 'platform_receipt_branding']
  loop
    execute format('drop policy if exists branding_read on pos.%I', t);
    execute format('create policy branding_read on pos.%I for select to authenticated using (true)', t);
  end loop;
end
$$;

-- The administration log is written by the server and read by administrators.
drop policy if exists audit_read on pos.admin_audit_log;
create policy audit_read on pos.admin_audit_log for select to authenticated
  using ((select pos_private.is_platform_admin()));
