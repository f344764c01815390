/**
 * Helpers for the REST tests: the real supabase-js client signed in as a seeded user (with a
 * token signed by the backend's own secret, as the auth service would issue it), shops with
 * stock, and raw requests for what the client library never sends.
 */
import { createHmac, randomUUID } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import { inject } from 'vitest';
import { seedShop, seedUser, type Db, type Shop, type User } from '../sql/support';

export { connect, seedShop, seedUser, type Db, type Shop, type User } from '../sql/support';

export const serverUrl = inject('serverUrl');
export const anonKey = inject('anonKey');
export const serviceKey = inject('serviceKey');

const base64url = (data: string | Buffer) => Buffer.from(data).toString('base64url');

/** An HS256 token with the given claims, signed with `secret` (the backend's by default). */
export function signToken(claims: Record<string, unknown>, secret = inject('jwtSecret')): string {
  const head = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = base64url(JSON.stringify(claims));
  const signature = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${signature}`;
}

/** The access token the auth service would give this user. */
export function accessTokenFor(user: User, lifetimeSeconds = 3600): string {
  const now = Math.floor(Date.now() / 1000);
  return signToken({ sub: user.id, email: user.email, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + lifetimeSeconds });
}

/** REST tests never open the change feed; supabase-js still wants a socket class on Node 20. */
class NoSocket {}
const noRealtime = { transport: NoSocket as never };

/** The pages' backend client (schema "pos"), signed in as the user, or anonymous. */
export function signInAs(user: User | 'anon') {
  const token = user === 'anon' ? anonKey : accessTokenFor(user);
  return createClient(serverUrl, anonKey, {
    db: { schema: 'pos' },
    accessToken: async () => token,
    realtime: noRealtime,
  });
}

/** The server's own client (service role): bypasses row security. */
export function asService() {
  return createClient(serverUrl, serviceKey, {
    db: { schema: 'pos' },
    accessToken: async () => serviceKey,
    realtime: noRealtime,
  });
}

export interface StockItem {
  id: string;
  shop_id: string;
  item_name: string;
  barcode: string | null;
  category: string | null;
  stock_level: number;
  retail_price: number;
  custom_metadata: Record<string, unknown>;
  created_at: string;
}

/** Inserts stock items into the shop with increasing created_at (1 minute apart). */
export async function seedStock(db: Db, shop: Shop, items: Partial<StockItem>[]): Promise<StockItem[]> {
  const made: StockItem[] = [];
  for (const [i, item] of items.entries()) {
    const row = {
      id: randomUUID(),
      shop_id: shop.id,
      item_name: `Item ${i}`,
      barcode: null,
      category: null,
      stock_level: 0,
      retail_price: 0,
      custom_metadata: {},
      created_at: new Date(Date.UTC(2026, 0, 1, 9, i)).toISOString(),
      ...item,
    };
    await db.query(
      `insert into pos.inventory (id, shop_id, item_name, barcode, category, stock_level, retail_price, custom_metadata, created_at)
       values ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
      [row.id, row.shop_id, row.item_name, row.barcode, row.category, row.stock_level, row.retail_price, row.custom_metadata, row.created_at],
    );
    made.push(row);
  }
  return made;
}

/** A raw request to /rest/v1 with the user's token, for what supabase-js never sends. */
export function rest(path: string, init: RequestInit & { token?: string } = {}): Promise<Response> {
  const { token = anonKey, headers, ...rest } = init;
  return fetch(`${serverUrl}/rest/v1/${path}`, {
    ...rest,
    headers: { apikey: anonKey, Authorization: `Bearer ${token}`, 'Accept-Profile': 'pos', 'Content-Profile': 'pos', ...headers },
  });
}

/** The backend client of a page, as the tests hold it. */
export type Backend = ReturnType<typeof signInAs>;

/** A signed-in member of a fresh shop, with the shop. */
export async function memberOfNewShop(db: Db): Promise<{ user: User; shop: Shop; client: Backend }> {
  const user = await seedUser(db);
  const shop = await seedShop(db, { members: [user] });
  return { user, shop, client: signInAs(user) };
}
