-- Platform-wide administration data: e-mail templates, routing and branding, the
-- branding printed on receipts, and the administration and security log.

create table if not exists pos.platform_email_templates (id uuid primary key default gen_random_uuid());
alter table pos.platform_email_templates
  add column if not exists purpose text not null,
  add column if not exists label text,
  add column if not exists description text,
  add column if not exists subject text,
  add column if not exists body text,
  add column if not exists variables jsonb default '[]',
  add column if not exists is_active boolean default true,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
create unique index if not exists platform_email_templates_purpose_key on pos.platform_email_templates (purpose);
create or replace trigger set_updated_at before insert or update on pos.platform_email_templates
  for each row execute function pos_private.set_updated_at();

-- One row per purpose; saved by upserting every purpose at once.
create table if not exists pos.platform_email_routing (id uuid primary key default gen_random_uuid());
alter table pos.platform_email_routing
  add column if not exists purpose text not null,
  add column if not exists email_address text,
  add column if not exists is_active boolean default true,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
create unique index if not exists platform_email_routing_purpose_key on pos.platform_email_routing (purpose);
create or replace trigger set_updated_at before insert or update on pos.platform_email_routing
  for each row execute function pos_private.set_updated_at();

-- Defaults that depend on the deployment (addresses, the product web origin) are left
-- to the client, which lays the row over its own.
create table if not exists pos.platform_email_branding (id uuid primary key default gen_random_uuid());
alter table pos.platform_email_branding
  add column if not exists brand_name text default 'Tillora POS',
  add column if not exists logo_url text,
  add column if not exists primary_colour text default '#059669',
  add column if not exists footer_html text,
  add column if not exists footer_text text,
  add column if not exists powered_by_visible boolean default true,
  add column if not exists support_email text,
  add column if not exists support_phone text,
  add column if not exists support_url text,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
create or replace trigger set_updated_at before insert or update on pos.platform_email_branding
  for each row execute function pos_private.set_updated_at();

-- The newest row is the one in force.
create table if not exists pos.platform_receipt_branding (id uuid primary key default gen_random_uuid());
alter table pos.platform_receipt_branding
  add column if not exists enabled boolean default true,
  add column if not exists brand_name text default 'Tillora POS',
  add column if not exists tagline text default 'Receipt powered by',
  add column if not exists url text,
  add column if not exists logo_url text,
  add column if not exists primary_colour text default '#059669',
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
create index if not exists platform_receipt_branding_created_at_idx on pos.platform_receipt_branding (created_at);
create or replace trigger set_updated_at before insert or update on pos.platform_receipt_branding
  for each row execute function pos_private.set_updated_at();

-- Written by the server; read by platform administrators.
create table if not exists pos.admin_audit_log (id uuid primary key default gen_random_uuid());
alter table pos.admin_audit_log
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  add column if not exists log_type text default 'admin',
  add column if not exists action text,
  add column if not exists event_type text,
  add column if not exists target_type text,
  add column if not exists target_id text,
  add column if not exists old_value jsonb,
  add column if not exists new_value jsonb,
  add column if not exists admin_email text,
  add column if not exists actor_email text,
  add column if not exists user_email text;
create index if not exists admin_audit_log_created_at_idx on pos.admin_audit_log (created_at);
create index if not exists admin_audit_log_log_type_created_at_idx on pos.admin_audit_log (log_type, created_at);
create or replace trigger set_updated_at before insert or update on pos.admin_audit_log
  for each row execute function pos_private.set_updated_at();
