import { createHmac } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import pg from 'pg';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { claimsOf, follow, fragment, latestMail, newClient, newEmail, PASSWORD, serviceLink, type Target, totp } from './support';

const target: Target = { url: inject('serverUrl'), anonKey: inject('anonKey'), dataDir: inject('dataDir') };
let db: pg.Client;

beforeAll(async () => {
  db = new pg.Client({ connectionString: inject('pgUrl') });
  await db.connect();
});
afterAll(async () => db.end());

/** A signed-up, signed-in account on a fresh client. */
async function signedUp(email = newEmail()) {
  const client = newClient(target);
  const { data, error } = await client.auth.signUp({ email, password: PASSWORD, options: { data: { full_name: 'Sam Till' } } });
  expect(error).toBeNull();
  return { client, email, session: data.session!, user: data.user! };
}

describe('accounts and sessions', () => {
  test('sign-up signs in at once, makes the profile, and the session works end to end', async () => {
    const { email, session, user } = await signedUp();
    expect(session.token_type).toBe('bearer');
    expect(user.email).toBe(email);
    expect(user.identities?.[0]).toMatchObject({ provider: 'email', user_id: user.id });
    const profile = await db.query('select email, full_name from pos.user_profiles where id = $1', [user.id]);
    expect(profile.rows[0]).toEqual({ email, full_name: 'Sam Till' });

    const claims = claimsOf(session.access_token);
    expect(claims).toMatchObject({ sub: user.id, aud: 'authenticated', role: 'authenticated', email, aal: 'aal1', is_anonymous: false });
    expect(claims.amr).toEqual([{ method: 'password', timestamp: expect.any(Number) }]);
    expect(typeof claims.session_id).toBe('string');
    expect((claims.exp as number) - (claims.iat as number)).toBe(3600);

    const fresh = newClient(target);
    const signIn = await fresh.auth.signInWithPassword({ email: email.toUpperCase(), password: PASSWORD });
    expect(signIn.error).toBeNull();
    expect(signIn.data.user?.id).toBe(user.id);

    const refreshed = await fresh.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(signIn.data.session?.refresh_token);

    const got = await fresh.auth.getUser();
    expect(got.data.user?.email).toBe(email);

    const updated = await fresh.auth.updateUser({ data: { full_name: 'Sam Changed' }, password: 'new-secret-2' });
    expect(updated.error).toBeNull();
    expect(updated.data.user?.user_metadata.full_name).toBe('Sam Changed');
    expect((await newClient(target).auth.signInWithPassword({ email, password: PASSWORD })).error?.code).toBe('invalid_credentials');
    expect((await newClient(target).auth.signInWithPassword({ email, password: 'new-secret-2' })).error).toBeNull();

    const token = refreshed.data.session!.access_token;
    expect((await fresh.auth.signOut()).error).toBeNull();
    const after = await newClient(target).auth.getUser(token);
    // The server's "session_not_found" reaches the page as a missing session.
    expect(after.error?.name).toBe('AuthSessionMissingError');
  });

  test('a refresh token works once; using it again ends the session', async () => {
    const { client, session } = await signedUp();
    const first = await client.auth.refreshSession({ refresh_token: session.refresh_token });
    expect(first.error).toBeNull();
    const reused = await newClient(target).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(reused.error?.code).toBe('refresh_token_already_used');
    // The thief's reuse also signs out the newer token of the same session.
    const newer = await newClient(target).auth.refreshSession({ refresh_token: first.data.session!.refresh_token });
    expect(newer.error?.code).toBe('refresh_token_not_found');
    const unknown = await newClient(target).auth.refreshSession({ refresh_token: 'made-up-token' });
    expect(unknown.error).toMatchObject({ status: 400, code: 'refresh_token_not_found' });
  });

  test.each([
    { why: 'short password', email: newEmail(), password: '12345', status: 422, code: 'weak_password' },
    { why: 'password over 72 bytes', email: newEmail(), password: 'x'.repeat(73), status: 422, code: 'validation_failed' },
    { why: 'not an address', email: 'not-an-address', password: PASSWORD, status: 400, code: 'validation_failed' },
  ])('sign-up refuses a $why', async ({ email, password, status, code }) => {
    const { data, error } = await newClient(target).auth.signUp({ email, password });
    expect(error).toMatchObject({ status, code });
    expect(data.user).toBeNull();
    const made = await db.query('select 1 from auth.users where email = $1', [email]);
    expect(made.rowCount).toBe(0);
  });

  test('weak password errors carry their reasons and the 6-character text', async () => {
    const { error } = await newClient(target).auth.signUp({ email: newEmail(), password: 'abc' });
    expect(error?.name).toBe('AuthWeakPasswordError');
    expect(error?.message).toBe('Password should be at least 6 characters.');
    expect((error as unknown as { reasons: string[] }).reasons).toEqual(['length']);
  });

  test('a taken address is refused without a second account', async () => {
    const { email } = await signedUp();
    const again = await newClient(target).auth.signUp({ email, password: 'other-secret' });
    expect(again.error).toMatchObject({ status: 422, code: 'user_already_exists', message: 'User already registered' });
  });

  test('wrong passwords and unknown addresses get the same answer', async () => {
    const { email } = await signedUp();
    for (const attempt of [{ email, password: 'wrong-password' }, { email: newEmail(), password: PASSWORD }]) {
      const { error } = await newClient(target).auth.signInWithPassword(attempt);
      expect(error).toMatchObject({ status: 400, code: 'invalid_credentials', message: 'Invalid login credentials' });
    }
  });

  test('a run of wrong passwords slows sign-in down for a moment, never for good', async () => {
    const { email } = await signedUp();
    for (let i = 0; i < 5; i++) {
      expect((await newClient(target).auth.signInWithPassword({ email, password: `wrong-${i}` })).error?.code).toBe('invalid_credentials');
    }
    const held = await newClient(target).auth.signInWithPassword({ email, password: PASSWORD });
    expect(held.error).toMatchObject({ status: 429, code: 'over_request_rate_limit' });
    await new Promise((resolve) => setTimeout(resolve, 1100));
    const allowed = await newClient(target).auth.signInWithPassword({ email, password: PASSWORD });
    expect(allowed.error).toBeNull();
    // Success forgets the count: the next wrong password is an ordinary one.
    expect((await newClient(target).auth.signInWithPassword({ email, password: 'wrong' })).error?.code).toBe('invalid_credentials');
  });

  test.each([
    { why: 'a forged signature', token: (c: Record<string, unknown>) => sign(c, 'not-the-secret') },
    { why: 'an expired token', token: (c: Record<string, unknown>) => sign({ ...c, exp: Math.floor(Date.now() / 1000) - 10 }, inject('jwtSecret')) },
    { why: 'alg none', token: (c: Record<string, unknown>) => `${b64({ alg: 'none', typ: 'JWT' })}.${b64(c)}.` },
    { why: 'the anonymous key', token: () => inject('anonKey') },
  ])('the user routes refuse $why', async ({ token }) => {
    const { session } = await signedUp();
    const response = await fetch(`${target.url}/auth/v1/user`, {
      headers: { apikey: target.anonKey, Authorization: `Bearer ${token(claimsOf(session.access_token))}` },
    });
    expect(response.status).toBe(401);
    expect(await response.json()).toMatchObject({ code: expect.any(String), msg: expect.any(String) });
  });

  test.each<{ why: string; headers: Record<string, string>; body: string; status: number; code: string }>([
    { why: 'no installation key', headers: {}, body: JSON.stringify({ email: newEmail(), password: PASSWORD }), status: 401, code: 'no_authorization' },
    { why: 'a body that is not JSON', headers: { apikey: target.anonKey }, body: '{"email": ', status: 400, code: 'bad_json' },
    { why: 'an anonymous sign-up', headers: { apikey: target.anonKey }, body: '{"data": {}}', status: 422, code: 'anonymous_provider_disabled' },
  ])('sign-up refuses $why and makes nothing', async ({ headers, body, status, code }) => {
    const before = await db.query('select count(*)::int as n from auth.users');
    const response = await fetch(`${target.url}/auth/v1/signup`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body });
    expect(response.status).toBe(status);
    expect(await response.json()).toMatchObject({ code, error_code: code, msg: expect.any(String) });
    expect((await db.query('select count(*)::int as n from auth.users')).rows[0].n).toBe(before.rows[0].n);
  });
});

