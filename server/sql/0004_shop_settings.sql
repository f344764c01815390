-- One settings row per shop (upserted on shop_id), and the card payment set-up.
--
-- The client lays this row over its own defaults key by key, so a key gets a column
-- default only where the behaviour's default is fixed and the same everywhere it is
-- described; keys whose default depends on the shop's type, or that are shop identity
-- texts the client falls back from when empty, stay null.

create table if not exists pos.shop_settings (id uuid primary key default gen_random_uuid());
alter table pos.shop_settings
  add column if not exists shop_id uuid not null,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now(),
  -- shop identity
  add column if not exists shop_name text,
  add column if not exists shop_address text,
  add column if not exists shop_phone text,
  add column if not exists shop_email text,
  add column if not exists website text,
  add column if not exists logo_url text,
  add column if not exists logo_size numeric,
  add column if not exists logo_position text default 'center',
  -- tax and money
  add column if not exists vat_rate numeric default 20,
  add column if not exists vat_number text,
  add column if not exists vat_registered boolean default true,
  add column if not exists currency_code text default 'GBP',
  -- hardware
  add column if not exists thermal_printer_width text default '80mm',
  add column if not exists barcode_scanner_enabled boolean default true,
  add column if not exists printer_enabled boolean default true,
  add column if not exists camera_scanner_enabled boolean default true,
  add column if not exists product_scan_format text default 'barcode',
  -- sales receipt template
  add column if not exists receipt_template jsonb,
  add column if not exists receipt_custom_lines jsonb,
  add column if not exists receipt_font_family text,
  add column if not exists receipt_font_size_header numeric,
  add column if not exists receipt_font_size_title numeric,
  add column if not exists receipt_font_size_body numeric,
  add column if not exists receipt_font_size_footer numeric,
  add column if not exists receipt_padding_top numeric,
  add column if not exists receipt_padding_bottom numeric,
  add column if not exists receipt_padding_left numeric,
  add column if not exists receipt_padding_right numeric,
  add column if not exists receipt_show_shop_name boolean default true,
  add column if not exists receipt_show_shop_address boolean default true,
  add column if not exists receipt_show_shop_phone boolean default true,
  add column if not exists receipt_show_shop_email boolean default false,
  add column if not exists receipt_show_vat_number boolean default false,
  add column if not exists receipt_show_staff_name boolean default true,
  add column if not exists receipt_staff_name_format text default 'full',
  add column if not exists receipt_show_payment_method boolean default true,
  add column if not exists receipt_show_change_due boolean default true,
  add column if not exists receipt_show_custom_header boolean default false,
  add column if not exists receipt_custom_header text,
  add column if not exists receipt_show_custom_footer boolean default false,
  add column if not exists receipt_custom_footer text,
  add column if not exists receipt_footer text,
  add column if not exists receipt_header_alignment text default 'center',
  add column if not exists receipt_show_qr_code boolean default false,
  add column if not exists receipt_qr_url text,
  add column if not exists receipt_qr_message text,
  add column if not exists receipt_show_logo boolean default false,
  add column if not exists receipt_date_time_same_line boolean default false,
  add column if not exists receipt_show_date_time_labels boolean default true,
  add column if not exists receipt_items_wrap_names boolean default false,
  add column if not exists receipt_items_show_cost boolean default false,
  add column if not exists receipt_show_item_barcode boolean default false,
  add column if not exists receipt_barcode_image boolean default true,
  add column if not exists receipt_show_ticket_label boolean default false,
  add column if not exists receipt_repair_display text default 'grouped_breakdown',
  add column if not exists receipt_email_subject text,
  add column if not exists receipt_promo_default_message text,
  add column if not exists receipt_promo_default_position text default 'after_totals',
  -- repair ticket template and repair documents
  add column if not exists repair_ticket_template jsonb,
  add column if not exists repair_ticket_custom_lines jsonb,
  add column if not exists repair_ticket_font_family text,
  add column if not exists repair_ticket_font_size_header numeric,
  add column if not exists repair_ticket_font_size_title numeric,
  add column if not exists repair_ticket_font_size_body numeric,
  add column if not exists repair_ticket_font_size_footer numeric,
  add column if not exists repair_ticket_items_qty_position text default 'left',
  add column if not exists repair_ticket_items_show_headers boolean default false,
  add column if not exists repair_ticket_terms text,
  add column if not exists repair_preview_layout text default 'thermal',
  add column if not exists repair_document_paper_size text default 'A4',
  add column if not exists repair_print_destination text default 'thermal',
  add column if not exists repair_intake_prompt_ticket boolean default true,
  add column if not exists repair_intake_prompt_label boolean default true,
  add column if not exists repair_intake_label_offer_ticket boolean default true,
  add column if not exists daily_summary_show_staff_breakdown boolean default false,
  -- repair workflow and e-mails
  add column if not exists repair_statuses jsonb,
  add column if not exists pos_repair_status_prompt jsonb,
  add column if not exists repair_intake_email_template jsonb,
  add column if not exists repair_email_default_mode text default 'inline_ticket',
  add column if not exists repair_welcome_email_template jsonb,
  add column if not exists ready_email_templates jsonb,
  add column if not exists default_repair_warranty_days numeric default 90,
  add column if not exists repair_delete_roles jsonb default '["admin", "director"]',
  add column if not exists repair_extras jsonb,
  add column if not exists repair_picker_categories jsonb,
  -- inventory
  add column if not exists inventory_categories jsonb,
  add column if not exists inventory_conditions jsonb default '["New", "Refurbished", "Used", "Open Box"]',
  -- till payments and refunds
  add column if not exists default_pos_payment_method text default 'card',
  add column if not exists pos_enabled_payment_methods jsonb
    default '{"card": true, "cash": true, "mixed": true, "transfer": true, "invoice": true}',
  add column if not exists open_drawer_on_payment_methods jsonb
    default '{"cash": true, "mixed": true, "card": false, "transfer": false, "invoice": false, "terminal": false}',
  add column if not exists return_reasons jsonb
    default '["Customer changed mind", "Faulty - DOA", "Faulty - developed fault", "Wrong item ordered", "Not as described"]',
  add column if not exists refund_require_auth_pin boolean default false,
  add column if not exists refund_auth_pin text,
  add column if not exists promo_checkout_presets jsonb,
  add column if not exists promo_auto_rules jsonb,
  -- staff, access and diary
  add column if not exists sale_staff_reassign_roles jsonb default '["director"]',
  add column if not exists role_access_config jsonb,
  add column if not exists diary_manager_roles jsonb default '["director", "admin"]',
  add column if not exists holiday_default_days_per_year numeric default 28,
  add column if not exists holiday_full_time_days_per_week numeric,
  add column if not exists holiday_pro_rata_enabled boolean default true,
  add column if not exists holiday_year_start_month numeric default 1,
  add column if not exists holiday_region text default 'uk-ew',
  add column if not exists shop_working_days jsonb default '[1, 2, 3, 4, 5, 6]',
  add column if not exists leave_type_colors jsonb
    default '{"holiday": "#10b981", "sick": "#f59e0b", "unpaid": "#6b7280", "other": "#8b5cf6", "overtime": "#3b82f6", "rest": "#64748b"}',
  add column if not exists exclude_bank_holidays_from_leave boolean default true,
  add column if not exists show_closed_days_on_calendar boolean default true,
  add column if not exists custom_bank_holidays jsonb,
  add column if not exists manual_closed_days jsonb,
  add column if not exists staff_leaderboard_columns jsonb,
  add column if not exists commission_bundle_rules jsonb,
  add column if not exists director_password text,
  -- screen lock and navigation
  add column if not exists screen_lock_timeout_minutes numeric default 5,
  add column if not exists screen_lock_after_sale_seconds numeric default 10,
  add column if not exists screen_lock_after_repair_seconds numeric default 10,
  add column if not exists screen_lock_on_page_change boolean default true,
  add column if not exists screen_lock_return_page text default '/pos',
  add column if not exists nav_layout jsonb,
  -- e-mail sending and the shop's mailbox
  add column if not exists email_sender_name text,
  add column if not exists email_sender_address text,
  add column if not exists parts_to_order_email text,
  add column if not exists low_stock_email text,
  add column if not exists low_stock_email_enabled boolean default false,
  add column if not exists low_stock_email_time text default '08:00',
  add column if not exists smtp_enabled boolean default false,
  add column if not exists smtp_host text,
  add column if not exists smtp_port integer default 587,
  add column if not exists smtp_user text,
  add column if not exists smtp_pass text,
  add column if not exists smtp_from_name text,
  add column if not exists smtp_from_email text,
  add column if not exists smtp_secure boolean default false,
  add column if not exists smtp_verified_at timestamptz,
  add column if not exists imap_host text,
  add column if not exists imap_port integer default 993,
  add column if not exists imap_secure boolean default true,
  add column if not exists mail_history_days numeric default 30;
