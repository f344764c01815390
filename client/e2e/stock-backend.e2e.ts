import 'fake-indexeddb/auto';
import { randomUUID } from 'node:crypto';
import type pg from 'pg';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { addStock, recordSaleStock, removeStock, writeItemFields } from '../inventory/data/stock-movements';
import { stockDepsOf, type Stored, type StockDeps } from '../inventory/data/stock-deps';
import type { InventoryItem } from '../inventory/logic/stock-records';
import { connectDb, openTill, seedShop, seedUser, type TestShop, type TestUser, type Till } from './support/shop-fixture';

let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
const tills: Till[] = [];
const MANAGER = { id: 'staff-m', name: 'Morgan Manager', role: 'manager' };

/** A till of the shop with the stock functions wired to its own store and the real backend; audit sends are collected to wait for. */
function stockTill() {
  const t = openTill(owner);
  tills.push(t);
  const pending: Promise<unknown>[] = [];
  const deps: StockDeps = stockDepsOf(t.engine, t.engine.context.remote, () => t.network.online, {
    logger: { log: () => {}, warn: () => {} },
    background: (_label, task) => void pending.push(task().catch(() => undefined)),
  });
  const settle = async () => {
    while (pending.length) await Promise.all(pending.splice(0));
  };
  return { ...t, deps, settle };
}

beforeAll(async () => {
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner);
});

afterAll(async () => {
  for (const t of tills) await t.close();
  await db?.end();
});

test('two tills selling and adjusting one item online and offline end with the exact count, audit rows that add up and no batch below zero', { timeout: 120_000 }, async () => {
  const OPENING = 10;
  const itemId = randomUUID();
  const older = randomUUID();
  const newer = randomUUID();
  await db.query(
    "insert into pos.inventory (id, shop_id, item_name, category, retail_price, cost_price, stock_level, custom_metadata) values ($1, $2, 'USB-C cable', 'Accessories', 9.99, 2.5, $3, '{\"stock_tracking\":\"counted\"}')",
    [itemId, shop.id, OPENING],
  );
  await db.query(
    "insert into pos.stock_batches (id, shop_id, inventory_id, received_at, cost_price, qty_received, qty_remaining, source) values ($1, $2, $3, '2026-12-01T09:00:00Z', 2, 3, 3, 'purchase'), ($4, $2, $3, '2026-12-05T09:00:00Z', 3, 7, 7, 'purchase')",
    [older, shop.id, itemId, newer],
  );
  const a = stockTill();
  const b = stockTill();
  // Both tills start from the shop as it was at opening.
  for (const t of [a, b]) {
    await t.engine.seedFromSupabase(shop.id, { force: true });
    expect(await t.db.inventory.get(itemId)).toMatchObject({ stock_level: OPENING });
    expect(await t.db.stockBatches.where('inventory_id').equals(itemId).count()).toBe(2);
  }

  // Till B goes offline and sells 4 and then 3; meanwhile till A sells 2 online and takes in a delivery of 5.
  b.network.online = false;
  expect(await recordSaleStock(shop.id, { itemId, qty: 4, staff: MANAGER }, {}, b.deps)).toMatchObject({ previous: 10, level: 6 });
  expect(await recordSaleStock(shop.id, { itemId, qty: 2, staff: MANAGER }, {}, a.deps)).toMatchObject({ previous: 10, level: 8 });
  expect(await recordSaleStock(shop.id, { itemId, qty: 3, staff: MANAGER }, {}, b.deps)).toMatchObject({ previous: 6, level: 3 });
  expect(await addStock(shop.id, itemId, { qty: 5, reason: 'Delivery', batchCost: 4 }, MANAGER, a.deps)).toMatchObject({ ok: true, level: 13 });

  // Till A loses the network too: it sells 2 more and writes off 1 against its own (stale) count.
  a.network.online = false;
  await recordSaleStock(shop.id, { itemId, qty: 2, staff: MANAGER }, {}, a.deps);
  expect(await removeStock(shop.id, itemId, { qty: 1, reason: 'Damaged' }, MANAGER, a.deps)).toMatchObject({ ok: true });

  // B comes back first; A, whose copy still says 10, then changes the price: its update must not carry a level.
  b.network.online = true;
  await b.engine.pushSyncQueue(shop.id);
  a.network.online = true;
  const stale = (await a.db.inventory.get(itemId)) as Stored<InventoryItem>;
  expect(await writeItemFields(shop.id, stale, { retail_price: 10.99 }, a.deps)).toEqual({ ok: true });
  // Both push again, as they would on their next rounds: nothing may count twice.
  await Promise.all([a.engine.pushSyncQueue(shop.id), b.engine.pushSyncQueue(shop.id)]);
  await Promise.all([a.engine.pushSyncQueue(shop.id), b.engine.pushSyncQueue(shop.id)]);
  await Promise.all([a.settle(), b.settle()]);

  const sold = 4 + 2 + 3 + 2;
  const received = 5;
  const writtenOff = 1;
  const expected = OPENING - sold + received - writtenOff;
  const server = (await db.query('select stock_level, retail_price from pos.inventory where id = $1', [itemId])).rows[0];
  expect(server.stock_level).toBe(expected);
  expect(Number(server.retail_price)).toBe(10.99);

  const audit = (await db.query('select adjustment, source, reason from pos.stock_audit_log where inventory_id = $1', [itemId])).rows;
  expect(audit.reduce((sum, row) => sum + Number(row.adjustment), 0)).toBe(expected - OPENING);
  const bySource = (source: string) => audit.filter((row) => row.source === source).reduce((sum, row) => sum + Number(row.adjustment), 0);
  expect([bySource('sale'), bySource('purchase'), bySource('manual')]).toEqual([-sold, received, -writtenOff]);

  // Both tills sold from the same oldest batch while apart: the backend floors a remainder at zero.
  const batches = (await db.query('select id, qty_remaining from pos.stock_batches where inventory_id = $1', [itemId])).rows;
  expect(batches).toHaveLength(3);
  for (const batch of batches) expect(batch.qty_remaining).toBeGreaterThanOrEqual(0);
  expect(batches.find((batch) => batch.id === older)!.qty_remaining).toBe(0);

  // Nothing is left waiting on either till.
  for (const t of [a, b]) expect(await t.db.syncQueue.count()).toBe(0);
});
