import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { LocalDb } from '../../core/data/local-db';
import { SyncEngine, type KeyValueStore } from '../../core/data/sync-engine';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { REPAIR_COLUMNS, type Repair } from '../logic/repair-record';
import { DraftStore } from './drafts';
import { applyIncomingRepair, changeRepairStatus, findRepairsByTicket, forgetRewrites, quickMarkRepair, rewriteCanonicalRepairs, type RepairsDeps } from './repair-store';

const SHOP = '22222222-2222-4222-8222-222222222222';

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

const opened: LocalDb[] = [];
let counter = 0;

/** A till of the repair shop: its own store over fake IndexedDB, a backend, a network switch. */
function till(remote = new FakeRemote(), clock?: () => Date) {
  const db = new LocalDb(`TilloraPOSDB-repairs-${++counter}`);
  opened.push(db);
  const network = { online: true };
  const logs: string[] = [];
  const keep = (...args: unknown[]) => void logs.push(args.map(String).join(' '));
  const engine = new SyncEngine({ db, remote, local: new MemoryStorage(), session: new MemoryStorage(), isOnline: () => network.online, now: clock, logger: { log: keep, warn: keep, error: keep } });
  const deps: RepairsDeps = { engine };
  return { engine, db, remote, network, deps, logs };
}

const phone = { customer_first_name: 'Ada', customer_last_name: 'Lovelace', device_make: 'Apple', device_model: 'iPhone 13', status: 'intake', pin: '2468', lock_type: 'pin' };

afterEach(async () => {
  forgetRewrites();
  for (const db of opened.splice(0)) {
    db.close();
    await db.delete();
  }
});