function b64(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}
function sign(claims: Record<string, unknown>, secret: string): string {
  const input = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

describe('e-mailed links and codes', () => {
  test('a magic link signs in once, through the outbox, and the log names the file only', async () => {
    const { email, user } = await signedUp();
    const client = newClient(target);
    const sent = await client.auth.signInWithOtp({ email, options: { emailRedirectTo: `${target.url}/login`, shouldCreateUser: false } });
    expect(sent.error).toBeNull();
    const mail = await latestMail(target, email);
    expect(mail.subject).toBe('Your sign-in link');
    // People get the product's verification page, which goes on to the page that asked.
    const page = new URL(mail.link);
    expect(`${page.origin}${page.pathname}`).toBe(`${target.url}/auth/verify`);
    expect(Object.fromEntries(page.searchParams)).toMatchObject({ type: 'magiclink', email, redirect: '/login' });

    // The same token as a link to the service signs in by redirect, once.
    const link = serviceLink(target, mail, `${target.url}/login`);
    const landing = await follow(link);
    expect(`${landing.origin}${landing.pathname}`).toBe(`${target.url}/login`);
    const params = fragment(landing);
    expect(params.get('type')).toBe('magiclink');
    const signedIn = await client.auth.setSession({ access_token: params.get('access_token')!, refresh_token: params.get('refresh_token')! });
    expect(signedIn.data.user?.id).toBe(user.id);
    expect(claimsOf(params.get('access_token')!).amr).toEqual([{ method: 'magiclink', timestamp: expect.any(Number) }]);

    const again = await follow(link);
    expect(again.searchParams.get('error_code')).toBe('otp_expired');

    const log = await readFile(path.join(target.dataDir, 'logs', 'server.log'), 'utf8');
    expect(log).toContain(mail.file);
    expect(log).not.toContain(mail.token);
    expect(log).not.toContain(mail.code);
  });

  test('the six-digit code works instead of the link, and wrong codes use the code up', async () => {
    const email = newEmail();
    const client = newClient(target);
    expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    const mail = await latestMail(target, email);
    expect(mail.subject).toBe('Confirm your e-mail address'); // a new account
    const wrong = await client.auth.verifyOtp({ email, token: mail.code === '000000' ? '111111' : '000000', type: 'email' });
    expect(wrong.error).toMatchObject({ status: 403, code: 'otp_expired' });
    const right = await client.auth.verifyOtp({ email, token: mail.code, type: 'email' });
    expect(right.error).toBeNull();
    expect(right.data.user?.email_confirmed_at).toBeTruthy();

    const other = newEmail();
    await client.auth.signInWithOtp({ email: other });
    const otherMail = await latestMail(target, other);
    for (let i = 0; i < 5; i++) {
      await client.auth.verifyOtp({ email: other, token: String(100000 + i), type: 'email' });
    }
    const late = await client.auth.verifyOtp({ email: other, token: otherMail.code, type: 'email' });
    expect(late.error?.code).toBe('otp_expired');
  });

  test('a second e-mail of one kind within the interval is refused with the rate-limit answer', async () => {
    const { email } = await signedUp();
    const client = newClient(target);
    expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    const second = await client.auth.signInWithOtp({ email });
    expect(second.error).toMatchObject({ status: 429, code: 'over_email_send_rate_limit' });
    expect(second.error?.message).toMatch(/after \d+ seconds/);
  });

  test('recovery: the link keeps an allowed target, never a stranger\'s, and leads to a new password', async () => {
    const { email } = await signedUp();
    const client = newClient(target);
    const reset = await client.auth.resetPasswordForEmail(email, { redirectTo: `${target.url}/auth/verify?type=recovery` });
    expect(reset.error).toBeNull();
    const mail = await latestMail(target, email);
    // The verification page goes on to the new-password page.
    expect(mail.link.startsWith(`${target.url}/auth/verify?`)).toBe(true);
    expect(new URL(mail.link).searchParams.get('redirect')).toBe('/auth/reset-password');

    // What the verification page does with the link's token.
    const verified = await client.auth.verifyOtp({ token_hash: mail.token, type: 'recovery' });
    expect(verified.error).toBeNull();
    expect((await client.auth.updateUser({ password: 'after-reset-1' })).error).toBeNull();
    expect((await newClient(target).auth.signInWithPassword({ email, password: 'after-reset-1' })).error).toBeNull();

    const { email: victim } = await signedUp();
    await newClient(target).auth.resetPasswordForEmail(victim, { redirectTo: 'https://evil.example/steal' });
    const evil = await latestMail(target, victim);
    expect(new URL(evil.link).origin).toBe(target.url);
    expect(evil.raw).not.toContain('evil.example');
    expect((await follow(serviceLink(target, evil, 'https://evil.example/steal'))).origin).toBe(target.url);
  });

  test('recovery for an unknown address answers like a known one and sends nothing', async () => {
    const email = newEmail();
    expect((await newClient(target).auth.resetPasswordForEmail(email)).error).toBeNull();
    await expect(latestMail(target, email)).rejects.toThrow(/no e-mail/);
  });

  test('changing the e-mail needs both addresses to confirm', async () => {
    const { client, email, user } = await signedUp();
    const next = newEmail();
    const asked = await client.auth.updateUser({ email: next });
    expect(asked.error).toBeNull();
    expect(asked.data.user?.new_email).toBe(next);
    const toNew = await latestMail(target, next);
    const toOld = await latestMail(target, email);
    expect(toOld.subject).toBe('Confirm your new e-mail address');

    const half = await client.auth.verifyOtp({ email: next, token: toNew.code, type: 'email_change' });
    expect(half.error).toBeNull();
    expect(half.data.session).toBeNull();
    expect((await db.query('select email from auth.users where id = $1', [user.id])).rows[0].email).toBe(email);

    const done = await client.auth.verifyOtp({ email, token: toOld.code, type: 'email_change' });
    expect(done.error).toBeNull();
    expect(done.data.user?.email).toBe(next);
    expect((await newClient(target).auth.signInWithPassword({ email: next, password: PASSWORD })).error).toBeNull();

    const { email: taken } = await signedUp();
    expect((await client.auth.updateUser({ email: taken })).error?.code).toBe('email_exists');
  });
});

describe('PKCE', () => {
  /** Asks for a PKCE magic link on `page` and returns the code its landing address carries. */
  async function pkceCode(page: ReturnType<typeof newClient>, email: string): Promise<string> {
    expect((await page.auth.signInWithOtp({ email, options: { emailRedirectTo: `${target.url}/auth/callback` } })).error).toBeNull();
    const landing = await follow(serviceLink(target, await latestMail(target, email), `${target.url}/auth/callback`));
    expect(landing.pathname).toBe('/auth/callback');
    expect(landing.hash).toBe(''); // no tokens in the address
    return landing.searchParams.get('code')!;
  }

  test('the page that asked exchanges the code for a session, once', async () => {
    const { email, user } = await signedUp();
    const page = newClient(target, 'pkce');
    const code = await pkceCode(page, email);
    const exchanged = await page.auth.exchangeCodeForSession(code);
    expect(exchanged.error).toBeNull();
    expect(exchanged.data.user?.id).toBe(user.id);
    const again = newClient(target, 'pkce');
    await again.auth.signInWithOtp({ email: newEmail() }); // gives it a verifier
    expect((await again.auth.exchangeCodeForSession(code)).error?.code).toBe('flow_state_not_found');
  });

  test('a stolen code is useless without the verifier, and the try spends it', async () => {
    const { email } = await signedUp();
    const page = newClient(target, 'pkce');
    const code = await pkceCode(page, email);
    const stranger = newClient(target, 'pkce');
    await stranger.auth.signInWithOtp({ email: newEmail() });
    expect((await stranger.auth.exchangeCodeForSession(code)).error?.code).toBe('bad_code_verifier');
    expect((await page.auth.exchangeCodeForSession(code)).error?.code).toBe('flow_state_not_found');
  });
});

describe('two-factor authentication', () => {
  test('enrol, verify, aal2 in the token; sign-in then needs the code', async () => {
    const { client, email } = await signedUp();
    const enrolled = await client.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Tillora POS Authenticator' });
    expect(enrolled.error).toBeNull();
    const { id: factorId, totp: { secret, uri } } = enrolled.data as { id: string; totp: { secret: string; uri: string } };
    expect(uri).toMatch(/^otpauth:\/\/totp\/.*secret=/);
    const stored = await db.query('select secret_sealed from auth_service.mfa_factors where id = $1', [factorId]);
    expect(stored.rows[0].secret_sealed).not.toContain(secret);

    let listed = await client.auth.mfa.listFactors();
    expect(listed.data?.all).toEqual([expect.objectContaining({ id: factorId, status: 'unverified', factor_type: 'totp' })]);
    expect(listed.data?.totp).toEqual([]);

    const code = totp(secret);
    const challenge = await client.auth.mfa.challenge({ factorId });
    const bad = await client.auth.mfa.verify({ factorId, challengeId: challenge.data!.id, code: totp(secret, 5) });
    expect(bad.error).toMatchObject({ status: 422, code: 'mfa_verification_failed' });
    const good = await client.auth.mfa.verify({ factorId, challengeId: challenge.data!.id, code });
    expect(good.error).toBeNull();
    expect(claimsOf(good.data!.access_token)).toMatchObject({ aal: 'aal2' });
    listed = await client.auth.mfa.listFactors();
    expect(listed.data?.totp.map((f) => f.id)).toEqual([factorId]);

    // A new sign-in is aal1 until the code is given; the same code is not taken twice.
    const till = newClient(target);
    await till.auth.signInWithPassword({ email, password: PASSWORD });
    const level = await till.auth.mfa.getAuthenticatorAssuranceLevel();
    expect(level.data).toMatchObject({ currentLevel: 'aal1', nextLevel: 'aal2' });
    const c2 = await till.auth.mfa.challenge({ factorId });
    const replay = await till.auth.mfa.verify({ factorId, challengeId: c2.data!.id, code });
    expect(replay.error?.code).toBe('mfa_verification_failed');

    // Removing the factor takes aal2.
    const removeAtAal1 = await till.auth.mfa.unenroll({ factorId });
    expect(removeAtAal1.error).toMatchObject({ status: 403, code: 'insufficient_aal' });
    const removed = await client.auth.mfa.unenroll({ factorId });
    expect(removed.error).toBeNull();
    expect((await client.auth.mfa.listFactors()).data?.all).toEqual([]);
  });

  test('an unfinished enrolment is listed as unverified and can be cancelled', async () => {
    const { client } = await signedUp();
    const enrolled = await client.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Tillora POS Authenticator' });
    const again = await client.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Tillora POS Authenticator' });
    expect(again.error).toBeNull(); // replaces the unfinished one
    const listed = await client.auth.mfa.listFactors();
    expect(listed.data?.all.map((f) => f.id)).toEqual([again.data!.id]);
    expect((await client.auth.mfa.unenroll({ factorId: enrolled.data!.id })).error?.code).toBe('mfa_factor_not_found');
    expect((await client.auth.mfa.unenroll({ factorId: again.data!.id })).error).toBeNull();
  });
});

describe('providers', () => {
  test.each(['google', 'azure'] as const)('%s answers that the provider is not enabled', async (provider) => {
    const { data } = await newClient(target).auth.signInWithOAuth({ provider, options: { skipBrowserRedirect: true, redirectTo: `${target.url}/auth/callback` } });
    const response = await fetch(data.url!, { redirect: 'manual' });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ code: 'provider_disabled', msg: 'Unsupported provider: provider is not enabled' });
  });

  test('linking a provider from the account page gets the same answer', async () => {
    const { client } = await signedUp();
    const { error } = await client.auth.linkIdentity({ provider: 'google', options: { skipBrowserRedirect: true } });
    expect(error?.message).toBe('Unsupported provider: provider is not enabled');
  });

  test('the settings tell the pages which sign-in ways exist', async () => {
    const settings = await (await fetch(`${target.url}/auth/v1/settings`, { headers: { apikey: target.anonKey } })).json();
    expect(settings.external).toMatchObject({ email: true, google: false, azure: false });
    expect(settings.mailer_autoconfirm).toBe(true);
  });
});

