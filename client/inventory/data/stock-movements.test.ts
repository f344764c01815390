import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { NO_ADJUST_PERMISSION } from '../logic/stock-records';
import { addStock, recordSaleStock, removeStock, restockRefund } from './stock-movements';
import { alignBatchesToCount, setStockLevel } from './stock-levels';
import { MANAGER, SALES, SHOP, stockTill, type StockTill } from './stock-till.fake';

const tills: StockTill[] = [];
function open(remote?: FakeRemote) {
  const t = stockTill(remote);
  tills.push(t);
  return t;
}
afterEach(async () => {
  await Promise.all(tills.splice(0).map((t) => t.close()));
});

const serverItem = (t: StockTill, id: string) => t.remote.rows('inventory').find((r) => r.id === id)!;
const serverAudit = (t: StockTill, id: string) => t.remote.rows('stock_audit_log').filter((r) => r.inventory_id === id);
const sumOf = (rows: Record<string, unknown>[]) => rows.reduce((sum, r) => sum + Number(r.adjustment), 0);

describe('a sale at the till', () => {
  test('takes the oldest batches first, writes one audit row per batch and prices what is left', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 7, cost_price: 5.71 });
    const first = await t.seedBatch(item.id, '2026-12-01T09:00:00Z', 5, 2);
    const second = await t.seedBatch(item.id, '2026-12-02T09:00:00Z', 6, 5);

    const result = await recordSaleStock(SHOP, { itemId: item.id, qty: 3, staff: SALES }, {}, t.deps);
    await t.settle();

    expect(result?.level).toBe(4);
    expect(serverItem(t, item.id).stock_level).toBe(4);
    expect(t.remote.rows('stock_batches').map((b) => [b.id, b.qty_remaining])).toEqual([
      [first.id, 0],
      [second.id, 4],
    ]);
    const rows = serverAudit(t, item.id);
    expect(rows.map((r) => [r.reason, r.adjustment, r.batch_id, r.source, r.previous_stock, r.new_stock])).toEqual([
      ['POS Sale - 2 sold (batch @ £5.00)', -2, first.id, 'sale', 7, 4],
      ['POS Sale - 1 sold (batch @ £6.00)', -1, second.id, 'sale', 7, 4],
    ]);
    expect(serverItem(t, item.id).cost_price).toBe(6);
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('the last unit leaves no batch stock and a cost price of 0', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 1, cost_price: 4 });
    await t.seedBatch(item.id, '2026-12-01T09:00:00Z', 4, 1);
    await recordSaleStock(SHOP, { itemId: item.id, qty: 1 }, {}, t.deps);
    expect(serverItem(t, item.id)).toMatchObject({ stock_level: 0, cost_price: 0 });
  });

  test('units no batch covers still count, and their audit row says so', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 3 });
    await t.seedBatch(item.id, '2026-12-01T09:00:00Z', 2, 1);
    await recordSaleStock(SHOP, { itemId: item.id, qty: 3 }, {}, t.deps);
    await t.settle();
    expect(serverItem(t, item.id).stock_level).toBe(0);
    expect(serverAudit(t, item.id).map((r) => [r.reason, r.adjustment])).toEqual([
      ['POS Sale - 1 sold (batch @ £2.00)', -1],
      ['POS Sale - 2 sold', -2],
    ]);
    expect(t.warnings).toContain(`FIFO deduction shortfall for Screen protector: needed 3, short 2`);
  });

  test('an item that never had a batch keeps its cost price', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 4, cost_price: 3.5 });
    await recordSaleStock(SHOP, { itemId: item.id, qty: 1 }, {}, t.deps);
    expect(serverItem(t, item.id)).toMatchObject({ stock_level: 3, cost_price: 3.5 });
  });

  test('an untracked item is never reduced', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 0, custom_metadata: { stock_tracking: 'untracked' } });
    expect(await recordSaleStock(SHOP, { itemId: item.id, qty: 2 }, {}, t.deps)).toBeNull();
    expect(await t.db.syncQueue.count()).toBe(0);
    expect(serverItem(t, item.id).stock_level).toBe(0);
  });

  test('a delta whose answer was lost is applied once', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 10 });
    t.remote.lostReplies = 1;
    await recordSaleStock(SHOP, { itemId: item.id, qty: 1 }, {}, t.deps);
    expect(await t.db.syncQueue.where('recordId').equals(item.id).count()).toBe(1);
    await t.engine.pushSyncQueue(SHOP);
    await t.engine.pushSyncQueue(SHOP);
    expect(serverItem(t, item.id).stock_level).toBe(9);
    expect(await t.db.syncQueue.count()).toBe(0);
  });
});

