-- The people at the till, their diary and the shop's metric targets.

create table if not exists pos.staff (id uuid primary key default gen_random_uuid());
alter table pos.staff
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists first_name text,
  add column if not exists last_name text,
  add column if not exists name text,
  add column if not exists email text,
  add column if not exists role text default 'sales',
  add column if not exists is_active boolean default true,
  add column if not exists pin_code_hash text,
  add column if not exists pin_code text,
  add column if not exists working_days jsonb,
  add column if not exists days_per_week numeric;
select pos_private.ensure_constraint('pos.staff', 'staff_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists staff_shop_id_created_at_idx on pos.staff (shop_id, created_at);
create index if not exists staff_shop_id_updated_at_idx on pos.staff (shop_id, updated_at);
create index if not exists staff_shop_id_name_idx on pos.staff (shop_id, name);
create or replace trigger set_updated_at before insert or update on pos.staff
  for each row execute function pos_private.set_updated_at();

-- The display name is the server's to keep: first and last name joined by a space.
-- A plain column kept by a trigger (rather than a generated one) so that a device
-- sending a record back with its name does not fail.
create or replace function pos_private.set_staff_name() returns trigger
language plpgsql
as $$
begin
  new.name := nullif(btrim(concat_ws(' ', btrim(new.first_name), nullif(btrim(new.last_name), ''))), '');
  return new;
end
$$;
revoke all on function pos_private.set_staff_name() from public;
create or replace trigger set_staff_name before insert or update on pos.staff
  for each row execute function pos_private.set_staff_name();

create table if not exists pos.staff_leave_requests (id uuid primary key default gen_random_uuid());
alter table pos.staff_leave_requests
  add column if not exists shop_id uuid not null,
  add column if not exists staff_id uuid,
  add column if not exists created_by_staff_id uuid,
  add column if not exists leave_type text default 'holiday',
  add column if not exists start_date date,
  add column if not exists end_date date,
  add column if not exists day_count numeric default 0,
  add column if not exists status text default 'pending',
  add column if not exists staff_note text,
  add column if not exists review_note text,
  add column if not exists reviewed_by_staff_id uuid,
  add column if not exists reviewed_at timestamptz,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.staff_leave_requests', 'staff_leave_requests_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists staff_leave_requests_shop_id_start_date_idx on pos.staff_leave_requests (shop_id, start_date);
create index if not exists staff_leave_requests_shop_id_created_at_idx on pos.staff_leave_requests (shop_id, created_at);
create index if not exists staff_leave_requests_staff_id_idx on pos.staff_leave_requests (staff_id);
create or replace trigger set_updated_at before insert or update on pos.staff_leave_requests
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.staff_leave_entitlements (id uuid primary key default gen_random_uuid());
alter table pos.staff_leave_entitlements
  add column if not exists shop_id uuid not null,
  add column if not exists staff_id uuid,
  add column if not exists holiday_year integer,
  add column if not exists entitled_days numeric default 0,
  add column if not exists carried_over_days numeric default 0,
  add column if not exists adjustment_days numeric default 0,
  add column if not exists days_worked_override numeric,
  add column if not exists notes text,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.staff_leave_entitlements', 'staff_leave_entitlements_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists staff_leave_entitlements_shop_id_holiday_year_idx
  on pos.staff_leave_entitlements (shop_id, holiday_year);
create index if not exists staff_leave_entitlements_staff_id_idx on pos.staff_leave_entitlements (staff_id);
create or replace trigger set_updated_at before insert or update on pos.staff_leave_entitlements
  for each row execute function pos_private.set_updated_at();

-- A week-specific override of one staff member's pattern.
create table if not exists pos.staff_weekly_rest_days (id uuid primary key default gen_random_uuid());
alter table pos.staff_weekly_rest_days
  add column if not exists shop_id uuid not null,
  add column if not exists staff_id uuid,
  add column if not exists week_start date,
  add column if not exists rest_date date,
  add column if not exists working_days jsonb,
  add column if not exists days_per_week numeric,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.staff_weekly_rest_days', 'staff_weekly_rest_days_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists staff_weekly_rest_days_shop_id_week_start_idx
  on pos.staff_weekly_rest_days (shop_id, week_start);
create index if not exists staff_weekly_rest_days_staff_id_idx on pos.staff_weekly_rest_days (staff_id);
create or replace trigger set_updated_at before insert or update on pos.staff_weekly_rest_days
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.staff_metric_configs (id uuid primary key default gen_random_uuid());
alter table pos.staff_metric_configs
  add column if not exists shop_id uuid not null,
  add column if not exists metric_type text default 'inventory_category',
  add column if not exists target_id text,
  add column if not exists target_name text,
  add column if not exists target_value integer default 10,
  add column if not exists period text default 'monthly',
  add column if not exists chart_type text default 'bar',
  add column if not exists color text default '#10b981',
  add column if not exists sort_order integer default 0,
  add column if not exists is_active boolean default true,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.staff_metric_configs', 'staff_metric_configs_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists staff_metric_configs_shop_id_sort_order_idx on pos.staff_metric_configs (shop_id, sort_order);
create index if not exists staff_metric_configs_shop_id_created_at_idx on pos.staff_metric_configs (shop_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.staff_metric_configs
  for each row execute function pos_private.set_updated_at();
