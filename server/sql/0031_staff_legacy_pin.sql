-- Staff PINs are kept only as bcrypt hashes. Older rows may still hold a plain PIN in
-- the legacy column pin_code: it is hashed into pin_code_hash (bcrypt, cost 10, which the
-- till's PIN check reads) and cleared, and a plain PIN that a device still sends is
-- treated the same way on its way in, so the column never holds a PIN again.

create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role;
create extension if not exists pgcrypto with schema extensions;

create or replace function pos_private.hash_legacy_staff_pin() returns trigger
language plpgsql
set search_path = pg_catalog, extensions
as $$
begin
  if new.pin_code is not null then
    -- A row holding both keeps its hash: that is the PIN set last.
    if new.pin_code_hash is null and btrim(new.pin_code) <> '' then
      new.pin_code_hash := extensions.crypt(btrim(new.pin_code), extensions.gen_salt('bf', 10));
    end if;
    new.pin_code := null;
  end if;
  return new;
end
$$;
revoke all on function pos_private.hash_legacy_staff_pin() from public;

create or replace trigger hash_legacy_staff_pin before insert or update on pos.staff
  for each row execute function pos_private.hash_legacy_staff_pin();

-- The rows already stored go through the same trigger.
update pos.staff set pin_code = pin_code where pin_code is not null;
