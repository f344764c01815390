/**
 * The promise the product makes: sales recorded on two tills while the
 * network between them and the server drops, delays and cuts connections and
 * the server restarts all reach the server exactly once, none under a second
 * id, and stock moved by signed deltas ends exact — also when an answer is cut
 * after the server applied a delta.
 *
 * TILLORA_LOSSFREE_SALES sets the sales per till (the benchmark runs 5000).
 */
import { randomUUID } from 'node:crypto';
import type pg from 'pg';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { destroyBackend, startBackend, type Backend } from '../../server/tests/support/backend';
import { NO_FAULTS, startFaultProxy, type FaultProxy } from './support/fault-proxy';
import { connectDb, openTill, recordSale, seedShop, seedUser, type BackendEnv, type TestShop, type TestUser, type Till } from './support/shop-fixture';

const SALES_PER_TILL = Number(process.env.TILLORA_LOSSFREE_SALES ?? 25);
const SEED = Number(process.env.TILLORA_LOSSFREE_SEED ?? Date.now() % 100_000);
const OPENING_STOCK = 1_000_000;
/** Rounds of the final drain once the faults stop. */
const DRAIN_ROUNDS = 40;
const TIMEOUT_MS = Math.max(240_000, SALES_PER_TILL * 400);

let backend: Backend;
let env: BackendEnv;
let db: pg.Client;
let owner: TestUser;
const proxies: FaultProxy[] = [];
const tills: Till[] = [];

beforeAll(async () => {
  backend = await startBackend();
  env = { serverUrl: backend.url, anonKey: backend.anonKey, jwtSecret: backend.jwtSecret, pgUrl: backend.pgUrl };
  db = await connectDb(env);
  owner = await seedUser(db);
}, 240_000);

afterAll(async () => {
  for (const t of tills) await t.close();
  for (const p of proxies) await p.close();
  await db?.end().catch(() => undefined);
  if (backend) await destroyBackend(backend);
}, 120_000);

/** Stops the server and starts it again on the same port and data. */
async function restartServer(): Promise<void> {
  await db.end().catch(() => undefined);
  await backend.stop();
  backend = await startBackend({ dataDir: backend.dataDir, port: backend.port, pgPort: backend.pgPort });
  db = await connectDb(env);
}

/** One till selling: every sale takes one unit of stock; pushes run in the background as the till does. */
async function sell(till: Till, shop: TestShop, itemId: string, count: number, onHalfway: () => Promise<void>) {
  const ids: string[] = [];
  const pushes: Promise<unknown>[] = [];
  for (let i = 0; i < count; i++) {
    ids.push(await recordSale(till, shop, { items: [{ inventory_id: itemId, qty: 1, price: 12.5 }] }));
    await till.engine.saveLocal('inventory', 'update', { id: itemId, shop_id: shop.id }, { stock_delta: -1, shop_id: shop.id });
    if (i % 3 === 0) pushes.push(till.engine.runSerial('push', () => till.engine.pushSyncQueue(shop.id)));
    if (i % 7 === 0) pushes.push(till.engine.forcePushPendingTransactions(shop.id));
    if (i === Math.floor(count / 2)) await onHalfway();
  }
  await Promise.all(pushes);
  return ids;
}

async function scenario(name: string, faults: typeof NO_FAULTS, restart: boolean) {
  const started = Date.now();
  const shop = await seedShop(db, owner);
  const itemId = randomUUID();
  await db.query('insert into pos.inventory (id, shop_id, item_name, stock_level) values ($1, $2, $3, $4)', [itemId, shop.id, 'Charger', OPENING_STOCK]);
  const proxy = await startFaultProxy(backend.port, SEED, faults);
  proxies.push(proxy);
  const a = openTill(owner, env, proxy.url);
  const b = openTill(owner, env, proxy.url);
  tills.push(a, b);
  for (const t of [a, b]) await t.db.inventory.put({ id: itemId, shop_id: shop.id, stock_level: OPENING_STOCK, _syncStatus: 'synced' });

  let restarted = false;
  const halfway = async () => {
    if (!restart || restarted) return;
    restarted = true;
    await restartServer();
  };
  const [idsA, idsB] = await Promise.all([sell(a, shop, itemId, SALES_PER_TILL, halfway), sell(b, shop, itemId, SALES_PER_TILL, halfway)]);

  // The network heals: every till drains its queue.
  proxy.settings = { ...NO_FAULTS };
  for (const t of [a, b]) expect(await t.engine.pushSyncWithRetryNow(DRAIN_ROUNDS, 250, shop.id)).toBe(true);

  const recorded = new Set([...idsA, ...idsB]);
  const { rows } = await db.query('select id, receipt_number from pos.transactions where shop_id = $1', [shop.id]);
  const onServer = rows.map((row: { id: string }) => row.id);
  const receipts = new Set(rows.map((row: { receipt_number: string }) => row.receipt_number));
  const stock = Number((await db.query('select stock_level from pos.inventory where id = $1', [itemId])).rows[0].stock_level);
  console.log(
    `[LossFree] ${name} (seed ${SEED}): ${recorded.size} sales recorded, ${onServer.length} on the server (${receipts.size} distinct receipt numbers: four hex digits of the id, so they may repeat at size); ` +
      `stock ${OPENING_STOCK - stock} units moved for ${recorded.size} sold; proxy ${proxy.counts.connections} connections, ${proxy.counts.refused} refused, ${proxy.counts.cut} answers cut; ` +
      `${Math.round((Date.now() - started) / 1000)} s`,
  );
  expect(onServer).toHaveLength(recorded.size);
  expect(new Set(onServer)).toEqual(recorded);
  return { stockMoved: OPENING_STOCK - stock, sold: recorded.size };
}

test('refused and delayed connections and a server restart lose nothing and double nothing', async () => {
  const { stockMoved, sold } = await scenario('refuse+delay+restart', { refuse: 0.2, cutAnswer: 0, maxDelayMs: 40 }, true);
  expect(stockMoved).toBe(sold);
}, TIMEOUT_MS);

test('answers cut after the server acted: every sale lands exactly once and every unit is counted once', async () => {
  const { stockMoved, sold } = await scenario('cut answers', { refuse: 0.1, cutAnswer: 0.15, maxDelayMs: 20 }, false);
  expect(stockMoved).toBe(sold);
}, TIMEOUT_MS);
