/**
 * Helpers for the auth tests: a fresh supabase-js client per test, the auth
 * e-mails the server files in its outbox, and TOTP codes for a secret.
 */
import { createHmac, randomUUID } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

export interface Target {
  url: string;
  anonKey: string;
  dataDir: string;
  /** Where the auth e-mails land: the outbox, unless an SMTP server takes them. */
  mailDir?: string;
}

/** Auth tests never open the change feed; supabase-js still wants a socket class on Node 20. */
class NoSocket {}

/** A client with its own in-memory session, as one browser tab would have. */
export function newClient(target: Target, flowType: 'implicit' | 'pkce' = 'implicit'): SupabaseClient {
  const store = new Map<string, string>();
  return createClient(target.url, target.anonKey, {
    realtime: { transport: NoSocket as never },
    auth: {
      flowType,
      autoRefreshToken: false,
      persistSession: true,
      detectSessionInUrl: false,
      storage: {
        getItem: (key) => store.get(key) ?? null,
        setItem: (key, value) => void store.set(key, value),
        removeItem: (key) => void store.delete(key),
      },
    },
  });
}

export const newEmail = (): string => `person-${randomUUID().slice(0, 8)}@shop.example`;
export const PASSWORD = 'till-secret-1';

export interface AuthMail {
  file: string;
  subject: string;
  /** The link for people: the product's verification page with the token. */
  link: string;
  token: string;
  type: string;
  code: string;
  raw: string;
}

/** The newest auth e-mail to `to` in the outbox, waiting briefly for it. */
export async function latestMail(target: Target, to: string): Promise<AuthMail> {
  const outbox = target.mailDir ?? path.join(target.dataDir, 'outbox');
  for (let tries = 0; tries < 50; tries++) {
    const names = (await readdir(outbox).catch(() => [] as string[])).filter((n) => n.endsWith('.eml')).sort();
    for (const name of names.reverse()) {
      const raw = await readFile(path.join(outbox, name), 'utf8');
      if (!raw.includes(`\r\nTo: ${to}\r\n`)) continue;
      const link = /^(\S+:\/\/\S+\/auth\/verify\?\S+)\r$/m.exec(raw)?.[1] ?? '';
      const params = new URL(link).searchParams;
      const code = /code: (\d{6})/.exec(raw)?.[1] ?? '';
      const subject = /^Subject: (.*)\r$/m.exec(raw)?.[1] ?? '';
      return { file: name, subject, link, token: params.get('token') ?? '', type: params.get('type') ?? '', code, raw };
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no e-mail to ${to} in ${outbox}`);
}

/** The same token as a link to the auth service itself, which answers with a redirect. */
export function serviceLink(target: Target, mail: AuthMail, redirectTo: string): string {
  const query = new URLSearchParams({ token: mail.token, type: mail.type, redirect_to: redirectTo });
  return `${target.url}/auth/v1/verify?${query.toString()}`;
}

/** Follows an e-mailed link like a browser, without going on to the page. */
export async function follow(link: string): Promise<URL> {
  const response = await fetch(link, { redirect: 'manual' });
  if (response.status !== 303) throw new Error(`link answered ${response.status}`);
  return new URL(response.headers.get('location') ?? '');
}

/** Fragment or query parameters of an address. */
export const fragment = (url: URL): URLSearchParams => new URLSearchParams(url.hash.slice(1));

function base32Decode(text: string): Buffer {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0;
  let value = 0;
  const out: number[] = [];
  for (const c of text.replace(/=+$/, '').toUpperCase()) {
    value = (value << 5) | alphabet.indexOf(c);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((value >> bits) & 0xff);
    }
  }
  return Buffer.from(out);
}

/** The authenticator app's code for a base32 secret, `stepOffset` 30-second steps from now. */
export function totp(secret: string, stepOffset = 0): string {
  const step = Math.floor(Date.now() / 1000 / 30) + stepOffset;
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac('sha1', base32Decode(secret)).update(counter).digest();
  const offset = (mac[mac.length - 1] ?? 0) & 0x0f;
  const binary = mac.readUInt32BE(offset) & 0x7fffffff;
  return String(binary % 1_000_000).padStart(6, '0');
}

/** The claims of an access token. */
export function claimsOf(token: string): Record<string, unknown> {
  const payload = token.split('.')[1] ?? '';
  return JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')) as Record<string, unknown>;
}