describe('repair storage', { timeout: 30_000 }, () => {
  test('a repair booked offline is there at once with its ticket and reaches the backend once when the network returns', async () => {
    const t = till();
    t.network.online = false;
    const { repair, cloudSynced } = await t.engine.repairStorage.createRepair(SHOP, phone);
    expect(cloudSynced).toBe(false);
    expect(repair.ticket_number).toMatch(/^TKT-\d{6}-[0-9a-f]{4}$/);
    expect(await t.db.repairs.get(repair.id)).toMatchObject({ _syncStatus: 'pending', _localOnly: true });

    t.network.online = true;
    // The background insert of a second save and the queued insert race: the later one meets the existing id.
    await Promise.all([t.engine.repairStorage.backendInsert(repair), t.engine.pushSyncQueue(SHOP)]);
    expect(t.remote.rows('repairs')).toHaveLength(1);
    expect(await t.db.repairs.get(repair.id)).toMatchObject({ _syncStatus: 'synced', _localOnly: false });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('online, a new repair waits for the backend when asked and sends only the repair\'s own columns', async () => {
    const t = till();
    const { repair, cloudSynced } = await t.engine.repairStorage.createRepair(SHOP, { ...phone, balance_due: 30, repair_contacts: [{ value: 'x' }] }, undefined, { awaitCloud: true });
    expect(cloudSynced).toBe(true);
    const row = t.remote.rows('repairs')[0]!;
    expect(row.id).toBe(repair.id);
    expect(Object.keys(row).filter((key) => !(REPAIR_COLUMNS as readonly string[]).includes(key))).toEqual([]);
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test.each([
    ['an update', async (t: ReturnType<typeof till>, id: string) => t.engine.repairStorage.saveRepair(SHOP, id, { lock_pattern: '1-5-9', lock_type: 'pattern' }, { awaitCloud: true })],
    ['a push of the queue', async (t: ReturnType<typeof till>, id: string) => {
      await t.engine.repairStorage.saveRepair(SHOP, id, { lock_pattern: '1-5-9', lock_type: 'pattern' });
      await t.engine.pushSyncQueue(SHOP);
      return { cloudSynced: true };
    }],
  ])('a backend without the lock_pattern column still takes %s, without that column', async (_why, save) => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true });
    t.remote.columns.set('repairs', new Set((REPAIR_COLUMNS as readonly string[]).filter((c) => c !== 'lock_pattern')));
    t.network.online = false;
    await t.engine.repairStorage.saveRepair(SHOP, repair.id, { status: 'diagnosing' });
    t.network.online = true;
    const result = await save(t, repair.id);
    expect(result.cloudSynced).toBe(true);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repairs')[0]).toMatchObject({ lock_type: 'pattern', status: 'diagnosing' });
    expect(t.remote.rows('repairs')[0]!.lock_pattern).toBeUndefined();
    expect(await t.db.repairs.get(repair.id)).toMatchObject({ lock_pattern: '1-5-9', _syncStatus: 'synced' });
  });

  test('a background save does not mark synced a repair changed again meanwhile', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true });
    t.remote.latencyMs = 20;
    await t.engine.repairStorage.saveRepair(SHOP, repair.id, { colour: 'Black' });
    await t.engine.repairStorage.saveRepair(SHOP, repair.id, { colour: 'White' }, { awaitCloud: false });
    await expect.poll(async () => (await t.db.repairs.get(repair.id))?._syncStatus, { timeout: 15_000 }).toBe('synced');
    t.remote.latencyMs = 0;
    expect(t.remote.rows('repairs')[0]!.colour).toBe('White');
  });

  test('a deleted repair does not come back through a pull or a change notice already on its way', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true });
    const row = { ...t.remote.rows('repairs')[0]! };
    await t.engine.repairStorage.deleteRepair(SHOP, repair.id);
    await expect.poll(() => t.remote.rows('repairs').length, { timeout: 15_000 }).toBe(0);
    expect(await applyIncomingRepair(row, t.deps)).toBe(false);
    t.remote.seed('repairs', [row]);
    await t.engine.syncRepairsFromServer(SHOP);
    expect(await t.db.repairs.get(repair.id)).toBeUndefined();
  });

  test('a delete the backend cannot take now is queued and sent later', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true });
    t.remote.offline = 'Failed to fetch';
    await t.engine.repairStorage.deleteRepair(SHOP, repair.id);
    await expect.poll(() => t.db.syncQueue.where('operation').equals('delete').count(), { timeout: 15_000 }).toBe(1);
    t.remote.offline = null;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repairs')).toHaveLength(0);
  });

  test('the forced push sends every pending repair and reports each distinct error once', async () => {
    const t = till();
    t.network.online = false;
    const first = await t.engine.repairStorage.createRepair(SHOP, phone);
    await t.engine.repairStorage.createRepair(SHOP, { ...phone, customer_first_name: 'Alan' });
    expect(await t.engine.repairStorage.countPendingRepairs(SHOP)).toBe(2);
    t.network.online = true;
    t.remote.offline = 'Failed to fetch';
    expect(await t.engine.repairStorage.forcePushRepairs(SHOP)).toEqual({ synced: 0, errors: ['Failed to fetch'] });
    await t.engine.pushSyncQueue(SHOP);
    expect(await t.engine.repairStorage.pendingRepairErrors(SHOP)).toEqual(['Failed to fetch']);
    t.remote.offline = null;
    expect(await t.engine.repairStorage.forcePushRepairs(SHOP)).toEqual({ synced: 2, errors: [] });
    expect(await t.engine.repairStorage.countPendingRepairs(SHOP)).toBe(0);
    expect(t.remote.rows('repairs').map((r) => r.id)).toContain(first.repair.id);
  });

  test('the passcode never appears in what the synchroniser logs', async () => {
    const t = till();
    t.remote.offline = 'Failed to fetch';
    await t.engine.repairStorage.createRepair(SHOP, { ...phone, pin: '97531', lock_pattern: '7-5-3-1' });
    await t.engine.pushSyncQueue(SHOP);
    await t.engine.repairStorage.forcePushRepairs(SHOP);
    expect(t.logs.join('\n')).not.toMatch(/97531|7-5-3-1/);
  });
});

describe('status changes and quick actions', { timeout: 30_000 }, () => {
  test('a repair marked collected from any path carries its collection time and warranty', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, { ...phone, warranty_period_days: null }, undefined, { awaitCloud: true });
    const staff = { shopId: SHOP, staffId: 'st1', staffName: 'Maya', settings: {} };
    const viaView = await changeRepairStatus(repair as unknown as Repair, 'collected', staff, {}, t.deps);
    expect(viaView).toMatchObject({ status: 'collected', collected_by_staff_name: 'Maya', _syncStatus: 'pending' });
    expect(Date.parse(viaView.warranty_expiry!) - Date.parse(viaView.collected_at!)).toBe(90 * 86_400_000);

    const second = (await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true })).repair as unknown as Repair;
    const viaList = await quickMarkRepair(second, 'collected', staff, t.deps);
    expect(viaList.ok).toBe(true);
    const server = t.remote.rows('repairs').find((r) => r.id === second.id)!;
    expect(server.collected_at).toBeTruthy();
    expect(server.warranty_expiry).toBeTruthy();
  });

  test('a list quick action offline is refused and changes nothing', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(SHOP, phone, undefined, { awaitCloud: true });
    t.network.online = false;
    const result = await quickMarkRepair(repair as unknown as Repair, 'ready', { shopId: SHOP, staffId: 's', staffName: 'Sam' }, t.deps);
    expect(result.ok).toBe(false);
    expect((await t.db.repairs.get(repair.id))?.status).toBe('intake');
  });
});

