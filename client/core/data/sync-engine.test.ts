import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { LocalDb, type StoredRecord } from './local-db';
import { SyncEngine, type KeyValueStore } from './sync-engine';
import { FakeRemote } from './sync-remote.fake';

const SHOP = '11111111-1111-4111-8111-111111111111';
const T0 = '2026-12-15T10:00:00.000Z';
const at = (ms: number) => new Date(Date.parse(T0) + ms).toISOString();

class MemoryStorage implements KeyValueStore {
  readonly map = new Map<string, string>();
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

const quiet = { log: () => {}, warn: () => {}, error: () => {} };

/** A logger that keeps what it was told. */
function recorder() {
  const lines: string[] = [];
  const keep = (...args: unknown[]) => void lines.push(args.map(String).join(' '));
  return { lines, log: keep, warn: keep, error: keep };
}
const opened: LocalDb[] = [];
let counter = 0;

/** A till: its own local store over fake IndexedDB, talking to the given backend. */
function till(remote = new FakeRemote(), options: { now?: () => Date; sameStoreAs?: LocalDb } = {}) {
  const logger = recorder();
  // `sameStoreAs`: another tab of the same browser, sharing the local store.
  const db = new LocalDb(options.sameStoreAs?.name ?? `TilloraPOSDB-test-${++counter}`);
  opened.push(db);
  const network = { online: true };
  const events: { name: string; detail: unknown }[] = [];
  let ids = 0;
  const engine = new SyncEngine({
    db,
    remote,
    local: new MemoryStorage(),
    session: new MemoryStorage(),
    isOnline: () => network.online,
    now: options.now,
    newId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, '0')}`,
    emit: (name, detail) => events.push({ name, detail }),
    logger,
  });
  return { engine, db, remote, network, events, logger };
}

/** Records a sale on the till the way checkout does: locally, pending, queued. */
async function recordSale(t: ReturnType<typeof till>, id: string, fields: Record<string, unknown> = {}) {
  await t.engine.saveLocal('transactions', 'insert', { id, shop_id: SHOP, type: 'sale', receipt_number: `RCP-261215-${id.slice(0, 4)}`, total_amount: 10, created_at: T0, ...fields });
}

afterEach(async () => {
  for (const db of opened.splice(0)) {
    db.close();
    await db.delete();
  }
});

describe('the queue', () => {
  test('two offline stock sales of one item become one delta; the server count minus 3 wins', async () => {
    const t = till();
    t.remote.seed('inventory', [{ id: 'item-1', shop_id: SHOP, stock_level: 10 }]);
    await t.db.inventory.put({ id: 'item-1', shop_id: SHOP, stock_level: 4, _syncStatus: 'synced' });
    t.network.online = false;
    await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -1, shop_id: SHOP });
    await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -2, shop_id: SHOP });
    const queued = await t.db.syncQueue.toArray();
    expect(queued).toHaveLength(1);
    expect(queued[0]!.payload.stock_delta).toBe(-3);

    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory')[0]!.stock_level).toBe(7);
    expect((await t.db.inventory.get('item-1'))?.stock_level).toBe(7);
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('a sale made while its stock delta is being sent is applied once, not twice', async () => {
    const t = till();
    t.remote.seed('inventory', [{ id: 'item-1', shop_id: SHOP, stock_level: 10 }]);
    await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -1, shop_id: SHOP });
    t.remote.latencyMs = 30;
    const push = t.engine.pushSyncQueue(SHOP);
    await expect.poll(() => t.remote.calls.some((call) => call.op === 'rpc'), { interval: 1 }).toBe(true);
    await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -2, shop_id: SHOP });
    await push;
    expect((await t.db.syncQueue.toArray()).map((item) => item.payload.stock_delta)).toEqual([-2]);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory')[0]!.stock_level).toBe(7);
  });

  test.each([
    { why: 'resent as it was', soldMeanwhile: 0, expected: 9 },
    { why: 'resent alone, then the sale made meanwhile', soldMeanwhile: -2, expected: 7 },
  ])('a stock delta applied but never answered is $why: counted once', async ({ soldMeanwhile, expected }) => {
    const t = till();
    t.remote.seed('inventory', [{ id: 'item-1', shop_id: SHOP, stock_level: 10 }]);
    t.remote.seed('stock_batches', [{ id: 'batch-1', shop_id: SHOP, qty_remaining: 10 }]);
    await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -1, shop_id: SHOP });
    await t.engine.enqueueSync('stockBatches', 'update', 'batch-1', { qty_delta: -1 });
    t.remote.lostReplies = 2;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory')[0]!.stock_level).toBe(9);
    expect(await t.db.syncQueue.count()).toBe(2);

    if (soldMeanwhile) {
      await t.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: soldMeanwhile, shop_id: SHOP });
      await t.engine.enqueueSync('stockBatches', 'update', 'batch-1', { qty_delta: soldMeanwhile });
    }
    await t.engine.pushSyncQueue(SHOP);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory')[0]!.stock_level).toBe(expected);
    expect(t.remote.rows('stock_batches')[0]!.qty_remaining).toBe(expected);
    expect((await t.db.inventory.get('item-1'))?.stock_level ?? expected).toBe(expected);
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('two tabs pushing the same queued stock and batch deltas at once apply each once', async () => {
    const first = till();
    const second = till(first.remote, { sameStoreAs: first.db });
    first.remote.seed('inventory', [{ id: 'item-1', shop_id: SHOP, stock_level: 10 }]);
    first.remote.seed('stock_batches', [{ id: 'batch-1', shop_id: SHOP, qty_remaining: 10 }]);
    await first.engine.enqueueSync('inventory', 'update', 'item-1', { stock_delta: -2, shop_id: SHOP });
    await first.engine.enqueueSync('stockBatches', 'update', 'batch-1', { qty_delta: -2 });
    first.remote.latencyMs = 20;
    await Promise.all([first.engine.pushSyncQueue(SHOP), second.engine.pushSyncQueue(SHOP)]);
    await first.engine.pushSyncQueue(SHOP);
    expect(first.remote.rows('inventory')[0]!.stock_level).toBe(8);
    expect(first.remote.rows('stock_batches')[0]!.qty_remaining).toBe(8);
    expect(await first.db.syncQueue.count()).toBe(0);
  });

  test('an insert followed by an update stays two items, sent in order', async () => {
    const t = till();
    await t.engine.saveLocal('customers', 'insert', { id: 'c1', shop_id: SHOP, name: 'Ann', updated_at: T0 });
    await t.engine.saveLocal('customers', 'update', { id: 'c1', shop_id: SHOP, name: 'Ann Lee', updated_at: T0 }, { name: 'Ann Lee', updated_at: T0 });
    expect((await t.db.syncQueue.orderBy('createdAt').toArray()).map((i) => i.operation)).toEqual(['insert', 'update']);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('customers')).toMatchObject([{ id: 'c1', name: 'Ann Lee' }]);
    expect(await t.db.customers.get('c1')).toMatchObject({ _syncStatus: 'synced', _localOnly: false });
  });
});

describe('pushing sales', () => {
  test('a sale recorded offline reaches the server exactly once, however often it is sent', async () => {
    const t = till();
    t.network.online = false;
    await recordSale(t, 'aaaa0000-0000-4000-8000-000000000001');
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('transactions')).toHaveLength(0);

    t.network.online = true;
    // The back-online sync and the pending flush both fire; a forced push runs too.
    await Promise.all([t.engine.pushSyncQueue(SHOP), t.engine.forcePushPendingTransactions(SHOP), t.engine.pushSyncQueue(SHOP)]);
    // A late duplicate of the same insert turns into an update.
    await t.engine.enqueueSync('transactions', 'insert', 'aaaa0000-0000-4000-8000-000000000001', { id: 'aaaa0000-0000-4000-8000-000000000001', shop_id: SHOP, total_amount: 10 });
    await t.engine.pushSyncQueue(SHOP);

    expect(t.remote.rows('transactions')).toHaveLength(1);
    expect(await t.db.transactions.get('aaaa0000-0000-4000-8000-000000000001')).toMatchObject({ _syncStatus: 'synced', _localOnly: false });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('a sale whose repair is missing on the server is stored without the link', async () => {
    const t = till();
    await recordSale(t, 'bbbb0000-0000-4000-8000-000000000001', { repair_id: 'no-such-repair', staff_id: 'st-1' });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('transactions')).toMatchObject([{ id: 'bbbb0000-0000-4000-8000-000000000001', repair_id: null, staff_id: 'st-1' }]);
  });

  test('a push to a database lacking a column drops that column; a payload of unknown columns only is dropped', async () => {
    const t = till();
    t.remote.columns.set('customers', new Set(['id', 'shop_id', 'name', 'created_at', 'updated_at']));
    await t.engine.saveLocal('customers', 'insert', { id: 'c1', shop_id: SHOP, name: 'Ann', loyalty_tier: 'gold' });
    await t.engine.enqueueSync('customers', 'update', 'c2', { loyalty_tier: 'gold', favourite_colour: 'red' });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('customers')).toMatchObject([{ id: 'c1', name: 'Ann' }]);
    expect(t.remote.rows('customers')[0]).not.toHaveProperty('loyalty_tier');
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('a failing push keeps the item with its attempts and error', async () => {
    const t = till();
    await recordSale(t, 'cccc0000-0000-4000-8000-000000000001');
    t.remote.offline = 'Failed to fetch';
    await t.engine.pushSyncQueue(SHOP);
    await t.engine.pushSyncQueue(SHOP);
    expect(await t.db.syncQueue.toArray()).toMatchObject([{ attempts: 2, error: 'Failed to fetch' }]);
    t.remote.offline = null;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('transactions')).toHaveLength(1);
  });

  test('an update another device overtook by 5 seconds is discarded; the record shows the server version', async () => {
    const t = till();
    t.remote.seed('customers', [{ id: 'c1', shop_id: SHOP, name: 'From the other till', updated_at: at(5000) }]);
    await t.engine.saveLocal('customers', 'update', { id: 'c1', shop_id: SHOP, name: 'Mine', updated_at: T0 });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('customers')[0]!.name).toBe('From the other till');
    expect(await t.db.customers.get('c1')).toMatchObject({ name: 'From the other till', _syncStatus: 'synced' });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('link rows are upserted on their pair and deleted by it', async () => {
    const t = till();
    const rows = [{ id: 'l1', shop_id: SHOP, inventory_id: 'i1', pos_service_id: 'p1' }];
    await t.engine.enqueueSync('inventoryPosServices', 'insert', 'i1', { rows });
    await t.engine.enqueueSync('inventoryPosServices', 'insert', 'i1', { rows: [{ ...rows[0], id: 'l2' }] });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory_pos_services')).toHaveLength(1);
    await t.engine.enqueueSync('inventoryPosServices', 'delete', 'x', { inventory_id: 'i1', pos_service_id: 'p1' });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory_pos_services')).toHaveLength(0);
  });
});

describe('a repair paid while it is being sent', () => {
  const booking = { device_make: 'Apple', device_model: 'iPhone 12', status: 'intake', quoted_price: 120, amount_paid: 0 };

  test('a save sent while the booking is still on its way cannot be overwritten by the booking', async () => {
    const t = till();
    // The booking's insert is slow; the deposit's save would overtake it.
    t.remote.delaysMs = [40];
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, booking);
    await t.engine.repairStorage.saveRepair(SHOP, repair.id, { amount_paid: 40 });
    await expect.poll(async () => t.remote.inFlight === 0 && (await t.db.repairs.get(repair.id))?._syncStatus === 'synced', { interval: 5 }).toBe(true);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repairs')).toMatchObject([{ id: repair.id, amount_paid: 40 }]);
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('a change made while the queued booking is pushed is kept on the device and sent next', async () => {
    const t = till();
    t.network.online = false;
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, booking);
    t.network.online = true;
    t.remote.latencyMs = 20;
    const push = t.engine.pushSyncQueue(SHOP);
    await expect.poll(() => t.remote.calls.some((call) => call.op === 'insert'), { interval: 1 }).toBe(true);
    t.network.online = false;
    await t.engine.repairStorage.saveRepair(SHOP, repair.id, { amount_paid: 40 });
    await push;
    expect(await t.db.repairs.get(repair.id)).toMatchObject({ amount_paid: 40, _syncStatus: 'pending' });
    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repairs')).toMatchObject([{ id: repair.id, amount_paid: 40 }]);
    expect(await t.db.repairs.get(repair.id)).toMatchObject({ amount_paid: 40, _syncStatus: 'synced' });
  });
});

describe('pulling', () => {
  test.each([
    ['4 s newer: the pending local copy stays', 4000, 'Mine', 'pending'],
    ['6 s newer: the server row replaces it, still pending', 6000, 'Theirs', 'pending'],
  ])('%s', async (_case, newerBy, name, status) => {
    const t = till();
    await t.db.customers.put({ id: 'c1', shop_id: SHOP, name: 'Mine', _syncStatus: 'pending', _modifiedAt: T0, updated_at: T0 });
    t.remote.seed('customers', [{ id: 'c1', shop_id: SHOP, name: 'Theirs', updated_at: at(newerBy) }]);
    await t.engine.pullTables(SHOP, 'customers');
    expect(await t.db.customers.get('c1')).toMatchObject({ name, _syncStatus: status });
  });

  test('pages through rows that share one timestamp without losing any', async () => {
    const t = till();
    const rows = Array.from({ length: 1203 }, (_, i) => ({ id: `s${String(i).padStart(5, '0')}`, shop_id: SHOP, created_at: T0, updated_at: T0 }));
    t.remote.seed('staff', rows);
    await t.engine.pullTables(SHOP, 'staff');
    expect(await t.db.staff.count()).toBe(1203);
    const more = Array.from({ length: 600 }, (_, i) => ({ id: `c${String(i).padStart(5, '0')}`, shop_id: SHOP, created_at: T0, updated_at: T0 }));
    t.remote.seed('customers', more);
    await t.engine.pullTables(SHOP, 'customers', { pageLimit: 250 });
    expect(await t.db.customers.count()).toBe(600);
    expect((await t.db.syncMeta.get('customers'))?.lastPulledAt).toBe(T0);
  });

  test('a pull stopped by its page cap inside one timestamp goes on from there, not after it', async () => {
    const t = till();
    // A price change for the whole catalogue in one statement: every row has the same time.
    const rows = Array.from({ length: 6001 }, (_, i) => ({ id: `i${String(i).padStart(5, '0')}`, shop_id: SHOP, item_name: `Item ${i}`, updated_at: T0 }));
    t.remote.seed('inventory', [...rows, { id: 'later', shop_id: SHOP, item_name: 'Later', updated_at: at(1000) }]);
    await t.engine.pullTables(SHOP, 'inventory');
    const firstRun = await t.db.inventory.count();
    expect(firstRun).toBeLessThan(6002);
    expect((await t.db.syncMeta.get('inventory'))?.lastPulledId).toBe(`i${String(firstRun - 1).padStart(5, '0')}`);
    await t.engine.pullTables(SHOP, 'inventory');
    expect(await t.db.inventory.count()).toBe(6002);
    expect(await t.db.syncMeta.get('inventory')).toMatchObject({ lastPulledAt: at(1000) });
    expect((await t.db.syncMeta.get('inventory'))?.lastPulledId).toBeUndefined();
  });

  test('a repair deleted here and still on the server does not come back', async () => {
    const t = till();
    t.remote.seed('repairs', [
      { id: 'r1', shop_id: SHOP, status: 'booked', updated_at: T0 },
      { id: 'r2', shop_id: SHOP, status: 'booked', updated_at: T0 },
    ]);
    t.engine.addRepairTombstone('r1');
    expect(await t.engine.syncRepairsFromServer(SHOP)).toBe(2);
    expect((await t.db.repairs.toArray()).map((r) => r.id)).toEqual(['r2']);

    // A queued edit of the deleted repair deletes it on the server instead.
    await t.engine.enqueueSync('repairs', 'update', 'r1', { status: 'ready' });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repairs').map((r) => r.id)).toEqual(['r2']);
  });
});

describe('the seed', () => {
  test('never deletes a local sale; prunes synced records the server no longer has', async () => {
    const t = till();
    t.remote.seed('transactions', [{ id: 't-server', shop_id: SHOP, receipt_number: 'RCP-1' }]);
    t.remote.seed('customers', [{ id: 'c-kept', shop_id: SHOP, name: 'Kept' }]);
    const local: StoredRecord[] = [
      { id: 't-gone', shop_id: SHOP, _syncStatus: 'synced', _localOnly: false },
    ];
    await t.db.transactions.bulkPut(local);
    await t.db.customers.bulkPut([
      { id: 'c-gone', shop_id: SHOP, _syncStatus: 'synced', _localOnly: false },
      { id: 'c-pending', shop_id: SHOP, _syncStatus: 'pending', _localOnly: false },
    ]);
    await t.engine.seedFromSupabase(SHOP);
    expect((await t.db.transactions.toArray()).map((r) => r.id).sort()).toEqual(['t-gone', 't-server']);
    expect((await t.db.customers.toArray()).map((r) => r.id).sort()).toEqual(['c-kept', 'c-pending']);
  });

  test('runs in full once per browser session, incrementally after that', async () => {
    const t = till();
    await t.engine.seedFromSupabase(SHOP);
    await t.engine.seedFromSupabase(SHOP);
    expect(t.logger.lines.filter((l) => l.startsWith('[Seed] Running full seed'))).toHaveLength(1);
    expect(t.logger.lines.filter((l) => l.startsWith('[Seed] Skipping full seed'))).toHaveLength(1);
    await t.engine.seedFromSupabase(SHOP, { force: true });
    expect(t.logger.lines.filter((l) => l.startsWith('[Seed] Running full seed'))).toHaveLength(2);
  });
});

describe('recovery of sales missing on the server', () => {
  test('re-sends a missing sale and leaves one stored under another id alone', async () => {
    const t = till();
    t.remote.seed('transactions', [{ id: 'server-copy', shop_id: SHOP, receipt_number: 'RCP-261215-dddd', created_at: T0 }]);
    await t.db.transactions.bulkPut([
      { id: 'dddd-local', shop_id: SHOP, receipt_number: 'RCP-261215-dddd', created_at: T0, _syncStatus: 'pending', _localOnly: true },
      { id: 'eeee-lost', shop_id: SHOP, receipt_number: 'RCP-261215-eeee', created_at: T0, _syncStatus: 'synced', _localOnly: false },
      // Outside the range asked about, or of another shop: left alone.
      { id: 'older', shop_id: SHOP, receipt_number: 'RCP-261214-aaaa', created_at: at(-7200_000), _syncStatus: 'synced', _localOnly: false },
      { id: 'other-shop', shop_id: 'shop-2', receipt_number: 'RCP-261215-bbbb', created_at: T0, _syncStatus: 'synced', _localOnly: false },
    ]);
    expect(await t.engine.recoverMissingTransactions(SHOP, { from: at(-3600_000), to: at(3600_000) })).toBe(1);
    expect((await t.db.transactions.bulkGet(['older', 'other-shop'])).map((sale) => sale?._syncStatus)).toEqual(['synced', 'synced']);
    expect(await t.db.transactions.get('dddd-local')).toMatchObject({ _syncStatus: 'synced', _localOnly: false });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('transactions').map((r) => r.id).sort()).toEqual(['eeee-lost', 'server-copy']);
  });

  test('nothing is called missing when the server cannot be asked', async () => {
    const t = till();
    await t.db.transactions.put({ id: 'f1', shop_id: SHOP, created_at: T0, _syncStatus: 'synced' });
    t.remote.offline = 'Failed to fetch';
    expect(await t.engine.recoverMissingTransactions(SHOP)).toBe(0);
    expect(await t.db.syncQueue.count()).toBe(0);
  });
});

describe('the live feed', () => {
  test('stores sales of other tills and never overwrites a pending local one', async () => {
    const t = till();
    const other = till(t.remote);
    const stop = t.engine.startLiveSync(SHOP, null);
    await t.db.transactions.put({ id: 'mine', shop_id: SHOP, total_amount: 5, _syncStatus: 'pending', _localOnly: false });
    await other.engine.insertIdempotent('transactions', { id: 'theirs', shop_id: SHOP, total_amount: 9 }, true);
    await other.engine.insertIdempotent('transactions', { id: 'mine', shop_id: SHOP, total_amount: 1 }, true);
    await expect.poll(() => t.db.transactions.get('theirs')).toMatchObject({ total_amount: 9, _syncStatus: 'synced' });
    expect(await t.db.transactions.get('mine')).toMatchObject({ total_amount: 5, _syncStatus: 'pending' });
    stop();
  });
});

describe('the e-mail queue', () => {
  test('an e-mail that failed five times is no longer sent; a sent one stays with sent_at', async () => {
    const remote = new FakeRemote();
    const db = new LocalDb(`TilloraPOSDB-test-${++counter}`);
    opened.push(db);
    const attempts: string[] = [];
    const engine = new SyncEngine({
      db,
      remote,
      local: new MemoryStorage(),
      session: new MemoryStorage(),
      isOnline: () => true,
      logger: quiet,
      sendEmail: async (email) => {
        attempts.push(email.to);
        return email.to === 'ok@shop.test' ? { ok: true } : { ok: false, error: 'SMTP refused' };
      },
    });
    await engine.queueEmailForSend({ to: 'ok@shop.test', subject: 'Ready', html: '<p>Ready</p>' });
    await engine.queueEmailForSend({ to: 'bad@shop.test', subject: 'Ready', html: '<p>Ready</p>' });
    for (let i = 0; i < 7; i++) await engine.flushEmailQueue();
    expect(attempts.filter((to) => to === 'ok@shop.test')).toHaveLength(1);
    expect(attempts.filter((to) => to === 'bad@shop.test')).toHaveLength(5);
    const stored = await db.emailQueue.toArray();
    expect(stored.find((e) => e.to === 'ok@shop.test')?.sent_at).toBeTruthy();
    expect(stored.find((e) => e.to === 'bad@shop.test')).toMatchObject({ attempts: 5, error: 'SMTP refused', sent_at: null });
  });
});

describe('offline photos', () => {
  test('a repair photo is uploaded and recorded; a failed upload stays queued with its attempts', async () => {
    const t = till();
    const photo = { shop_id: SHOP, filename: 'front.png', blob: new Uint8Array([1, 2, 3]), storage_path: null, url: null, createdAt: T0, attempts: 0 };
    await t.db.pendingPhotos.bulkAdd([
      { ...photo, id: 'p1', repair_id: 'r1', bucket: 'repair-photos' },
      { ...photo, id: 'p2', repair_id: 'i1', bucket: 'inventory-photos', shop_id: 'another-shop' },
    ]);
    t.remote.offline = 'Failed to fetch';
    await t.engine.uploadPendingPhotos(SHOP);
    expect(await t.db.pendingPhotos.get('p1')).toMatchObject({ attempts: 1, error: 'Failed to fetch' });
    t.remote.offline = null;
    await t.engine.uploadPendingPhotos(SHOP);
    expect(await t.db.pendingPhotos.get('p1')).toBeUndefined();
    expect(t.remote.rows('repair_photos')).toMatchObject([{ shop_id: SHOP, repair_id: 'r1', filename: 'front.png' }]);
    expect(String(t.remote.rows('repair_photos')[0]!.url)).toMatch(/^https:\/\/files\.test\/repair-photos\/r1\/\d+-[a-z0-9]+\.png$/);
    // Another shop's photo waits for that shop.
    expect(await t.db.pendingPhotos.get('p2')).toBeDefined();
  });
});

test('till orders: the sales of the last 119 days of the shop, without the ones deleted here', async () => {
  const now = new Date(2026, 11, 15, 12, 0);
  const t = till(new FakeRemote(), { now: () => now });
  const day = (daysAgo: number) => new Date(2026, 11, 15 - daysAgo, 10, 0).toISOString();
  await t.db.transactions.bulkPut([
    { id: 'today', shop_id: SHOP, created_at: day(0), _syncStatus: 'synced' },
    { id: 'old', shop_id: SHOP, created_at: day(119), _syncStatus: 'synced' },
    { id: 'too-old', shop_id: SHOP, created_at: day(120), _syncStatus: 'synced' },
    { id: 'deleted', shop_id: SHOP, created_at: day(1), _syncStatus: 'synced' },
    { id: 'other-shop', shop_id: 'another-shop', created_at: day(0), _syncStatus: 'synced' },
  ]);
  t.engine.markTransactionDeleted(SHOP, 'deleted');
  expect((await t.engine.loadTillOrdersFromLocal(SHOP)).map((sale) => sale.id).sort()).toEqual(['old', 'today']);
  // Once the server no longer has the deleted sale, the deletion is forgotten.
  t.engine.keepDeletedTransactionsPresentOn(SHOP, new Set(['today']));
  expect(t.engine.isTransactionDeleted(SHOP, 'deleted')).toBe(false);
});

test('clearing for a new user keeps repair drafts and daily-sales caches', async () => {
  const t = till();
  await recordSale(t, 'gggg0000-0000-4000-8000-000000000001');
  await t.db.repairDrafts.put({ id: 'd1', shop_id: SHOP });
  await t.db.dailySales.put({ id: `${SHOP}_2026-12-15`, shop_id: SHOP });
  await t.engine.clearLocalStore();
  expect(await t.db.transactions.count()).toBe(0);
  expect(await t.db.syncQueue.count()).toBe(0);
  expect(await t.db.repairDrafts.count()).toBe(1);
  expect(await t.db.dailySales.count()).toBe(1);
});

test('the serial runner never overlaps tasks and survives a failing one', async () => {
  const t = till();
  const order: string[] = [];
  const slow = (name: string, ms: number) => async () => {
    order.push(`${name} start`);
    await new Promise((r) => setTimeout(r, ms));
    order.push(`${name} end`);
  };
  await Promise.all([
    t.engine.runSerial('a', slow('a', 20)),
    t.engine.runSerial('b', async () => {
      throw new Error('boom');
    }),
    t.engine.runSerial('c', slow('c', 1)),
  ]);
  expect(order).toEqual(['a start', 'a end', 'c start', 'c end']);
});
