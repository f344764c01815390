import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { migrateCategoriesLocally } from './category-migration-local';
import { LocalDb } from './local-db';

let db: LocalDb;
beforeEach(() => {
  db = new LocalDb(`category-migration-${Math.random()}`);
});
afterEach(async () => {
  db.close();
  await db.delete();
});

test("the shop's local records are cleaned without touching their sync state or the queue", async () => {
  await db.shopSettings.put({ id: 'set1', shop_id: 's1', inventory_categories: ['accessory', 'Part'], _syncStatus: 'synced', _localOnly: false, _modifiedAt: 'm' });
  await db.inventory.bulkPut([
    { id: 'i1', shop_id: 's1', category: 'ACCESSORY', _syncStatus: 'pending', _localOnly: true, _modifiedAt: 'm' },
    { id: 'i2', shop_id: 's2', category: 'accessory', _syncStatus: 'synced', _localOnly: false, _modifiedAt: 'm' },
  ]);
  await db.posServices.put({ id: 'p1', shop_id: 's1', parent_id: null, name: 'accessories', _syncStatus: 'synced', _localOnly: false, _modifiedAt: 'm' });
  await db.transactions.put({ id: 't1', shop_id: 's1', items: [{ category: 'accessory' }], _syncStatus: 'synced', _localOnly: false, _modifiedAt: 'm' });
  await db.repairs.put({ id: 'r1', shop_id: 's1', repair_items: [{ category: 'Accessories' }], _syncStatus: 'synced', _localOnly: false, _modifiedAt: 'm' });

  await migrateCategoriesLocally(db, 's1');

  expect(await db.shopSettings.get('set1')).toMatchObject({ inventory_categories: ['Accessories', 'Part'], _syncStatus: 'synced' });
  expect(await db.inventory.get('i1')).toMatchObject({ category: 'Accessories', _syncStatus: 'pending' });
  expect((await db.inventory.get('i2'))?.category).toBe('accessory');
  expect((await db.posServices.get('p1'))?.name).toBe('Accessories');
  expect((await db.transactions.get('t1'))?.items).toEqual([{ category: 'Accessories' }]);
  expect(await db.syncQueue.count()).toBe(0);
});
