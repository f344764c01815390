-- The till's records: promo codes and every money event.

create table if not exists pos.promo_codes (id uuid primary key default gen_random_uuid());
alter table pos.promo_codes
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists code text default '',
  add column if not exists type text default 'fixed',
  add column if not exists value numeric default 0,
  add column if not exists min_order_amount numeric default 0,
  add column if not exists max_uses integer,
  add column if not exists uses_count integer default 0,
  add column if not exists valid_from timestamptz,
  add column if not exists valid_until timestamptz,
  add column if not exists enabled boolean default true,
  add column if not exists generate_unique_per_sale boolean default false,
  add column if not exists auto_generate_on_sale boolean default false,
  add column if not exists show_on_receipt boolean default false,
  add column if not exists receipt_message text,
  add column if not exists receipt_layout_position text,
  add column if not exists barcode_format text default 'QR',
  add column if not exists product_type_filter text default 'all',
  add column if not exists applies_to jsonb default '["all"]';
select pos_private.ensure_constraint('pos.promo_codes', 'promo_codes_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists promo_codes_shop_id_created_at_idx on pos.promo_codes (shop_id, created_at);
create index if not exists promo_codes_shop_id_updated_at_idx on pos.promo_codes (shop_id, updated_at);
create index if not exists promo_codes_shop_id_code_idx on pos.promo_codes (shop_id, code);
create or replace trigger set_updated_at before insert or update on pos.promo_codes
  for each row execute function pos_private.set_updated_at();

-- Every sale, refund, exchange, repair payment and deposit. created_at is the moment of
-- the sale as the till recorded it (a sale made offline arrives later with its own time).
create table if not exists pos.transactions (id uuid primary key default gen_random_uuid());
alter table pos.transactions
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists type text default 'sale',
  add column if not exists receipt_number text,
  add column if not exists subtotal numeric default 0,
  add column if not exists tax_amount numeric default 0,
  add column if not exists tax_rate numeric,
  add column if not exists total_amount numeric default 0,
  add column if not exists discount_amount numeric default 0,
  add column if not exists promo_code_id uuid,
  add column if not exists promo_discount_amount numeric default 0,
  add column if not exists receipt_promo_code_id uuid,
  add column if not exists items jsonb default '[]',
  add column if not exists repair_id uuid,
  add column if not exists customer_id uuid,
  add column if not exists payment_method text,
  add column if not exists payment_gateway_id uuid,
  add column if not exists payment_attempt_id text,
  add column if not exists payment_details jsonb,
  add column if not exists staff_id text,
  add column if not exists staff_name text,
  add column if not exists notes text,
  add column if not exists original_transaction_id uuid,
  add column if not exists refund_reason text;
select pos_private.ensure_constraint('pos.transactions', 'transactions_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists transactions_shop_id_created_at_idx on pos.transactions (shop_id, created_at);
create index if not exists transactions_shop_id_updated_at_idx on pos.transactions (shop_id, updated_at);
create index if not exists transactions_shop_id_receipt_number_idx on pos.transactions (shop_id, receipt_number);
create index if not exists transactions_repair_id_idx on pos.transactions (repair_id);
create index if not exists transactions_customer_id_idx on pos.transactions (customer_id);
create index if not exists transactions_original_transaction_id_idx on pos.transactions (original_transaction_id);
create or replace trigger set_updated_at before insert or update on pos.transactions
  for each row execute function pos_private.set_updated_at();
