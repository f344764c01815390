-- File storage: buckets and the metadata of stored objects. The bytes live in the data
-- directory under storage/<bucket>/<file id>; only the server reads and writes these
-- tables (the API roles get no access), and it decides who may write what.

create schema if not exists storage;
revoke all on schema storage from public;

create table if not exists storage.buckets (id text primary key);
alter table storage.buckets
  add column if not exists name text,
  add column if not exists public boolean not null default false,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();

-- One row per object name in a bucket. file_id names the bytes on disk; a replaced
-- object gets a new file_id, so a reader never sees half of a new file.
create table if not exists storage.objects (id uuid primary key default gen_random_uuid());
alter table storage.objects
  add column if not exists bucket_id text not null,
  add column if not exists name text not null,
  add column if not exists owner uuid,
  add column if not exists file_id uuid not null,
  add column if not exists size bigint not null default 0,
  add column if not exists mimetype text,
  add column if not exists cache_control text,
  add column if not exists etag text,
  add column if not exists metadata jsonb,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists last_accessed_at timestamptz not null default now();
select pos_private.ensure_constraint('storage.objects', 'objects_bucket_id_fkey',
  'foreign key (bucket_id) references storage.buckets (id)');
-- The name is the object's identity within its bucket: a second upload of a name
-- meets this index and is refused as a duplicate.
create unique index if not exists objects_bucket_id_name_key on storage.objects (bucket_id, name);
create index if not exists objects_owner_idx on storage.objects (owner);

-- The buckets of the product: photos and logos, readable by anyone with the address.
insert into storage.buckets (id, name, public) values
  ('shop-assets', 'shop-assets', true),
  ('inventory-photos', 'inventory-photos', true),
  ('repair-photos', 'repair-photos', true)
on conflict (id) do nothing;

-- Whether a user belongs to (or owns) at least one shop.
create or replace function pos_private.has_any_shop(p_user uuid) returns boolean
language sql
stable
set search_path = pg_catalog, pos
as $$
  select exists (select 1 from pos.shop_members m where m.user_id = p_user)
      or exists (select 1 from pos.shops s where s.owner_user_id = p_user)
$$;

-- Whether two users share a shop (as members or owners): staff of one shop may replace
-- and remove each other's photos, nobody else's.
create or replace function pos_private.share_a_shop(p_a uuid, p_b uuid) returns boolean
language sql
stable
set search_path = pg_catalog, pos
as $$
  with a as (
    select shop_id from pos.shop_members where user_id = p_a
    union select id from pos.shops where owner_user_id = p_a
  ), b as (
    select shop_id from pos.shop_members where user_id = p_b
    union select id from pos.shops where owner_user_id = p_b
  )
  select p_a is not null and p_b is not null and (p_a = p_b or exists (select 1 from a join b using (shop_id)))
$$;
revoke all on function pos_private.has_any_shop(uuid), pos_private.share_a_shop(uuid, uuid) from public;
