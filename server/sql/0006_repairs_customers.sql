-- Repair tickets, their drafts and photos, and the shop's customers.
--
-- References that devices fill in as free text (staff ids, the customer link of a
-- repair) are text columns: a repair is pushed by the synchroniser until the server
-- takes it, so a value the database would refuse must not be able to block it.

create table if not exists pos.repairs (id uuid primary key default gen_random_uuid());
alter table pos.repairs
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists customer_id text,
  add column if not exists customer_first_name text default '',
  add column if not exists customer_last_name text default '',
  add column if not exists mobile text,
  add column if not exists email text,
  add column if not exists company_name text,
  add column if not exists device_make text,
  add column if not exists device_model text,
  add column if not exists colour text,
  add column if not exists imei text,
  add column if not exists serial_number text,
  add column if not exists status text default 'intake',
  add column if not exists staff_member text,
  add column if not exists staff_id text,
  add column if not exists quoted_price numeric default 0,
  add column if not exists final_price numeric default 0,
  add column if not exists warranty_period_days integer,
  add column if not exists warranty_expiry timestamptz,
  add column if not exists collected_at timestamptz,
  add column if not exists collected_by_staff_id text,
  add column if not exists collected_by_staff_name text,
  add column if not exists ready_by_staff_id text,
  add column if not exists ready_by_staff_name text,
  add column if not exists called_by_staff_id text,
  add column if not exists called_by_staff_name text,
  add column if not exists payment_by_staff_id text,
  add column if not exists payment_by_staff_name text,
  add column if not exists deposit_amount numeric default 0,
  add column if not exists amount_paid numeric default 0,
  add column if not exists ticket_number text,
  add column if not exists intake_batch_id text,
  add column if not exists intake_batch_index integer,
  add column if not exists ticket_pdf_url text,
  add column if not exists ticket_email_sent boolean default false,
  add column if not exists ticket_email_sent_at timestamptz,
  add column if not exists intake_checklist jsonb default '{}',
  add column if not exists master_untested boolean default true,
  add column if not exists custom_metadata jsonb default '{}',
  add column if not exists device_in_possession boolean default true,
  add column if not exists customer_reported_issue text,
  add column if not exists technician_notes text,
  add column if not exists pin text,
  add column if not exists lock_type text,
  add column if not exists lock_pattern text,
  add column if not exists parts_used jsonb default '[]',
  add column if not exists extras jsonb default '{}',
  add column if not exists repair_items jsonb default '[]',
  add column if not exists parent_repair_id text,
  add column if not exists is_warranty boolean default false;
select pos_private.ensure_constraint('pos.repairs', 'repairs_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists repairs_shop_id_created_at_idx on pos.repairs (shop_id, created_at);
create index if not exists repairs_shop_id_updated_at_idx on pos.repairs (shop_id, updated_at);
create index if not exists repairs_shop_id_ticket_number_idx on pos.repairs (shop_id, ticket_number);
create index if not exists repairs_shop_id_status_idx on pos.repairs (shop_id, status);
create index if not exists repairs_customer_id_idx on pos.repairs (customer_id);
create or replace trigger set_updated_at before insert or update on pos.repairs
  for each row execute function pos_private.set_updated_at();

-- A sale points at the repair it paid. Devices retry a sale without the link when the
-- repair is missing, and a deleted repair leaves its payments standing without it.
select pos_private.ensure_constraint('pos.transactions', 'transactions_repair_id_fkey',
  'foreign key (repair_id) references pos.repairs (id) on delete set null');

create table if not exists pos.repair_drafts (id uuid primary key default gen_random_uuid());
alter table pos.repair_drafts
  add column if not exists shop_id uuid not null,
  add column if not exists user_id uuid,
  add column if not exists user_name text,
  add column if not exists staff_id text,
  add column if not exists staff_name text,
  add column if not exists draft_data jsonb default '{}',
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.repair_drafts', 'repair_drafts_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists repair_drafts_shop_id_created_at_idx on pos.repair_drafts (shop_id, created_at);
create index if not exists repair_drafts_shop_id_updated_at_idx on pos.repair_drafts (shop_id, updated_at);
create or replace trigger set_updated_at before insert or update on pos.repair_drafts
  for each row execute function pos_private.set_updated_at();

-- Photos may be taken during intake, before the repair row exists (the draft's id
-- becomes the repair's), so repair_id is not a foreign key.
create table if not exists pos.repair_photos (id uuid primary key default gen_random_uuid());
alter table pos.repair_photos
  add column if not exists shop_id uuid not null,
  add column if not exists repair_id uuid,
  add column if not exists storage_path text,
  add column if not exists url text,
  add column if not exists filename text,
  add column if not exists sort_order integer default 0,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.repair_photos', 'repair_photos_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists repair_photos_repair_id_sort_order_idx on pos.repair_photos (repair_id, sort_order);
create index if not exists repair_photos_shop_id_created_at_idx on pos.repair_photos (shop_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.repair_photos
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.customers (id uuid primary key default gen_random_uuid());
alter table pos.customers
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists first_name text,
  add column if not exists last_name text,
  add column if not exists name text,
  add column if not exists mobile text,
  add column if not exists email text,
  add column if not exists company_name text,
  add column if not exists contacts jsonb default '[]',
  add column if not exists address text,
  add column if not exists city text,
  add column if not exists postcode text,
  add column if not exists notes text,
  add column if not exists repair_count integer default 0,
  add column if not exists total_spend numeric default 0,
  add column if not exists last_visit timestamptz;
select pos_private.ensure_constraint('pos.customers', 'customers_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists customers_shop_id_created_at_idx on pos.customers (shop_id, created_at);
create index if not exists customers_shop_id_updated_at_idx on pos.customers (shop_id, updated_at);
create index if not exists customers_shop_id_mobile_idx on pos.customers (shop_id, mobile);
create index if not exists customers_shop_id_email_idx on pos.customers (shop_id, email);
create or replace trigger set_updated_at before insert or update on pos.customers
  for each row execute function pos_private.set_updated_at();
