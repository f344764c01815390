import { describe, expect, test } from 'vitest';
import { repairRefundShares, repairUpdateAfterRefund, repairUpdateAfterSale, type SoldRepairLine } from './repair-after-sale';
import type { RepairItem } from './repair-money';

const R = '11111111-1111-4111-8111-111111111111';
const R2 = '22222222-2222-4222-8222-222222222222';
const NOW = '2026-12-15T12:00:00.000Z';
const STAFF = { id: 'st-1', name: 'Sam Till' };

const screen: RepairItem = { inventory_id: 'screen', name: 'Screen', qty: 1, price: 60, list_price: 60, item_kind: 'repair', added_at: '2026-12-01T09:00:00Z', added_by_staff_id: 'tech', added_by_staff_name: 'Tess' };
const battery: RepairItem = { inventory_id: 'battery', name: 'Battery', qty: 1, price: 40, list_price: 40, item_kind: 'repair', added_at: '2026-12-01T09:00:00Z' };

describe('a repair after a sale of its lines', () => {
  test('a deposit raises the paid amount and the deposit; the items stay', () => {
    const lines: SoldRepairLine[] = [{ id: `deposit-${R}-1-0`, source: 'service', line_total: 20 }];
    expect(repairUpdateAfterSale({ id: R, amount_paid: 0, deposit_amount: 0, repair_items: [screen] }, lines, NOW, STAFF)).toEqual({ amount_paid: 20, deposit_amount: 20, updated_at: NOW });
  });

  test('only its own lines count: another repair and an unrelated case do not', () => {
    const lines: SoldRepairLine[] = [
      { id: `${R}-job-1`, repair_id: R, line_role: 'repair_job', line_total: 70 },
      { id: `${R2}-job-1`, repair_id: R2, line_role: 'repair_job', line_total: 30 },
      { id: 'case', source: 'inventory', line_total: 15 },
    ];
    expect(repairUpdateAfterSale({ id: R, amount_paid: 50, deposit_amount: 50 }, lines, NOW, STAFF)).toMatchObject({ amount_paid: 120, deposit_amount: 50 });
  });

  test('paying the rest keeps items not in the sale and the price of an item paid in part', () => {
    // Earlier 70 covered the screen and 10 of the battery; the basket charged 30 for the battery.
    const lines: SoldRepairLine[] = [{ id: 'battery-1-abcde', repair_id: R, repair_inventory_id: 'battery', name: 'Battery', qty: 1, line_total: 30, prepaid_amount: 10, item_kind: 'repair' }];
    const update = repairUpdateAfterSale({ id: R, amount_paid: 70, repair_items: [screen, battery] }, lines, NOW, STAFF);
    expect(update.repair_items).toEqual([screen, battery]);
    expect(update.amount_paid).toBe(100);
  });

  test('sold items take the price they were sold at; an item new to the repair is added', () => {
    const lines: SoldRepairLine[] = [
      { id: `${R}-job-1`, repair_id: R, line_role: 'repair_job', line_total: 0 },
      { id: 'screen-1-x', repair_id: R, repair_inventory_id: 'screen', name: 'Screen (OEM)', qty: 2, line_total: 110, item_kind: 'repair' },
      { id: 'glass-1', repair_id: R, catalog_service_id: 'btn-glass', name: 'Glass', qty: 1, line_total: 0, original_price: 0, display_amount: 12, item_kind: 'accessory' },
    ];
    const update = repairUpdateAfterSale({ id: R, amount_paid: 0, repair_items: [screen] }, lines, NOW, STAFF);
    expect(update.repair_items).toEqual([
      { ...screen, name: 'Screen (OEM)', qty: 2, price: 55, category: null },
      {
        inventory_id: 'pos:btn-glass',
        name: 'Glass',
        category: null,
        qty: 1,
        price: 12,
        list_price: 12,
        added_at: NOW,
        added_by_staff_id: 'st-1',
        added_by_staff_name: 'Sam Till',
        item_kind: 'accessory',
      },
    ]);
  });

  test('a component line shown at no price keeps the item price', () => {
    const lines: SoldRepairLine[] = [{ id: 'screen-1-x', repair_id: R, repair_inventory_id: 'screen', qty: 1, line_total: 0, original_price: 0, line_role: 'repair_component' }];
    const update = repairUpdateAfterSale({ id: R, repair_items: [screen] }, lines, NOW, STAFF);
    expect(update.repair_items?.[0]?.price).toBe(60);
  });
});

describe('refunds lower the repair their lines belong to', () => {
  const sale = {
    repair_id: R,
    items: [
      { id: `deposit-${R}-1-0`, source: 'service', line_total: 20 },
      { id: `${R2}-job-1`, repair_id: R2, line_total: 50 },
      { id: 'case', source: 'inventory', line_total: 15 },
    ],
  };

  test.each<[string, number[], Array<{ repairId: string; amount: number; deposit: number }>]>([
    ['the deposit line', [0], [{ repairId: R, amount: 20, deposit: 20 }]],
    ['the second repair of the sale', [1], [{ repairId: R2, amount: 50, deposit: 0 }]],
    ['a case sold with the repair lowers no repair', [2], []],
    [
      'both repairs at once',
      [0, 1, 2],
      [
        { repairId: R, amount: 20, deposit: 20 },
        { repairId: R2, amount: 50, deposit: 0 },
      ],
    ],
  ])('%s', (_name, picked, shares) => {
    const refunded = picked.map((i) => ({ line: sale.items[i]!, amount: sale.items[i]!.line_total }));
    expect(repairRefundShares(sale, refunded)).toEqual(shares);
  });

  test('a sale without repair lines counts whole for its own repair', () => {
    expect(repairRefundShares({ repair_id: R, items: [{ id: 'inspection', source: 'service', line_total: 40 }] }, [{ line: { id: 'inspection', source: 'service' }, amount: 15 }])).toEqual([{ repairId: R, amount: 15, deposit: 0 }]);
  });

  test('a refunded deposit of 20 leaves 20 paid and 20 deposit at 0; never below 0', () => {
    expect(repairUpdateAfterRefund({ amount_paid: 20, deposit_amount: 20 }, { repairId: R, amount: 20, deposit: 20 }, NOW)).toEqual({ amount_paid: 0, deposit_amount: 0, updated_at: NOW });
    expect(repairUpdateAfterRefund({ amount_paid: 10, deposit_amount: 0 }, { repairId: R, amount: 20, deposit: 20 }, NOW)).toMatchObject({ amount_paid: 0, deposit_amount: 0 });
  });
});
