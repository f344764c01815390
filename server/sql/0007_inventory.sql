-- Stock items, till buttons and the links between them, photos, batches and the two
-- audit trails.

create table if not exists pos.inventory (id uuid primary key default gen_random_uuid());
alter table pos.inventory
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists barcode text,
  add column if not exists item_name text,
  add column if not exists category text,
  add column if not exists condition text,
  add column if not exists cost_price numeric default 0,
  add column if not exists retail_price numeric default 0,
  add column if not exists tax_included boolean default true,
  add column if not exists is_variable_price boolean default false,
  add column if not exists stock_level integer default 0,
  add column if not exists low_stock_threshold integer default 5,
  add column if not exists supplier_name text,
  add column if not exists supplier_sku text,
  add column if not exists description text,
  add column if not exists image_url text,
  add column if not exists pos_service_id text,
  add column if not exists commissionable boolean default false,
  add column if not exists commission_type text default 'percent',
  add column if not exists commission_rate numeric default 0,
  add column if not exists commission_fixed_amount numeric default 0,
  add column if not exists custom_metadata jsonb default '{}';
select pos_private.ensure_constraint('pos.inventory', 'inventory_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists inventory_shop_id_created_at_idx on pos.inventory (shop_id, created_at);
create index if not exists inventory_shop_id_updated_at_idx on pos.inventory (shop_id, updated_at);
-- Barcodes are unique per shop only by the client's own check: a device that saved an
-- item offline must still be able to push it, so the index does not enforce it.
create index if not exists inventory_shop_id_barcode_idx on pos.inventory (shop_id, barcode);
create index if not exists inventory_shop_id_lower_barcode_idx on pos.inventory (shop_id, lower(barcode));
create or replace trigger set_updated_at before insert or update on pos.inventory
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.pos_services (id uuid primary key default gen_random_uuid());
alter table pos.pos_services
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists name text,
  add column if not exists type text default 'item',
  add column if not exists parent_id uuid,
  add column if not exists sort_order integer default 0,
  add column if not exists price numeric,
  add column if not exists cost_price numeric,
  add column if not exists sku text,
  add column if not exists barcode text,
  add column if not exists tax_included boolean default true,
  add column if not exists staff_commission_rate numeric default 0,
  add column if not exists commissionable boolean default false,
  add column if not exists commission_type text default 'percent',
  add column if not exists commission_fixed_amount numeric default 0,
  add column if not exists image_url text,
  add column if not exists tile_border_color text,
  add column if not exists tile_bg_color text,
  add column if not exists tile_icon_color text,
  add column if not exists tile_icon text,
  add column if not exists is_active boolean default true,
  add column if not exists is_hidden boolean default false;
select pos_private.ensure_constraint('pos.pos_services', 'pos_services_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists pos_services_shop_id_created_at_idx on pos.pos_services (shop_id, created_at);
create index if not exists pos_services_shop_id_updated_at_idx on pos.pos_services (shop_id, updated_at);
create index if not exists pos_services_shop_id_parent_id_idx on pos.pos_services (shop_id, parent_id);
create index if not exists pos_services_shop_id_barcode_idx on pos.pos_services (shop_id, barcode);
create or replace trigger set_updated_at before insert or update on pos.pos_services
  for each row execute function pos_private.set_updated_at();

-- A link between a stock item and a till button; the pair is the link's identity
-- (devices upsert on it), so links written by two devices merge.
create table if not exists pos.inventory_pos_services (id uuid primary key default gen_random_uuid());
alter table pos.inventory_pos_services
  add column if not exists shop_id uuid not null,
  add column if not exists inventory_id uuid not null,
  add column if not exists pos_service_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.inventory_pos_services', 'inventory_pos_services_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create unique index if not exists inventory_pos_services_inventory_id_pos_service_id_key
  on pos.inventory_pos_services (inventory_id, pos_service_id);
create index if not exists inventory_pos_services_shop_id_created_at_idx
  on pos.inventory_pos_services (shop_id, created_at);
create index if not exists inventory_pos_services_shop_id_pos_service_id_idx
  on pos.inventory_pos_services (shop_id, pos_service_id);
create or replace trigger set_updated_at before insert or update on pos.inventory_pos_services
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.inventory_photos (id uuid primary key default gen_random_uuid());
alter table pos.inventory_photos
  add column if not exists shop_id uuid not null,
  add column if not exists inventory_id uuid,
  add column if not exists storage_path text,
  add column if not exists url text,
  add column if not exists filename text,
  add column if not exists sort_order integer default 0,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.inventory_photos', 'inventory_photos_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists inventory_photos_inventory_id_sort_order_idx on pos.inventory_photos (inventory_id, sort_order);
create index if not exists inventory_photos_shop_id_created_at_idx on pos.inventory_photos (shop_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.inventory_photos
  for each row execute function pos_private.set_updated_at();

create table if not exists pos.stock_batches (id uuid primary key default gen_random_uuid());
alter table pos.stock_batches
  add column if not exists shop_id uuid not null,
  add column if not exists inventory_id uuid,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists received_at timestamptz default now(),
  add column if not exists cost_price numeric default 0,
  add column if not exists qty_received integer default 0,
  add column if not exists qty_remaining integer default 0,
  add column if not exists source text default 'purchase',
  add column if not exists supplier_name text,
  add column if not exists notes text;
select pos_private.ensure_constraint('pos.stock_batches', 'stock_batches_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists stock_batches_inventory_id_received_at_idx on pos.stock_batches (inventory_id, received_at);
create index if not exists stock_batches_shop_id_created_at_idx on pos.stock_batches (shop_id, created_at);
create index if not exists stock_batches_shop_id_updated_at_idx on pos.stock_batches (shop_id, updated_at);
create or replace trigger set_updated_at before insert or update on pos.stock_batches
  for each row execute function pos_private.set_updated_at();

-- One row per stock quantity change. action, quantity and notes are what the sale
-- deletion path writes alongside the usual fields.
create table if not exists pos.stock_audit_log (id uuid primary key default gen_random_uuid());
alter table pos.stock_audit_log
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists inventory_id uuid,
  add column if not exists item_name text,
  add column if not exists barcode text,
  add column if not exists previous_stock integer,
  add column if not exists new_stock integer,
  add column if not exists adjustment integer,
  add column if not exists reason text,
  add column if not exists staff_id text,
  add column if not exists staff_name text,
  add column if not exists source text,
  add column if not exists batch_id uuid,
  add column if not exists action text,
  add column if not exists quantity integer,
  add column if not exists notes text;
select pos_private.ensure_constraint('pos.stock_audit_log', 'stock_audit_log_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists stock_audit_log_shop_id_created_at_idx on pos.stock_audit_log (shop_id, created_at);
create index if not exists stock_audit_log_inventory_id_created_at_idx on pos.stock_audit_log (inventory_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.stock_audit_log
  for each row execute function pos_private.set_updated_at();

-- One row per edit of a stock item; never read back into a device's store.
create table if not exists pos.inventory_audit_log (id uuid primary key default gen_random_uuid());
alter table pos.inventory_audit_log
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists inventory_id uuid,
  add column if not exists event_type text,
  add column if not exists staff_id text,
  add column if not exists staff_name text,
  add column if not exists staff_role text,
  add column if not exists item_name text,
  add column if not exists barcode text,
  add column if not exists old_values jsonb,
  add column if not exists new_values jsonb,
  add column if not exists changed_fields jsonb,
  add column if not exists reason text,
  add column if not exists previous_stock integer,
  add column if not exists new_stock integer,
  add column if not exists adjustment integer,
  add column if not exists batch_id uuid,
  add column if not exists source text default 'manual';
select pos_private.ensure_constraint('pos.inventory_audit_log', 'inventory_audit_log_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists inventory_audit_log_shop_id_created_at_idx on pos.inventory_audit_log (shop_id, created_at);
create index if not exists inventory_audit_log_inventory_id_created_at_idx on pos.inventory_audit_log (inventory_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.inventory_audit_log
  for each row execute function pos_private.set_updated_at();