describe('administration with the service key', () => {
  test('make, read, change, list and remove an account; the anonymous key may not', async () => {
    const admin = createClient(target.url, inject('serviceKey'), {
      realtime: { transport: class {} as never },
      auth: { autoRefreshToken: false, persistSession: false },
    });
    const email = newEmail();
    const made = await admin.auth.admin.createUser({ email, password: PASSWORD, email_confirm: true, user_metadata: { full_name: 'Made By Admin' } });
    expect(made.error).toBeNull();
    const id = made.data.user!.id;
    expect((await db.query('select full_name from pos.user_profiles where id = $1', [id])).rows[0]?.full_name).toBe('Made By Admin');
    expect((await newClient(target).auth.signInWithPassword({ email, password: PASSWORD })).error).toBeNull();

    expect((await admin.auth.admin.getUserById(id)).data.user?.email).toBe(email);
    expect((await admin.auth.admin.updateUserById(id, { password: 'changed-by-admin' })).error).toBeNull();
    expect((await newClient(target).auth.signInWithPassword({ email, password: 'changed-by-admin' })).error).toBeNull();
    const listed = await admin.auth.admin.listUsers({ page: 1, perPage: 1000 });
    expect(listed.data.users.some((u) => u.id === id)).toBe(true);
    expect((await admin.auth.admin.createUser({ email, password: PASSWORD })).error?.code).toBe('email_exists');

    const stranger = await fetch(`${target.url}/auth/v1/admin/users/${id}`, { headers: { apikey: target.anonKey } });
    expect(stranger.status).toBe(403);
    expect((await admin.auth.admin.deleteUser(id)).error).toBeNull();
    expect((await db.query('select 1 from pos.user_profiles where id = $1', [id])).rowCount).toBe(0);
  });
});
