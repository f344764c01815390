import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { formValuesOf } from '../logic/item-form';
import type { InventoryItem } from '../logic/stock-records';
import { importInventoryCsv } from './inventory-import';
import { addInventoryItem, deleteInventoryItem, saveNewInventoryItem, updateInventoryItem } from './inventory-items';
import { MANAGER, SHOP, stockTill, type StockTill } from './stock-till.fake';

const tills: StockTill[] = [];
function open() {
  const t = stockTill();
  tills.push(t);
  return t;
}
afterEach(async () => {
  await Promise.all(tills.splice(0).map((t) => t.close()));
});

const serverItem = (t: StockTill, id: string) => t.remote.rows('inventory').find((r) => r.id === id);

describe('saving a new item', () => {
  const record = { shop_id: SHOP, item_name: 'Glass', barcode: 'G1', category: 'Accessories', stock_level: 3 } as Omit<InventoryItem, 'id'>;

  test('online it is the backend row, kept here as synced', async () => {
    const t = open();
    const saved = await saveNewInventoryItem(record, t.deps);
    expect(saved).toMatchObject({ ok: true, queuedOffline: false });
    const id = saved.ok ? saved.item.id : '';
    expect(serverItem(t, id)).toMatchObject({ item_name: 'Glass', stock_level: 3 });
    expect(await t.db.inventory.get(id)).toMatchObject({ _syncStatus: 'synced' });
  });

  test('offline it is kept here under the same id and reaches the backend once', async () => {
    const t = open();
    t.network.online = false;
    const saved = await saveNewInventoryItem(record, t.deps);
    expect(saved).toMatchObject({ ok: true, queuedOffline: true });
    const id = saved.ok ? saved.item.id : '';
    expect(await t.db.inventory.get(id)).toMatchObject({ _syncStatus: 'pending', _localOnly: true });
    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory').filter((r) => r.item_name === 'Glass')).toHaveLength(1);
  });

  test('a backend refusal is the caller’s to show, and nothing is kept', async () => {
    const t = open();
    t.remote.columns.set('inventory', new Set(['id']));
    t.remote.offline = 'new row violates check constraint "inventory_category_check"';
    const saved = await saveNewInventoryItem(record, t.deps);
    expect(saved).toMatchObject({ ok: false, error: { message: 'new row violates check constraint "inventory_category_check"' } });
    expect(await t.db.inventory.count()).toBe(0);
  });
});

test('adding from the page makes the opening batch, links the folder and audits the creation', async () => {
  const t = open();
  const result = await addInventoryItem({ ...formValuesOf(null), item_name: 'Cable', category: 'accessory', condition: 'New', stock_level: '4', cost_price: '1.10' }, { shopId: SHOP, staff: MANAGER, folderIds: ['folder-1'] }, t.deps);
  expect(result).toMatchObject({ ok: true, message: 'Item added to inventory.' });
  const id = result.ok ? result.item.id : '';
  await t.engine.pushSyncQueue(SHOP);
  await t.settle();
  expect(serverItem(t, id)).toMatchObject({ category: 'Accessories', pos_service_id: 'folder-1', stock_level: 4 });
  expect(t.remote.rows('stock_batches')).toEqual([expect.objectContaining({ inventory_id: id, qty_remaining: 4, cost_price: 1.1, notes: 'Initial stock' })]);
  expect(t.remote.rows('inventory_pos_services')).toEqual([expect.objectContaining({ inventory_id: id, pos_service_id: 'folder-1' })]);
  expect(t.remote.rows('inventory_audit_log')).toEqual([expect.objectContaining({ event_type: 'create', reason: 'New inventory item created', staff_name: MANAGER.name })]);
});

