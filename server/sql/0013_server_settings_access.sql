-- The server may keep the deployment settings the access rules read (the platform
-- owner's address) under its own role as well as under the migration owner.
grant select, insert, update, delete on pos_private.platform_settings to service_role;
