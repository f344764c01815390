-- State of the server's own authentication service: identities, sessions, refresh
-- tokens, one-time tokens, PKCE flows, second factors and sign-in throttles.
--
-- Kept in a schema of its own so that it never meets the tables a hosted auth service
-- keeps in "auth"; only auth.users is shared. Every token and code is stored as a keyed
-- hash (HMAC-SHA256 with the installation's JWT secret), never as itself. No API role
-- reaches this schema: the server works on it as the database owner.

create schema if not exists auth_service;
revoke all on schema auth_service from public;

-- Ways a user signs in; the "email" identity is made with the account.
create table if not exists auth_service.identities (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  provider text not null,
  provider_id text not null,
  identity_data jsonb not null default '{}',
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (provider, provider_id)
);
create index if not exists identities_user_id_idx on auth_service.identities (user_id);

-- One row per signed-in device; deleting it ends every refresh token of it.
create table if not exists auth_service.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  aal text not null default 'aal1',
  factor_id uuid,
  -- [{method, timestamp}] in the order the user proved them
  amr jsonb not null default '[]',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  refreshed_at timestamptz
);
create index if not exists sessions_user_id_idx on auth_service.sessions (user_id);

-- Refresh tokens rotate: each use revokes the token and issues a child.
create table if not exists auth_service.refresh_tokens (
  id bigserial primary key,
  session_id uuid not null references auth_service.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  token_hash text not null unique,
  parent_id bigint,
  revoked boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_id_idx on auth_service.refresh_tokens (session_id);

-- Links and codes sent by e-mail. One live token per user and kind: a new one replaces it.
--   kind: confirmation, magiclink, recovery, invite, email_change_current, email_change_new
create table if not exists auth_service.one_time_tokens (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,
  token_hash text not null unique,
  code_hash text not null,
  -- the address the token was sent to
  relates_to text not null,
  -- PKCE: a verified link hands out an authorization code instead of tokens
  code_challenge text,
  code_challenge_method text,
  -- wrong codes tried against this address since the token was made
  attempts integer not null default 0,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  unique (user_id, kind)
);
create index if not exists one_time_tokens_relates_to_idx on auth_service.one_time_tokens (lower(relates_to));

-- Authorization codes of the PKCE flow, exchanged once for a session.
create table if not exists auth_service.flow_states (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  auth_code_hash text not null unique,
  code_challenge text not null,
  code_challenge_method text not null,
  -- how the user proved who they are: magiclink, recovery, email/signup, invite, email_change
  authentication_method text not null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);

-- Second factors. The TOTP secret is sealed with a key derived from the JWT secret.
create table if not exists auth_service.mfa_factors (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  friendly_name text,
  factor_type text not null,
  status text not null default 'unverified',
  secret_sealed text not null,
  -- the last time step accepted, so that a code is never accepted twice
  last_time_step bigint,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_challenged_at timestamptz
);
create index if not exists mfa_factors_user_id_idx on auth_service.mfa_factors (user_id);
create unique index if not exists mfa_factors_user_friendly_name_key
  on auth_service.mfa_factors (user_id, friendly_name) where friendly_name is not null and friendly_name <> '';

create table if not exists auth_service.mfa_challenges (
  id uuid primary key default gen_random_uuid(),
  factor_id uuid not null references auth_service.mfa_factors (id) on delete cascade,
  created_at timestamptz not null default now(),
  verified_at timestamptz
);

-- Consecutive wrong passwords per address, for the sign-in slow-down.
create table if not exists auth_service.sign_in_failures (
  email text primary key,
  failures integer not null default 0,
  last_failure_at timestamptz not null default now()
);

revoke all on all tables in schema auth_service from public;
revoke all on all sequences in schema auth_service from public;

-- The user object of the auth protocol, built where the rows are.
create or replace function auth_service.user_json(p_id uuid) returns jsonb
language sql stable
set search_path = pg_catalog
as $$
  select jsonb_build_object(
      'id', u.id,
      'aud', coalesce(nullif(u.aud, ''), 'authenticated'),
      'role', coalesce(nullif(u.role, ''), 'authenticated'),
      'email', coalesce(u.email, ''),
      'email_confirmed_at', u.email_confirmed_at,
      'phone', coalesce(u.phone, ''),
      'confirmation_sent_at', u.confirmation_sent_at,
      'confirmed_at', u.confirmed_at,
      'recovery_sent_at', u.recovery_sent_at,
      'email_change_sent_at', u.email_change_sent_at,
      'invited_at', u.invited_at,
      'last_sign_in_at', u.last_sign_in_at,
      'app_metadata', coalesce(u.raw_app_meta_data, '{}'),
      'user_metadata', coalesce(u.raw_user_meta_data, '{}'),
      'identities', coalesce((
        select jsonb_agg(jsonb_build_object(
            'identity_id', i.id,
            'id', i.provider_id,
            'user_id', i.user_id,
            'identity_data', i.identity_data,
            'provider', i.provider,
            'last_sign_in_at', i.last_sign_in_at,
            'created_at', i.created_at,
            'updated_at', i.updated_at,
            'email', i.identity_data ->> 'email') order by i.created_at)
        from auth_service.identities i where i.user_id = u.id), '[]'),
      'created_at', u.created_at,
      'updated_at', u.updated_at,
      'is_anonymous', u.is_anonymous)
    || case when nullif(u.email_change, '') is null then '{}'::jsonb
            else jsonb_build_object('new_email', u.email_change) end
    || coalesce((
      select jsonb_build_object('factors', jsonb_agg(jsonb_build_object(
          'id', f.id,
          'friendly_name', coalesce(f.friendly_name, ''),
          'factor_type', f.factor_type,
          'status', f.status,
          'created_at', f.created_at,
          'updated_at', f.updated_at,
          'last_challenged_at', f.last_challenged_at) order by f.created_at))
      from auth_service.mfa_factors f where f.user_id = u.id
      having count(*) > 0), '{}')
  from auth.users u
  where u.id = p_id
$$;
revoke all on function auth_service.user_json(uuid) from public;
