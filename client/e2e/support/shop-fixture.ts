/**
 * Shops, users and tills for the tests that run against the real backend:
 * accounts and shops are made in the database the way the server makes them,
 * tills are the client's own synchroniser over a fresh local store.
 */
import 'fake-indexeddb/auto';
import { createHmac, randomUUID } from 'node:crypto';
import bcrypt from 'bcryptjs';
import pg from 'pg';
import { createClient } from '@supabase/supabase-js';
import { WebSocket as NodeWebSocket } from 'undici';
import { inject } from 'vitest';
import { LocalDb } from '../../core/data/local-db';
import { SyncEngine, type KeyValueStore } from '../../core/data/sync-engine';
import { supabaseRemote } from '../../core/data/sync-remote';

export interface TestUser {
  id: string;
  email: string;
  password: string;
}

export interface TestShop {
  id: string;
  name: string;
}

/** Where a test's backend is and its keys. */
export interface BackendEnv {
  serverUrl: string;
  anonKey: string;
  jwtSecret: string;
  pgUrl: string;
}

/** The suite's shared backend, started by the global set-up. */
export function sharedBackend(): BackendEnv {
  return { serverUrl: inject('serverUrl'), anonKey: inject('anonKey'), jwtSecret: inject('jwtSecret'), pgUrl: inject('pgUrl') };
}

export async function connectDb(env: BackendEnv = sharedBackend()): Promise<pg.Client> {
  const db = new pg.Client({ connectionString: env.pgUrl });
  await db.connect();
  return db;
}

/** A confirmed account with a password (its profile is made by the database). */
export async function seedUser(db: pg.Client, password = 'correct horse 42'): Promise<TestUser> {
  const id = randomUUID();
  const email = `owner-${id.slice(0, 8)}@shop.test`;
  await db.query('insert into auth.users (id, email, encrypted_password, email_confirmed_at) values ($1, $2, $3, now())', [id, email, bcrypt.hashSync(password, 10)]);
  return { id, email, password };
}

/** A shop owned by the user, who is also its first member. */
export async function seedShop(db: pg.Client, owner: TestUser, name = `Shop ${randomUUID().slice(0, 6)}`): Promise<TestShop> {
  const id = randomUUID();
  await db.query("insert into pos.shops (id, name, owner_user_id, shop_type) values ($1, $2, $3, 'phone_repair')", [id, name, owner.id]);
  await db.query('insert into pos.shop_members (shop_id, user_id, role) values ($1, $2, $3)', [id, owner.id, 'owner']);
  return { id, name };
}

const base64url = (data: string) => Buffer.from(data).toString('base64url');

/** The access token the auth service issues for the user, signed with the backend's secret. */
export function accessTokenFor(user: TestUser, env: BackendEnv = sharedBackend()): string {
  const now = Math.floor(Date.now() / 1000);
  const head = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = base64url(JSON.stringify({ sub: user.id, email: user.email, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 }));
  const signature = createHmac('sha256', env.jwtSecret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${signature}`;
}

/** The pages' backend client (schema "pos") acting for the user. */
export function clientFor(user: TestUser, env: BackendEnv = sharedBackend(), url = env.serverUrl) {
  const token = accessTokenFor(user, env);
  // Node 20 has no WebSocket of its own; the change feed goes through undici's.
  return createClient(url, env.anonKey, {
    db: { schema: 'pos' },
    accessToken: async () => token,
    realtime: { transport: NodeWebSocket as unknown as typeof globalThis.WebSocket },
  });
}

class MemoryStorage implements KeyValueStore {
  private readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
}

let tills = 0;

/** A till of the shop: its own local store, the real client, a network switch. */
export function openTill(user: TestUser, env: BackendEnv = sharedBackend(), url = env.serverUrl) {
  const db = new LocalDb(`TilloraPOSDB-till-${++tills}-${randomUUID()}`);
  const network = { online: true };
  const client = clientFor(user, env, url);
  // A page hands the change feed its token once the session is known.
  const signedIn = client.realtime.setAuth();
  const engine = new SyncEngine({
    db,
    remote: supabaseRemote(client),
    local: new MemoryStorage(),
    session: new MemoryStorage(),
    isOnline: () => network.online,
    logger: { log: () => {}, warn: () => {}, error: console.error },
  });
  const close = async () => {
    await client.removeAllChannels();
    db.close();
    await db.delete();
  };
  return { engine, db, network, close, signedIn };
}

export type Till = ReturnType<typeof openTill>;

/** A sale row of the shop as checkout writes it, under a new id. */
export function saleRow(shopId: string, fields: Record<string, unknown> = {}) {
  const id = randomUUID();
  return {
    id,
    shop_id: shopId,
    type: 'sale',
    receipt_number: `RCP-261215-${id.slice(0, 4)}`,
    total_amount: 12.5,
    subtotal: 12.5,
    items: [{ name: 'Screen protector', qty: 1, price: 12.5 }],
    payment_method: 'cash',
    created_at: new Date().toISOString(),
    ...fields,
  };
}

/** Records a sale the way checkout does: locally, pending, queued. */
export async function recordSale(till: Till, shop: TestShop, fields: Record<string, unknown> = {}): Promise<string> {
  const sale = saleRow(shop.id, fields);
  await till.engine.saveLocal('transactions', 'insert', sale);
  return sale.id;
}
