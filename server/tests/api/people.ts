/**
 * Domain helpers for the storage, change-feed and product-route tests: shops and users
 * made in the database, tokens signed with the installation's secret, and the real
 * backend client signed in as one of them.
 */
import { createHmac } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
// Node 20 has no WebSocket of its own; the change feed needs one.
import { WebSocket as NodeWebSocket } from 'undici';
import { inject } from 'vitest';
import { connect, seedShop, seedUser, type Db, type Shop, type User } from '../sql/support';

export { connect, seedShop, seedUser, type Db, type Shop, type User };

const base64url = (text: string) => Buffer.from(text).toString('base64url');

/** An HS256 token for the user, as the auth service would issue it. */
export function tokenFor(user: User, options: { expiresIn?: number } = {}): string {
  const now = Math.floor(Date.now() / 1000);
  const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const payload = base64url(
    JSON.stringify({
      sub: user.id,
      email: user.email,
      role: 'authenticated',
      aud: 'authenticated',
      iat: now,
      exp: now + (options.expiresIn ?? 3600),
    }),
  );
  const signature = createHmac('sha256', inject('jwtSecret')).update(`${header}.${payload}`).digest('base64url');
  return `${header}.${payload}.${signature}`;
}

/** The backend client of a page signed in as the user (or anonymous). */
export function clientFor(user: User | 'anon', url = inject('serverUrl')) {
  const token = user === 'anon' ? null : tokenFor(user);
  return createClient(url, inject('anonKey'), {
    db: { schema: 'pos' },
    accessToken: async () => token,
    realtime: { transport: NodeWebSocket as unknown as typeof globalThis.WebSocket, heartbeatIntervalMs: 5000 },
  });
}

/** A shop with one owner who is also its member, the way shop creation leaves it. */
export async function seedShopWithOwner(db: Db): Promise<{ shop: Shop; owner: User }> {
  const owner = await seedUser(db);
  const shop = await seedShop(db, { owner, members: [owner] });
  return { shop, owner };
}

/** fetch() against the server with a bearer token (or none). */
export async function call(
  path: string,
  options: { method?: string; token?: string | null; body?: unknown; headers?: Record<string, string> } = {},
): Promise<Response> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (options.body !== undefined) headers['Content-Type'] = 'application/json';
  return fetch(`${inject('serverUrl')}${path}`, {
    method: options.method ?? (options.body === undefined ? 'GET' : 'POST'),
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
    redirect: 'manual',
  });
}