select pos_private.ensure_constraint('pos.shop_settings', 'shop_settings_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create unique index if not exists shop_settings_shop_id_key on pos.shop_settings (shop_id);
create index if not exists shop_settings_shop_id_updated_at_idx on pos.shop_settings (shop_id, updated_at);
create or replace trigger set_updated_at before insert or update on pos.shop_settings
  for each row execute function pos_private.set_updated_at();

-- Card payment providers configured for a shop.
create table if not exists pos.payment_gateways (id uuid primary key default gen_random_uuid());
alter table pos.payment_gateways
  add column if not exists shop_id uuid not null,
  add column if not exists provider text default 'test',
  add column if not exists display_name text,
  add column if not exists enabled boolean default true,
  add column if not exists config jsonb default '{}',
  add column if not exists sort_order integer default 0,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.payment_gateways', 'payment_gateways_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
create index if not exists payment_gateways_shop_id_updated_at_idx on pos.payment_gateways (shop_id, updated_at);
create index if not exists payment_gateways_shop_id_created_at_idx on pos.payment_gateways (shop_id, created_at);
create or replace trigger set_updated_at before insert or update on pos.payment_gateways
  for each row execute function pos_private.set_updated_at();

-- Card terminals known for a shop's gateways.
create table if not exists pos.payment_terminals (id uuid primary key default gen_random_uuid());
alter table pos.payment_terminals
  add column if not exists shop_id uuid not null,
  add column if not exists gateway_id uuid,
  add column if not exists terminal_id text,
  add column if not exists display_name text,
  add column if not exists connection_type text,
  add column if not exists connection_address text,
  add column if not exists status text,
  add column if not exists created_at timestamptz not null default now(),
  add column if not exists updated_at timestamptz not null default now();
select pos_private.ensure_constraint('pos.payment_terminals', 'payment_terminals_shop_id_fkey',
  'foreign key (shop_id) references pos.shops (id) on delete cascade');
select pos_private.ensure_constraint('pos.payment_terminals', 'payment_terminals_gateway_id_fkey',
  'foreign key (gateway_id) references pos.payment_gateways (id) on delete cascade');
create index if not exists payment_terminals_shop_id_updated_at_idx on pos.payment_terminals (shop_id, updated_at);
create index if not exists payment_terminals_shop_id_created_at_idx on pos.payment_terminals (shop_id, created_at);
create index if not exists payment_terminals_gateway_id_idx on pos.payment_terminals (gateway_id);
create or replace trigger set_updated_at before insert or update on pos.payment_terminals
  for each row execute function pos_private.set_updated_at();