describe('updating an item', () => {
  test('never sends a stock level: sales another till made meanwhile stay counted', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 10 });
    // Another till sold two since this one last read the item.
    t.remote.seed('inventory', [{ ...serverItem(t, item.id), stock_level: 8 }]);
    const result = await updateInventoryItem(item.id, { ...formValuesOf(item as unknown as InventoryItem), item_name: 'Screen protector (9H)', condition: 'New' }, { shopId: SHOP, staff: MANAGER, folderIds: [] }, t.deps);
    expect(result).toMatchObject({ ok: true, message: 'Item updated.' });
    expect(serverItem(t, item.id)).toMatchObject({ item_name: 'Screen protector (9H)', stock_level: 8 });
    await t.settle();
    expect(t.remote.rows('inventory_audit_log')[0]).toMatchObject({ event_type: 'update', changed_fields: expect.arrayContaining(['item_name']) });
  });

  test('offline it is refused and nothing changes', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 2 });
    t.network.online = false;
    const result = await updateInventoryItem(item.id, { ...formValuesOf(item as unknown as InventoryItem), item_name: 'Renamed', condition: 'New' }, { shopId: SHOP, staff: MANAGER, folderIds: [] }, t.deps);
    expect(result.ok).toBe(false);
    expect((await t.db.inventory.get(item.id))?.item_name).toBe('Screen protector');
  });

  test('turning counting off brings the level to 0 by an audited delta', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 3 });
    await updateInventoryItem(item.id, { ...formValuesOf(item as unknown as InventoryItem), condition: 'New', dont_track: true }, { shopId: SHOP, staff: MANAGER, folderIds: [] }, t.deps);
    await t.settle();
    expect(serverItem(t, item.id)).toMatchObject({ stock_level: 0, custom_metadata: { stock_tracking: 'untracked' } });
    expect(t.remote.rows('stock_audit_log')).toEqual([expect.objectContaining({ adjustment: -3, reason: 'Stock tracking turned off' })]);
  });
});

test('deleting takes the item with its batches, audit rows and links, and says so', async () => {
  const t = open();
  const item = await t.seedItem({ stock_level: 1 });
  await t.seedBatch(item.id, '2026-12-01T00:00:00Z', 1, 1);
  t.remote.seed('stock_audit_log', [{ id: 'a1', inventory_id: item.id, shop_id: SHOP }]);
  t.remote.seed('inventory_pos_services', [{ id: 'l1', inventory_id: item.id, pos_service_id: 'f', shop_id: SHOP }]);
  expect(await deleteInventoryItem(SHOP, item.id, { id: 's', name: 'Sam', role: 'sales' }, t.deps)).toEqual({ ok: false, error: 'You do not have permission to delete inventory items.' });
  expect(await deleteInventoryItem(SHOP, item.id, MANAGER, t.deps)).toEqual({ ok: true, message: 'Deleted: Screen protector' });
  for (const table of ['inventory', 'stock_batches', 'stock_audit_log', 'inventory_pos_services']) expect(t.remote.rows(table)).toEqual([]);
  expect(await t.db.stockBatches.count()).toBe(0);
});

describe('importing a CSV', () => {
  test('a blank cell keeps the stored value; a new count moves as an audited delta', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 2, supplier_name: 'Acme', description: 'Keep me', cost_price: 1.5 });
    const csv = `id,item_name,barcode,supplier_name,description,stock_level,retail_price\n${item.id},Screen protector,SP-1,,,5,11.00\n`;
    const result = await importInventoryCsv(SHOP, csv, { categories: ['Accessories'], staff: MANAGER }, t.deps);
    expect(result).toMatchObject({ ok: true, message: 'Import complete: 0 created, 1 updated.' });
    await t.engine.pushSyncQueue(SHOP);
    await t.settle();
    expect(serverItem(t, item.id)).toMatchObject({ supplier_name: 'Acme', description: 'Keep me', stock_level: 5, retail_price: 11, barcode: 'SP-1' });
    expect(t.remote.rows('stock_audit_log')).toEqual([expect.objectContaining({ previous_stock: 2, new_stock: 5, adjustment: 3, reason: 'CSV import (batch @ £1.50)' })]);
  });

  test('offline, new rows are kept here and queued, and reach the backend once online', { timeout: 30_000 }, async () => {
    const t = open();
    t.network.online = false;
    const progress: number[] = [];
    const csv = ['item_name,barcode', ...Array.from({ length: 300 }, (_, i) => `Item ${i},B${i}`)].join('\n');
    const result = await importInventoryCsv(SHOP, csv, { categories: [], staff: MANAGER, onProgress: (done) => progress.push(done) }, t.deps);
    expect(result).toMatchObject({ ok: true, created: 300 });
    expect(progress).toEqual([0, 250, 300]);
    expect(await t.db.inventory.where('_syncStatus').equals('pending').count()).toBe(300);
    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('inventory')).toHaveLength(300);
  });

  test('a sales member cannot import', async () => {
    const t = open();
    expect(await importInventoryCsv(SHOP, 'item_name\nA', { categories: [], staff: { id: 's', name: 'S', role: 'sales' } }, t.deps)).toEqual({ ok: false, error: 'You do not have permission to edit inventory.' });
  });
});