test('two tills each selling offline end with every sale counted', async () => {
  const remote = new FakeRemote();
  const a = open(remote);
  const b = open(remote);
  const item = await a.seedItem({ stock_level: 10 });
  await b.db.inventory.put({ ...(await a.db.inventory.get(item.id))! });
  a.network.online = false;
  b.network.online = false;
  await recordSaleStock(SHOP, { itemId: item.id, qty: 1 }, {}, a.deps);
  await recordSaleStock(SHOP, { itemId: item.id, qty: 1 }, {}, b.deps);
  await recordSaleStock(SHOP, { itemId: item.id, qty: 2 }, {}, b.deps);
  expect(serverItem(a, item.id).stock_level).toBe(10);
  a.network.online = true;
  b.network.online = true;
  await a.engine.pushSyncQueue(SHOP);
  await b.engine.pushSyncQueue(SHOP);
  expect(serverItem(a, item.id).stock_level).toBe(6);
  expect(sumOf(serverAudit(a, item.id))).toBe(-4);
});

describe('adding and removing stock on the inventory page', () => {
  test.each([
    { staff: SALES, input: { qty: 2, reason: 'Delivery' }, error: NO_ADJUST_PERMISSION },
    { staff: null, input: { qty: 2, reason: 'Delivery' }, error: NO_ADJUST_PERMISSION },
    { staff: MANAGER, input: { qty: 2, reason: '  ' }, error: 'Please provide a reason for adding stock.' },
    { staff: MANAGER, input: { qty: 0, reason: 'Delivery' }, error: 'Enter a quantity before adding stock.' },
    { staff: MANAGER, input: { qty: '1.5', reason: 'Delivery' }, error: 'Enter a quantity before adding stock.' },
  ])('adding is refused: $error', async ({ staff, input, error }) => {
    const t = open();
    const item = await t.seedItem({ stock_level: 3 });
    expect(await addStock(SHOP, item.id, input, staff, t.deps)).toEqual({ ok: false, error });
    expect(await t.db.syncQueue.count()).toBe(0);
  });

  test('adding makes a purchase batch at the typed cost, names the typed supplier, and counts an untracked item', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 0, cost_price: 1, supplier_name: 'Usual Ltd', custom_metadata: { stock_untracked: true } });
    const result = await addStock(SHOP, item.id, { qty: '4', reason: 'Delivery', batchCost: 2.5, batchSupplier: 'Parts Ltd', newRetailPrice: 12 }, MANAGER, t.deps);
    await t.settle();
    expect(result).toMatchObject({ ok: true, message: 'Stock added: Screen protector +4 @ £2.50', level: 4 });
    expect(serverItem(t, item.id)).toMatchObject({ stock_level: 4, retail_price: 12, cost_price: 2.5, custom_metadata: { stock_tracking: 'counted' } });
    expect(t.remote.rows('stock_batches')).toEqual([expect.objectContaining({ qty_remaining: 4, cost_price: 2.5, supplier_name: 'Parts Ltd', source: 'purchase', notes: 'Delivery' })]);
    expect(serverAudit(t, item.id).map((r) => r.reason)).toEqual(['Delivery (batch @ £2.50) from Parts Ltd']);
    expect(t.remote.rows('inventory_audit_log')).toEqual([expect.objectContaining({ event_type: 'stock_add', previous_stock: 0, new_stock: 4, adjustment: 4, reason: 'Delivery' })]);
  });

  test('adding offline is kept and counted once the till is back', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 2, low_stock_threshold: 3, custom_metadata: { stock_tracking: 'counted', reorder_dismissed: true, reorder_dismissed_at: 'x' } });
    t.network.online = false;
    expect(await addStock(SHOP, item.id, { qty: 3, reason: 'Found in the back' }, MANAGER, t.deps)).toMatchObject({ ok: true, level: 5 });
    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    expect(serverItem(t, item.id)).toMatchObject({ stock_level: 5, custom_metadata: { stock_tracking: 'counted' } });
    expect(serverItem(t, item.id).custom_metadata).not.toHaveProperty('reorder_dismissed');
  });

  test('removing more than the count holds is refused with the count', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 3 });
    expect(await removeStock(SHOP, item.id, { qty: 5, reason: 'Damaged' }, MANAGER, t.deps)).toEqual({ ok: false, error: 'Cannot remove 5 — only 3 in stock.' });
    const untracked = await t.seedItem({ custom_metadata: { stock_tracking: 'untracked' } });
    expect(await removeStock(SHOP, untracked.id, { qty: 1, reason: 'Damaged' }, MANAGER, t.deps)).toEqual({ ok: false, error: 'Cannot remove 1 — only 0 in stock.' });
  });

  test('removing checks the backend count, takes the oldest batches and audits each', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 6 });
    const old = await t.seedBatch(item.id, '2026-12-01T09:00:00Z', 3, 2);
    await t.seedBatch(item.id, '2026-12-05T09:00:00Z', 4, 4);
    // Another till sold two meanwhile: this till's copy still says 6.
    t.remote.seed('inventory', [{ ...serverItem(t, item.id), stock_level: 4 }]);
    expect(await removeStock(SHOP, item.id, { qty: 5, reason: 'Damaged' }, MANAGER, t.deps)).toEqual({ ok: false, error: 'Cannot remove 5 — only 4 in stock.' });
    const result = await removeStock(SHOP, item.id, { qty: 3, reason: 'Damaged' }, MANAGER, t.deps);
    await t.settle();
    expect(result).toMatchObject({ ok: true, message: 'Stock removed: Screen protector -3', level: 1 });
    expect(serverAudit(t, item.id).map((r) => [r.reason, r.adjustment, r.source])).toEqual([
      ['Damaged (batch @ £3.00)', -2, 'manual'],
      ['Damaged (batch @ £4.00)', -1, 'manual'],
    ]);
    expect(t.remote.rows('stock_batches').find((b) => b.id === old.id)?.qty_remaining).toBe(0);
  });
});

