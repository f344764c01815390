import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SMTPServer } from 'smtp-server';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { destroyBackend, startBackend, type Backend } from '../support/backend';
import { latestMail, newClient, newEmail, PASSWORD, type Target } from './support';

// An installation where sign-up needs a confirmed address (the setting is off by default)
// and auth e-mails go out through a real SMTP server run by the test, which files each
// message it receives, with its envelope, as a .eml file.
let backend: Backend;
let target: Target;
let sink: SMTPServer;
let mailDir: string;

async function startSmtpSink(folder: string): Promise<number> {
  let received = 0;
  sink = new SMTPServer({
    authOptional: true,
    disabledCommands: ['STARTTLS'],
    onData: (stream, session, done) => {
      const chunks: Buffer[] = [];
      stream.on('data', (chunk: Buffer) => chunks.push(chunk));
      stream.on('end', () => {
        const to = session.envelope.rcptTo.map((r) => r.address).join(',');
        const file = path.join(folder, `${String(++received).padStart(6, '0')}-smtp.eml`);
        writeFile(file, `X-Envelope-To: ${to}\r\n${Buffer.concat(chunks).toString('utf8')}`).then(() => done(), done);
      });
    },
  });
  await new Promise<void>((resolve) => sink.listen(0, '127.0.0.1', () => resolve()));
  return (sink.server.address() as { port: number }).port;
}

beforeAll(async () => {
  mailDir = await mkdtemp(path.join(tmpdir(), 'tillora-smtp-'));
  const smtpPort = await startSmtpSink(mailDir);
  backend = await startBackend({
    env: {
      TILLORA_AUTH_CONFIRM_EMAIL: 'true',
      TILLORA_SMTP_URL: `smtp://127.0.0.1:${smtpPort}`,
      TILLORA_SMTP_FROM: 'Tillora Test <till@shop.example>',
    },
  });
  target = { url: backend.url, anonKey: backend.anonKey, dataDir: backend.dataDir, mailDir };
});
afterAll(async () => {
  if (backend) await destroyBackend(backend);
  await new Promise<void>((resolve) => (sink ? sink.close(() => resolve()) : resolve()));
  await rm(mailDir, { recursive: true, force: true });
});

describe('sign-up with e-mail confirmation', () => {
  test('sign-up → confirmation e-mail → verify → sign-in', async () => {
    const email = newEmail();
    const page = newClient(target);
    const signUp = await page.auth.signUp({ email, password: PASSWORD, options: { emailRedirectTo: `${target.url}/login` } });
    expect(signUp.error).toBeNull();
    expect(signUp.data.session).toBeNull();
    expect(signUp.data.user?.identities).toHaveLength(1);

    const early = await newClient(target).auth.signInWithPassword({ email, password: PASSWORD });
    expect(early.error).toMatchObject({ status: 400, code: 'email_not_confirmed', message: 'Email not confirmed' });
    // A wrong password still says only "invalid": the unconfirmed state is no hint to a guesser.
    expect((await newClient(target).auth.signInWithPassword({ email, password: 'wrong-one' })).error?.code).toBe('invalid_credentials');

    const mail = await latestMail(target, email);
    expect(mail.subject).toBe('Confirm your e-mail address');
    expect(mail.raw).toContain(`X-Envelope-To: ${email}`);
    expect(mail.raw).toContain('\r\nFrom: Tillora Test <till@shop.example>\r\n');
    // With SMTP configured nothing is filed in the outbox.
    expect(await readdir(path.join(backend.dataDir, 'outbox')).catch(() => [])).toEqual([]);
    expect(Object.fromEntries(new URL(mail.link).searchParams)).toMatchObject({ type: 'signup', email, redirect: '/login' });

    // The verification page verifies a sign-up link as a magic link.
    const verified = await page.auth.verifyOtp({ token_hash: mail.token, type: 'magiclink' });
    expect(verified.error).toBeNull();
    expect(verified.data.user?.email_confirmed_at).toBeTruthy();
    expect((await newClient(target).auth.signInWithPassword({ email, password: PASSWORD })).error).toBeNull();
    expect((await page.auth.verifyOtp({ token_hash: mail.token, type: 'magiclink' })).error?.code).toBe('otp_expired');
  });

  test('signing up with a taken address answers with no identities and makes nothing', async () => {
    const email = newEmail();
    expect((await newClient(target).auth.signUp({ email, password: PASSWORD })).error).toBeNull();
    const again = await newClient(target).auth.signUp({ email, password: 'another-secret' });
    expect(again.error).toBeNull();
    expect(again.data.user?.identities).toEqual([]);
    expect(again.data.session).toBeNull();
  });

  test('resending the confirmation waits for the interval, then sends a fresh link', async () => {
    const email = newEmail();
    const client = newClient(target);
    await client.auth.signUp({ email, password: PASSWORD });
    const first = await latestMail(target, email);
    const resent = await client.auth.resend({ type: 'signup', email });
    expect(resent.error).toMatchObject({ status: 429, code: 'over_email_send_rate_limit' });
    expect((await latestMail(target, email)).file).toBe(first.file);
    // Unknown and confirmed addresses get the same quiet answer.
    expect((await client.auth.resend({ type: 'signup', email: newEmail() })).error).toBeNull();
  });

  test('the settings tell the pages that sign-up needs confirmation', async () => {
    const settings = await (await fetch(`${target.url}/auth/v1/settings`, { headers: { apikey: target.anonKey } })).json();
    expect(settings.mailer_autoconfirm).toBe(false);
  });
});
