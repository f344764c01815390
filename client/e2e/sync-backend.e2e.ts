import { randomUUID } from 'node:crypto';
import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { connectDb, openTill, recordSale, seedShop, seedUser, type TestShop, type TestUser, type Till } from './support/shop-fixture';

let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
const tills: Till[] = [];

function till(): Till {
  const t = openTill(owner);
  tills.push(t);
  return t;
}

async function salesOnServer(shopId: string): Promise<Record<string, unknown>[]> {
  return (await db.query('select * from pos.transactions where shop_id = $1 order by created_at', [shopId])).rows;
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

describe('push against the real backend', () => {
  test('a sale recorded offline reaches the server exactly once, however often it is sent', async () => {
    const t = till();
    t.network.online = false;
    const id = await recordSale(t, shop);
    await t.engine.pushSyncQueue(shop.id);
    expect(await salesOnServer(shop.id)).toHaveLength(0);

    t.network.online = true;
    await Promise.all([t.engine.pushSyncQueue(shop.id), t.engine.forcePushPendingTransactions(shop.id), t.engine.pushSyncQueue(shop.id)]);
    // A duplicate insert arriving late (a retry after a lost answer) becomes an update.
    await t.engine.enqueueSync('transactions', 'insert', id, { id, shop_id: shop.id, total_amount: 12.5 });
    await t.engine.pushSyncQueue(shop.id);

    const rows = (await salesOnServer(shop.id)).filter((row) => row.id === id);
    expect(rows).toHaveLength(1);
    expect(Number(rows[0]!.total_amount)).toBe(12.5);
    expect(await t.db.transactions.get(id)).toMatchObject({ _syncStatus: 'synced', _localOnly: false });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('stock sold on two tills moves by signed deltas: the count is exact', async () => {
    const itemId = randomUUID();
    const batchId = randomUUID();
    await db.query('insert into pos.inventory (id, shop_id, item_name, stock_level) values ($1, $2, $3, 10)', [itemId, shop.id, 'USB-C cable']);
    await db.query('insert into pos.stock_batches (id, shop_id, inventory_id, qty_remaining) values ($1, $2, $3, 5)', [batchId, shop.id, itemId]);
    const a = till();
    const b = till();
    for (const t of [a, b]) {
      await t.db.inventory.put({ id: itemId, shop_id: shop.id, stock_level: 10, _syncStatus: 'synced' });
      t.network.online = false;
    }
    await a.engine.enqueueSync('inventory', 'update', itemId, { stock_delta: -1, shop_id: shop.id });
    await a.engine.enqueueSync('inventory', 'update', itemId, { stock_delta: -2, shop_id: shop.id });
    await a.engine.enqueueSync('stockBatches', 'update', batchId, { qty_delta: -3 });
    await b.engine.enqueueSync('inventory', 'update', itemId, { stock_delta: -4, shop_id: shop.id, stock_level: 6 });
    for (const t of [a, b]) t.network.online = true;
    await Promise.all([a.engine.pushSyncQueue(shop.id), b.engine.pushSyncQueue(shop.id)]);

    const { rows } = await db.query('select stock_level from pos.inventory where id = $1', [itemId]);
    expect(rows[0].stock_level).toBe(3);
    expect((await db.query('select qty_remaining from pos.stock_batches where id = $1', [batchId])).rows[0].qty_remaining).toBe(2);
    expect([(await a.db.inventory.get(itemId))?.stock_level, (await b.db.inventory.get(itemId))?.stock_level].sort()).toContain(3);
  });

  test('columns the database lacks are dropped from the push; nothing else is lost', async () => {
    const t = till();
    const id = await recordSale(t, shop, { loyalty_points: 40, notes: 'kept' });
    const customerId = randomUUID();
    await db.query('insert into pos.customers (id, shop_id, name) values ($1, $2, $3)', [customerId, shop.id, 'Ann Lee']);
    await t.engine.enqueueSync('customers', 'update', customerId, { loyalty_tier: 'gold' });
    await t.engine.pushSyncQueue(shop.id);
    const sale = (await salesOnServer(shop.id)).find((row) => row.id === id);
    expect(sale).toMatchObject({ notes: 'kept' });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('a sale pointing at a repair the server lacks is kept without the link', async () => {
    const t = till();
    const id = await recordSale(t, shop, { repair_id: randomUUID(), staff_id: 'staff-7' });
    await t.engine.pushSyncQueue(shop.id);
    expect((await salesOnServer(shop.id)).find((row) => row.id === id)).toMatchObject({ repair_id: null, staff_id: 'staff-7' });
  });
});

describe('pull, seed and recovery against the real backend', () => {
  test('a second till seeds the shop and follows it; pending local edits win within the margin', async () => {
    const a = till();
    const saleId = await recordSale(a, shop);
    const customerId = randomUUID();
    await a.engine.saveLocal('customers', 'insert', { id: customerId, shop_id: shop.id, name: 'Bob Ray', mobile: '07700 900123' });
    await a.engine.pushSyncQueue(shop.id);

    const b = till();
    await b.engine.seedFromSupabase(shop.id);
    expect(await b.db.transactions.get(saleId)).toMatchObject({ _syncStatus: 'synced' });
    expect(await b.db.customers.get(customerId)).toMatchObject({ name: 'Bob Ray', _syncStatus: 'synced' });

    // Till B edits the customer offline; till A's later edit arrives within seconds.
    await b.db.customers.update(customerId, { name: 'Bob (B)', _syncStatus: 'pending', _modifiedAt: new Date().toISOString() });
    await a.engine.saveLocal('customers', 'update', { id: customerId, shop_id: shop.id, name: 'Bob (A)' }, { name: 'Bob (A)' });
    await a.engine.pushSyncQueue(shop.id);
    await b.engine.pullTables(shop.id, 'customers');
    expect(await b.db.customers.get(customerId)).toMatchObject({ name: 'Bob (B)', _syncStatus: 'pending' });

    // A customer deleted on the server disappears from the next full seed of till B.
    await db.query('delete from pos.customers where id = $1', [customerId]);
    await b.db.customers.update(customerId, { _syncStatus: 'synced' });
    await b.engine.seedFromSupabase(shop.id, { force: true });
    expect(await b.db.customers.get(customerId)).toBeUndefined();
    expect(await b.db.transactions.get(saleId)).toBeDefined();
  });

  test('a sale the server lost is found and sent again; one stored under another id is left alone', async () => {
    const t = till();
    const lost = await recordSale(t, shop);
    const twin = await recordSale(t, shop);
    await t.engine.pushSyncQueue(shop.id);
    // The server lost one sale, and holds the other under a different id.
    await db.query('delete from pos.transactions where id = $1', [lost]);
    await db.query('update pos.transactions set id = $2 where id = $1', [twin, randomUUID()]);

    const today = { from: new Date(Date.now() - 3600_000).toISOString(), to: new Date(Date.now() + 3600_000).toISOString() };
    expect(await t.engine.recoverMissingTransactions(shop.id, today)).toBe(1);
    await t.engine.pushSyncQueue(shop.id);
    const rows = await salesOnServer(shop.id);
    expect(rows.filter((row) => row.id === lost)).toHaveLength(1);
    expect(rows.filter((row) => row.id === twin)).toHaveLength(0);
    expect(await t.db.transactions.get(twin)).toMatchObject({ _syncStatus: 'synced' });
  });

  test('the recent-sales pull caches other tills sales without touching pending ones', async () => {
    const a = till();
    const b = till();
    const fromA = await recordSale(a, shop);
    await a.engine.pushSyncQueue(shop.id);
    b.network.online = false;
    const fromB = await recordSale(b, shop);
    b.network.online = true;
    expect(await b.engine.pullRecentTransactions(shop.id, { days: 1 })).toBeGreaterThan(0);
    expect(await b.db.transactions.get(fromA)).toMatchObject({ _syncStatus: 'synced' });
    expect(await b.db.transactions.get(fromB)).toMatchObject({ _syncStatus: 'pending' });
  });
});

describe('the live feed against the real change feed', () => {
  const insertSale = async (shopId: string) => {
    const id = randomUUID();
    await db.query("insert into pos.transactions (id, shop_id, type, receipt_number, total_amount) values ($1, $2, 'sale', $3, 9.5)", [id, shopId, `RCP-${id.slice(0, 4)}`]);
    return id;
  };
  const until = async (check: () => Promise<boolean>, ms = 10_000) => {
    const deadline = Date.now() + ms;
    while (!(await check())) {
      if (Date.now() > deadline) throw new Error('timed out waiting for the live feed');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };

  test("other tills' sales arrive, change and go without a pull; another shop's never do; a pending local edit is kept", async () => {
    const a = till();
    const b = till();
    const otherShop = await seedShop(db, await seedUser(db));
    await a.signedIn;
    const stop = a.engine.startLiveSync(shop.id, null);
    try {
      // The channel joins in the background: write probes until one shows up.
      await until(async () => {
        const probe = await insertSale(shop.id);
        await new Promise((resolve) => setTimeout(resolve, 300));
        return (await a.db.transactions.get(probe)) !== undefined;
      }, 20_000);

      const fromB = await recordSale(b, shop);
      await b.engine.pushSyncQueue(shop.id);
      await until(async () => (await a.db.transactions.get(fromB))?._syncStatus === 'synced');

      await db.query("update pos.transactions set notes = 'gift wrap' where id = $1", [fromB]);
      await until(async () => (await a.db.transactions.get(fromB))?.notes === 'gift wrap');

      // A's own unsent edit wins over the server's change until it is pushed.
      a.network.online = false;
      await a.engine.saveLocal('transactions', 'update', { ...(await a.db.transactions.get(fromB))!, notes: 'edited here' }, { notes: 'edited here' });
      await db.query("update pos.transactions set notes = 'server' where id = $1", [fromB]);
      const foreign = await insertSale(otherShop.id);
      const marker = await insertSale(shop.id);
      await until(async () => (await a.db.transactions.get(marker)) !== undefined);
      expect(await a.db.transactions.get(fromB)).toMatchObject({ notes: 'edited here', _syncStatus: 'pending' });
      expect(await a.db.transactions.get(foreign)).toBeUndefined();

      await db.query('delete from pos.transactions where id = $1', [marker]);
      await until(async () => (await a.db.transactions.get(marker)) === undefined);
    } finally {
      stop();
    }
  }, 60_000);
});
