-- Memberships and shop owners also point at the profile of their user, so that a shop
-- can be read together with its owner's profile and a profile with its memberships (the
-- administration console lists both). Every account has a profile from the moment it
-- is made (trigger on auth.users), so these hold whenever the auth.users ones do.
select pos_private.ensure_constraint('pos.shop_members', 'shop_members_user_id_profile_fkey',
  'foreign key (user_id) references pos.user_profiles (id) on delete cascade');
select pos_private.ensure_constraint('pos.shops', 'shops_owner_user_id_profile_fkey',
  'foreign key (owner_user_id) references pos.user_profiles (id) on delete set null');
