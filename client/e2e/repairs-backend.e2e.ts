import 'fake-indexeddb/auto';
import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { DraftStore } from '../repairs/data/drafts';
import { followShopRepairs } from '../repairs/data/live-repairs';
import { addRepairPhotos, listRepairPhotos } from '../repairs/data/photos';
import type { Repair } from '../repairs/logic/repair-record';
import { solidPng } from './support/images';
import { connectDb, openTill, seedShop, seedUser, type TestShop, type TestUser, type Till } from './support/shop-fixture';

let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
const tills: Till[] = [];

function till(): Till {
  const t = openTill(owner);
  tills.push(t);
  return t;
}

const phone = { customer_first_name: 'Ada', customer_last_name: 'Lovelace', mobile: '07700 900123', device_make: 'Apple', device_model: 'iPhone 13', status: 'intake', lock_type: 'pattern', lock_pattern: '1-5-9' };

async function repairsOnServer(): Promise<Record<string, unknown>[]> {
  return (await db.query('select * from pos.repairs where shop_id = $1', [shop.id])).rows;
}

/** Waits for a condition of the outside world (a change feed, a background write), never for a fixed time. */
async function until(check: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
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

describe('repairs against the real backend', { timeout: 90_000 }, () => {
  test('a repair booked offline on one till appears once on the server and live on a second till', async () => {
    const front = till();
    const back = till();
    await back.signedIn;
    const seen: Repair[] = [];
    // The feed's channel joins in the background: a probe repair written on the server shows when it is up.
    const stop = followShopRepairs(shop.id, 0, { onRepair: (r) => seen.push(r), onRepairDeleted: () => {}, onDraftsChanged: () => {} }, { engine: back.engine });
    try {
      await until(async () => {
        await db.query("insert into pos.repairs (shop_id, ticket_number, device_make, device_model) values ($1, 'TKT-000000-prob', 'Probe', 'Probe')", [shop.id]);
        await new Promise((resolve) => setTimeout(resolve, 300));
        return seen.length > 0;
      });
      front.network.online = false;
      const { repair, cloudSynced } = await front.engine.repairStorage.createRepair(shop.id, phone);
      expect(cloudSynced).toBe(false);
      expect((await repairsOnServer()).filter((r) => r.id === repair.id)).toHaveLength(0);

      front.network.online = true;
      await Promise.all([front.engine.repairStorage.forcePushRepairs(shop.id), front.engine.pushSyncQueue(shop.id)]);
      await front.engine.pushSyncQueue(shop.id);
      const rows = (await repairsOnServer()).filter((r) => r.id === repair.id);
      expect(rows).toHaveLength(1);
      expect(rows[0]).toMatchObject({ ticket_number: repair.ticket_number, lock_pattern: '1-5-9' });
      await until(async () => (await back.db.repairs.get(repair.id))?._syncStatus === 'synced');
      expect(seen.some((r) => r.id === repair.id)).toBe(true);
    } finally {
      stop();
    }
  });

  test('a draft started on one device resumes on another and is gone everywhere once its repair is saved', async () => {
    const counter = till();
    const workshop = till();
    const author = { userId: owner.id, userName: 'Maya', staffId: null, staffName: null };
    const draftId = crypto.randomUUID();
    await new DraftStore({ engine: counter.engine }).saveDraft(shop.id, author, draftId, { customer_first_name: 'Grace', device_make: 'Google', colour: 'Black' });
    const drafts = await new DraftStore({ engine: workshop.engine }).loadDrafts(shop.id, []);
    expect(drafts.find((d) => d.id === draftId)?.draft_data).toMatchObject({ customer_first_name: 'Grace', colour: 'Black' });

    await workshop.engine.repairStorage.createRepair(shop.id, { ...phone, customer_first_name: 'Grace', device_make: 'Google', device_model: 'Pixel 8' }, draftId, { awaitCloud: true });
    await new DraftStore({ engine: workshop.engine }).finalizeDraft(shop.id, draftId);
    expect((await db.query('select id from pos.repair_drafts where id = $1', [draftId])).rows).toHaveLength(0);
    expect((await new DraftStore({ engine: counter.engine }).loadDrafts(shop.id, [])).map((d) => d.id)).not.toContain(draftId);
  });

  test('photos upload online and wait on the device offline until the next upload round', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(shop.id, phone, undefined, { awaitCloud: true });
    const photo = (name: string, colour: [number, number, number]) => ({ name, type: 'image/png', blob: new Blob([new Uint8Array(solidPng(32, 24, colour))], { type: 'image/png' }) });

    const online = await addRepairPhotos(shop.id, repair.id, [photo('front.png', [200, 30, 30])], { engine: t.engine });
    expect(online).toMatchObject({ uploaded: 1, queued: 0, errors: [] });

    t.network.online = false;
    const offline = await addRepairPhotos(shop.id, repair.id, [photo('back.png', [30, 30, 200])], { engine: t.engine });
    expect(offline).toMatchObject({ uploaded: 0, queued: 1 });
    expect((await listRepairPhotos(shop.id, repair.id, { engine: t.engine })).map((p) => p.pending)).toEqual([true]);

    t.network.online = true;
    await t.engine.uploadPendingPhotos(shop.id);
    const rows = (await db.query('select storage_path, url from pos.repair_photos where repair_id = $1 order by created_at', [repair.id])).rows;
    expect(rows).toHaveLength(2);
    expect(rows.every((r) => String(r.storage_path).startsWith(`${repair.id}/`) && String(r.storage_path).endsWith('.png'))).toBe(true);
    const served = await fetch(String(rows[1]!.url));
    expect(served.status).toBe(200);
    expect(Buffer.from(await served.arrayBuffer()).subarray(1, 4).toString()).toBe('PNG');
    expect(await t.db.pendingPhotos.count()).toBe(0);
  });

  test('a column the server does not have is stripped and the save still lands', async () => {
    const t = till();
    const { repair } = await t.engine.repairStorage.createRepair(shop.id, phone, undefined, { awaitCloud: true });
    await db.query('alter table pos.repairs rename column lock_pattern to lock_pattern_renamed');
    try {
      const result = await t.engine.repairStorage.saveRepair(shop.id, repair.id, { status: 'diagnosing', lock_pattern: '3-5-7' }, { awaitCloud: true });
      expect(result).toEqual({ cloudSynced: true });
      const row = (await db.query('select status, lock_pattern_renamed from pos.repairs where id = $1', [repair.id])).rows[0];
      expect(row).toMatchObject({ status: 'diagnosing', lock_pattern_renamed: '1-5-9' });
      expect(await t.db.repairs.get(repair.id)).toMatchObject({ lock_pattern: '3-5-7', _syncStatus: 'synced' });
    } finally {
      await db.query('alter table pos.repairs rename column lock_pattern_renamed to lock_pattern');
    }
  });
});
