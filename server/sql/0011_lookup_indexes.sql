-- Receipt and ticket numbers are looked up as typed or scanned: case-insensitive
-- equality and "contains" on part of the number (a scanner may drop a prefix, a
-- person types the last digits). Trigram indexes serve both forms of ILIKE; the plain
-- (shop_id, …) indexes made with the tables serve exact matches.

create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role;
create extension if not exists pg_trgm with schema extensions;

create index if not exists transactions_receipt_number_trgm_idx
  on pos.transactions using gin (receipt_number extensions.gin_trgm_ops);
create index if not exists repairs_ticket_number_trgm_idx
  on pos.repairs using gin (ticket_number extensions.gin_trgm_ops);
