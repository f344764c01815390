import { describe, expect, test } from 'vitest';
import { afterStockIncrease, deficitOf, dismissedFromReorder, lowStockPanel, markedOrdered, needsReorder, receiveDefaults, reorderQuantity } from './reorder-rules';
import type { InventoryMetadata } from './stock-records';

const NOW = new Date('2026-12-15T10:00:00.000Z');
const item = (level: number, meta: InventoryMetadata = {}, threshold = 5, name = 'Item') => ({ item_name: name, stock_level: level, low_stock_threshold: threshold, custom_metadata: meta });

describe('reorder quantities', () => {
  test.each([
    { level: 2, threshold: 5, deficit: 3, qty: 3 },
    { level: 5, threshold: 5, deficit: 0, qty: 1 },
    { level: -4, threshold: 5, deficit: 9, qty: 9 },
    { level: 0, threshold: 0, deficit: 0, qty: 1 },
  ])('level $level of $threshold', ({ level, threshold, deficit, qty }) => {
    expect(deficitOf(item(level, {}, threshold))).toBe(deficit);
    expect(reorderQuantity(item(level, {}, threshold))).toBe(qty);
  });

  test('marking ordered records the deficit and who ordered', () => {
    expect(markedOrdered({ stock_tracking: 'counted' }, item(1), NOW, { id: 's1', name: 'Sam', role: 'manager' })).toEqual({
      stock_tracking: 'counted',
      reorder: { on_order: true, ordered_at: NOW.toISOString(), ordered_qty: 4, ordered_by_staff_id: 's1', ordered_by_staff_name: 'Sam', note: null },
    });
  });
});

test('a dismissed item stays off the list until replenished, then comes back when it runs low again', () => {
  let meta = dismissedFromReorder({ reorder: markedOrdered({}, item(2), NOW, null).reorder }, NOW);
  expect(meta.reorder).toBeUndefined();
  expect(needsReorder(item(2, meta))).toBe(false);
  expect(lowStockPanel([item(2, meta)]).needsOrder).toEqual([]);

  // Stock added, but still below the threshold: the dismissal holds.
  meta = afterStockIncrease(meta, 4, 5);
  expect(needsReorder(item(4, meta))).toBe(false);
  // Up to the threshold: dismissal over; sold down again, it needs ordering.
  meta = afterStockIncrease(meta, 5, 5);
  expect(meta).toEqual({});
  expect(needsReorder(item(5, meta))).toBe(false);
  expect(needsReorder(item(3, meta))).toBe(true);
});

test('the panel splits low items into to-order and on-order, leaving out untracked and dismissed ones', () => {
  const ordered = markedOrdered({}, item(1), NOW, null);
  const panel = lowStockPanel([
    item(1, {}, 5, 'Cable'),
    item(0, ordered, 5, 'Battery'),
    item(2, { stock_tracking: 'untracked' }, 5, 'Gift wrap'),
    item(2, { reorder_dismissed: true }, 5, 'Old case'),
    item(9, {}, 5, 'Glass'),
    item(3, {}, 5, 'Adapter'),
  ]);
  expect(panel.needsOrder.map((i) => i.item_name)).toEqual(['Adapter', 'Cable']);
  expect(panel.onOrder.map((i) => i.item_name)).toEqual(['Battery']);
});

test.each([
  { meta: { reorder: { on_order: true, ordered_at: '', ordered_qty: 6, ordered_by_staff_id: null, ordered_by_staff_name: null, note: null } }, level: 1, qty: 6 },
  { meta: {}, level: 1, qty: 4 },
  { meta: {}, level: 7, qty: 1 },
])('receiving defaults to the ordered quantity, else the deficit, else 1 ($qty)', ({ meta, level, qty }) => {
  const batches = [
    { id: 'old', received_at: '2026-11-01T00:00:00Z', qty_remaining: 3, supplier_name: 'First Ltd', cost_price: 2 },
    { id: 'new', received_at: '2026-12-01T00:00:00Z', qty_remaining: 1, supplier_name: ' Newest Ltd ', cost_price: 2 },
    { id: 'empty', received_at: '2026-12-10T00:00:00Z', qty_remaining: 0, supplier_name: 'Gone Ltd', cost_price: 2 },
  ];
  const defaults = receiveDefaults({ ...item(level, meta), cost_price: 2.4, supplier_name: 'Item Supplier' }, batches);
  expect(defaults).toEqual({ qty, reason: 'Stock received (was on order)', cost: 2.4, supplier: 'Newest Ltd' });
  expect(receiveDefaults({ ...item(level, meta), cost_price: 2.4, supplier_name: 'Item Supplier' }, []).supplier).toBe('Item Supplier');
});