describe('tickets', { timeout: 30_000 }, () => {
  test('two repairs with one ticket number are both found; an old-style number is rewritten and still finds its repair', async () => {
    const t = till();
    await t.db.repairs.bulkPut([
      { id: '9f2c0000-0000-4000-8000-000000000001', shop_id: SHOP, ticket_number: 'TKT-261215-9f2c', created_at: '2026-12-15T09:00:00.000Z', _syncStatus: 'synced' },
      { id: '9f2c0000-0000-4000-8000-000000000002', shop_id: SHOP, ticket_number: 'TKT-261215-9f2c', created_at: '2026-12-15T09:05:00.000Z', _syncStatus: 'synced' },
      { id: '1a2b0000-0000-4000-8000-000000000003', shop_id: SHOP, ticket_number: 'TKT-20250314-ABCD', device_make: 'iphone 13', device_model: '', created_at: '2025-03-14T09:00:00.000Z', _syncStatus: 'synced' },
    ]);
    expect(await findRepairsByTicket(SHOP, 'TKT-261215-9f2c', [], t.deps)).toHaveLength(2);

    expect(await rewriteCanonicalRepairs(SHOP, undefined, t.deps, async () => {})).toBe(1);
    const rewritten = await t.db.repairs.get('1a2b0000-0000-4000-8000-000000000003');
    expect(rewritten).toMatchObject({ ticket_number: 'TKT-250314-1a2b', device_make: 'Apple', device_model: 'iPhone 13', _syncStatus: 'pending' });
    expect((await findRepairsByTicket(SHOP, 'TKT-20250314-ABCD', [], t.deps)).map((r) => r.id)).toEqual(['1a2b0000-0000-4000-8000-000000000003']);
  });

  test('a new repair never takes a ticket number another repair on the device already has', async () => {
    // Ids in the order they are asked for: repair, its queue item, repair (taken number), repair, queue item.
    const ids = ['9f2c0000-0000-4000-8000-00000000000a', 'q1', '9f2c0000-0000-4000-8000-00000000000b', '5e5e0000-0000-4000-8000-00000000000c', 'q2'];
    const remote = new FakeRemote();
    const db = new LocalDb(`TilloraPOSDB-repairs-${++counter}`);
    opened.push(db);
    const engine = new SyncEngine({ db, remote, local: new MemoryStorage(), session: new MemoryStorage(), isOnline: () => false, newId: () => ids.shift()!, logger: { log() {}, warn() {}, error() {} } });
    const first = await engine.repairStorage.createRepair(SHOP, phone);
    const second = await engine.repairStorage.createRepair(SHOP, phone);
    expect(first.repair.ticket_number).not.toBe(second.repair.ticket_number);
    expect(second.repair.id).toBe('5e5e0000-0000-4000-8000-00000000000c');
  });
});

describe('drafts', { timeout: 30_000 }, () => {
  const author = { userId: 'u1', userName: 'Maya', staffId: null, staffName: null };

  test('a draft the backend refuses stays pending and is sent by the next push', async () => {
    const t = till();
    const drafts = new DraftStore(t.deps);
    t.remote.offline = 'Service unavailable';
    await drafts.saveDraft(SHOP, author, 'd1', { colour: 'Black' });
    expect(await t.db.repairDrafts.get('d1')).toMatchObject({ _syncStatus: 'pending' });
    t.remote.offline = null;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('repair_drafts')).toMatchObject([{ id: 'd1', draft_data: { colour: 'Black' } }]);
    expect(await t.db.repairDrafts.get('d1')).toMatchObject({ _syncStatus: 'synced' });
  });

  test('a draft resumes on another device, and goes everywhere once its repair is saved', async () => {
    const remote = new FakeRemote();
    const front = till(remote);
    const back = till(remote);
    await new DraftStore(front.deps).saveDraft(SHOP, author, 'd2', { customer_first_name: 'Ada', device_make: 'Apple' });
    const seen = await new DraftStore(back.deps).loadDrafts(SHOP, []);
    expect(seen.map((d) => d.id)).toEqual(['d2']);
    await new DraftStore(back.deps).finalizeDraft(SHOP, 'd2');
    expect(remote.rows('repair_drafts')).toHaveLength(0);
    expect(await new DraftStore(front.deps).loadDrafts(SHOP, [])).toEqual([]);
  });

  test('autosave keeps only the newest of quick saves', async () => {
    const t = till();
    const drafts = new DraftStore(t.deps);
    void drafts.autoSave(SHOP, author, 'd3', { colour: 'Red' });
    const last = drafts.autoSave(SHOP, author, 'd3', { colour: 'Blue' });
    await last;
    expect(t.remote.rows('repair_drafts')).toMatchObject([{ draft_data: { colour: 'Blue' } }]);
    expect(t.remote.calls.filter((c) => c.op === 'upsert')).toHaveLength(1);
  });
});
