-- The tenant and who belongs to it: shops, memberships, user profiles, platform settings.
--
-- Every table is created with its key first and its columns added one by one, so that
-- the file also brings an older copy of a table up to date.

create table if not exists pos.shops (id uuid primary key default gen_random_uuid());
alter table pos.shops
  add column if not exists name text default '',
  add column if not exists slug text,
  add column if not exists shop_type text,
  add column if not exists crm_workspace_id text,
  add column if not exists owner_user_id uuid,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.shops', 'shops_owner_user_id_fkey',
  'foreign key (owner_user_id) references auth.users (id) on delete set null');
create index if not exists shops_owner_user_id_idx on pos.shops (owner_user_id);
create index if not exists shops_created_at_idx on pos.shops (created_at);
create or replace trigger set_updated_at before insert or update on pos.shops
  for each row execute function pos_private.set_updated_at();

-- Rows are made by the server (shop creation, accepted invitations); clients only read.
create table if not exists pos.shop_members (id uuid primary key default gen_random_uuid());
alter table pos.shop_members
  add column if not exists shop_id uuid not null,
  add column if not exists user_id uuid not null,
  add column if not exists role text default 'member',
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.shop_members', 'shop_members_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
select pos_private.ensure_constraint('pos.shop_members', 'shop_members_user_id_fkey',
  'foreign key (user_id) references auth.users (id) on delete cascade');
create unique index if not exists shop_members_shop_id_user_id_key on pos.shop_members (shop_id, user_id);
create index if not exists shop_members_user_id_created_at_idx on pos.shop_members (user_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.shop_members
  for each row execute function pos_private.set_updated_at();

-- One row per user, keyed by the auth user's id.
create table if not exists pos.user_profiles (id uuid primary key);
alter table pos.user_profiles
  add column if not exists email text,
  add column if not exists full_name text,
  add column if not exists avatar_url text,
  add column if not exists is_super_admin boolean not null default false,
  add column if not exists active_shop_id uuid,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.user_profiles', 'user_profiles_id_fkey',
  'foreign key (id) references auth.users (id) on delete cascade');
select pos_private.ensure_constraint('pos.user_profiles', 'user_profiles_active_shop_id_fkey',
  'foreign key (active_shop_id) references pos.shops (id) on delete set null');
create index if not exists user_profiles_created_at_idx on pos.user_profiles (created_at);
create index if not exists user_profiles_email_idx on pos.user_profiles (lower(email));
create or replace trigger set_updated_at before insert or update on pos.user_profiles
  for each row execute function pos_private.set_updated_at();

-- Every new user gets a profile, whichever way the account was made.
create or replace function pos_private.create_user_profile() returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pos
as $$
begin
  insert into pos.user_profiles (id, email, full_name, avatar_url)
  values (
    new.id,
    new.email,
    nullif(coalesce(new.raw_user_meta_data ->> 'full_name', new.raw_user_meta_data ->> 'name'), ''),
    nullif(new.raw_user_meta_data ->> 'avatar_url', '')
  )
  on conflict (id) do nothing;
  return new;
end
$$;
revoke all on function pos_private.create_user_profile() from public;

create or replace trigger create_user_profile after insert on auth.users
  for each row execute function pos_private.create_user_profile();

-- Deployment settings the access rules need, kept where no API role can read or write
-- them. The server writes the platform owner's address here at start:
--   insert into pos_private.platform_settings (key, value) values ('platform_owner_email', …)
--   on conflict (key) do update set value = excluded.value;
create table if not exists pos_private.platform_settings (
  key text primary key,
  value text
);
revoke all on pos_private.platform_settings from public;