test('a refund with restock adds a return batch at the sold cost', async () => {
  const t = open();
  const item = await t.seedItem({ stock_level: 1 });
  const result = await restockRefund(SHOP, { itemId: item.id, qty: 2, costPrice: 3.2, reason: 'Wrong colour' }, {}, t.deps);
  await t.settle();
  expect(serverItem(t, item.id).stock_level).toBe(3);
  expect(t.remote.rows('stock_batches')).toEqual([expect.objectContaining({ id: result?.batchId, source: 'return', qty_remaining: 2, notes: 'Refund - Wrong colour' })]);
  expect(serverAudit(t, item.id)).toEqual([expect.objectContaining({ reason: 'Refund - Wrong colour (batch @ £3.20)', source: 'return', adjustment: 2 })]);
});

describe('levels and batches', () => {
  test('a level set without a delta sends the difference; offline it waits in the queue', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 4 });
    t.network.online = false;
    expect(await setStockLevel(SHOP, item.id, 9, undefined, t.deps)).toBe(9);
    expect((await t.db.inventory.get(item.id))?._syncStatus).toBe('pending');
    // Another till sold one meanwhile.
    t.remote.seed('inventory', [{ ...serverItem(t, item.id), stock_level: 3 }]);
    t.network.online = true;
    await t.engine.pushSyncQueue(SHOP);
    expect(serverItem(t, item.id).stock_level).toBe(8);
  });

  test('aligning to a higher count adds a manual batch; to a lower one takes the newest first', async () => {
    const t = open();
    const item = await t.seedItem({ stock_level: 5 });
    const old = await t.seedBatch(item.id, '2026-12-01T09:00:00Z', 2, 3);
    const recent = await t.seedBatch(item.id, '2026-12-02T09:00:00Z', 2, 4);
    const lower = await alignBatchesToCount({ shopId: SHOP, inventoryId: item.id, targetQty: 5, costPrice: 2, notes: 'Synced to stock count' }, t.deps);
    expect(lower).toEqual({ previousRemaining: 7, newRemaining: 5, deductions: [{ batchId: recent.id, qtyDeducted: 2, costPrice: 2 }] });
    const higher = await alignBatchesToCount({ shopId: SHOP, inventoryId: item.id, targetQty: 8, costPrice: 2.5, supplierName: ' Acme ' }, t.deps);
    expect(higher.createdBatchId).toBeDefined();
    expect(await t.db.stockBatches.get(higher.createdBatchId!)).toMatchObject({ qty_remaining: 3, source: 'manual_adjustment', supplier_name: 'Acme', notes: 'Aligned to on-hand qty 8' });
    await t.engine.pushSyncQueue(SHOP);
    expect(t.remote.rows('stock_batches').map((b) => b.qty_remaining)).toEqual([3, 2, 3]);
    expect(old.qty_remaining).toBe(3);
  });
});
