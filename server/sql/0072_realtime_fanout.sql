-- The change feed checks every subscriber of a change at once: which of these users
-- belong to or own the shop. The rule is the one of pos_private.is_shop_member, for
-- many users in one query instead of one query per subscriber.
create or replace function pos_private.shop_members_among(p_shop_id uuid, p_users uuid[])
returns setof uuid
language sql
stable
security definer
set search_path = pg_catalog, pos
as $$
  select u
  from unnest(p_users) u
  where p_shop_id is not null
    and u is not null
    and (
      exists (select 1 from pos.shop_members m where m.shop_id = p_shop_id and m.user_id = u)
      or exists (select 1 from pos.shops o where o.id = p_shop_id and o.owner_user_id = u)
    )
$$;
revoke all on function pos_private.shop_members_among(uuid, uuid[]) from public;
grant execute on function pos_private.shop_members_among(uuid, uuid[]) to service_role;
