import { describe, expect, test } from 'vitest';
import {
  batchMoneySummary,
  isRepairCategory,
  isRepairFullyPaid,
  linkedRepairIdOfLine,
  repairBalance,
  repairGrandTotal,
  repairIdsOfTransaction,
  repairMoneySummary,
  repairPaidAmount,
  repairPaymentText,
  repairShareOfTransaction,
  repairSummaryLines,
  transactionLabel,
  uniqueTransactions,
  type RepairItem,
  type RepairMoneyRecord,
  type RepairSaleLine,
  type RepairTransaction,
} from './repair-money';

const R = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';

const work = (price: number, qty = 1, extra: Partial<RepairItem> = {}): RepairItem => ({ inventory_id: `w${price}`, name: 'Screen', qty, price, item_kind: 'repair', ...extra });
const accessory = (price: number, extra: Partial<RepairItem> = {}): RepairItem => ({ inventory_id: `a${price}`, name: 'Case', qty: 1, price, item_kind: 'accessory', ...extra });

describe('repairGrandTotal', () => {
  test.each<[string, RepairMoneyRecord, number]>([
    ['quote only', { quoted_price: 80 }, 80],
    ['final price wins over the quote', { quoted_price: 80, final_price: 95 }, 95],
    ['repair work items make the total, with the accessories', { quoted_price: 999, repair_items: [work(60), work(20, 2), accessory(15)] }, 115],
    ['an item without a price counts at its list price', { repair_items: [work(0, 1, { list_price: 45 })] }, 45],
    ['quote 80 plus a 20 accessory', { quoted_price: 80, repair_items: [accessory(20)] }, 100],
    // The quote is for the work only: 100 plus the accessory is 120 (the algorithm, not the worked example).
    ['quote 100 plus a 20 accessory', { quoted_price: 100, repair_items: [accessory(20)] }, 120],
    ['a quote equal to the accessories already includes them', { quoted_price: 20, repair_items: [accessory(20)] }, 20],
    ['accessories by category alone do not add to a quote', { quoted_price: 80, repair_items: [{ inventory_id: 'c', qty: 1, price: 20, category: 'Cases' }] }, 80],
    ['no quote: only accessories', { repair_items: [accessory(12.5)] }, 12.5],
    ['a closed balance is 0', { quoted_price: 80, repair_items: [work(50)], custom_metadata: { balance_closed: true } }, 0],
    ['nothing at all', {}, 0],
  ])('%s', (_name, repair, total) => {
    expect(repairGrandTotal(repair)).toBe(total);
  });

  test.each([
    ['Repairs', true],
    ['Labour', true],
    ['Repair > Screens', true],
    ['service — phones', true],
    ['Accessories', false],
    ['Parts', false],
    ['', false],
  ])('%s is a repair category: %s', (category, expected) => {
    expect(isRepairCategory(category)).toBe(expected);
  });
});

describe('summaries', () => {
  test('one repair: job quote, accessories, total and what the stored payment leaves due', () => {
    expect(repairMoneySummary({ quoted_price: 80, amount_paid: 30, repair_items: [accessory(20)] })).toEqual({ jobQuote: 80, accessoryTotal: 20, grandTotal: 100, balanceDue: 70 });
    expect(repairMoneySummary({ quoted_price: 50, amount_paid: 70 }).balanceDue).toBe(0);
  });

  test('a batch adds its devices, each paid amount from the given function', () => {
    const repairs = [
      { id: 'a', quoted_price: 10.01, deposit_amount: 3.33 },
      { id: 'b', quoted_price: 20, repair_items: [accessory(5)], deposit_amount: 3.34 },
      { id: 'c', quoted_price: 7 },
    ];
    const paid: Record<string, number> = { a: 3.33, b: 30, c: 0 };
    expect(batchMoneySummary(repairs, (r) => paid[r.id as string] ?? 0)).toEqual({
      jobQuote: 37.01,
      accessoryTotal: 5,
      grandTotal: 42.01,
      // b is overpaid: its excess does not pay for the others.
      balanceDue: 13.68,
      amountPaid: 33.33,
      depositAmount: 6.67,
    });
  });

  test('ticket lines split repair and accessories only when there are accessories', () => {
    expect(repairSummaryLines({ jobQuote: 80, accessoryTotal: 20, grandTotal: 100 }, '£')).toEqual(['Quoted (repair): £80.00', 'Accessories: £20.00', 'Total quoted: £100.00']);
    expect(repairSummaryLines({ jobQuote: 1.005, accessoryTotal: 0, grandTotal: 1.005 }, '€')).toEqual(['Quoted: €1.01']);
  });
});

describe('which lines and sales belong to a repair', () => {
  test.each<[string, RepairSaleLine, string | null]>([
    ['repair_id', { id: 'x', repair_id: R, source: 'inventory' }, R],
    ['a deposit line', { id: `deposit-${R}-1765800000000-2`, source: 'service' }, R],
    ['a job line of an older till', { id: R, name: 'Repair: Apple iPhone 13 (TKT-1)', source: 'service' }, R],
    ['a service line named otherwise', { id: R, name: 'Inspection', source: 'service' }, null],
    ['a plain stock line', { id: 'case-1', source: 'inventory' }, null],
  ])('%s', (_name, line, expected) => {
    expect(linkedRepairIdOfLine(line)).toBe(expected);
  });

  test('a sale pays the repairs of its lines, else its own repair', () => {
    expect(repairIdsOfTransaction({ id: 't', type: 'sale', repair_id: OTHER, items: [{ id: 'a', repair_id: R }, { id: 'b', repair_id: R }] })).toEqual([R]);
    expect(repairIdsOfTransaction({ id: 't', type: 'sale', repair_id: OTHER, items: [{ id: 'case', source: 'inventory' }] })).toEqual([OTHER]);
  });

  test.each<[string, RepairTransaction, number]>([
    ['its own lines only', { id: 't', type: 'sale', total_amount: 95, items: [{ id: 'j', repair_id: R, line_total: 70 }, { id: 'case', line_total: 25 }] }, 70],
    ['lines without a total count price × qty', { id: 't', type: 'repair_payment', items: [{ id: 'j', repair_id: R, unit_price: 12.5, qty: 2 }] }, 25],
    ['a refund of its lines is negative', { id: 't', type: 'refund', total_amount: -20, items: [{ id: `deposit-${R}-1-0`, source: 'service', line_total: 20 }] }, -20],
    ['lines of another repair only: nothing', { id: 't', type: 'repair_payment', repair_id: R, total_amount: 50, items: [{ id: 'j', repair_id: OTHER, line_total: 50 }] }, 0],
    ['no repair lines: the whole total of its own repair', { id: 't', type: 'sale', repair_id: R, total_amount: 40, items: [{ id: 'inspection', source: 'service', line_total: 40 }] }, 40],
    ['no repair lines of another repair', { id: 't', type: 'sale', repair_id: OTHER, total_amount: 40, items: [] }, 0],
    ['an exchange moves value, it pays nothing', { id: 't', type: 'exchange', total_amount: -5, items: [{ id: 'a', repair_id: R, line_total: -20, line_kind: 'exchange_return' }] }, 0],
  ])('share: %s', (_name, transaction, share) => {
    expect(repairShareOfTransaction(transaction, R)).toBe(share);
  });
});

describe('repairPaidAmount', () => {
  const repair = (amountPaid: number): RepairMoneyRecord => ({ id: R, quoted_price: 120, amount_paid: amountPaid });
  const pay = (id: string, amount: number, type = 'repair_payment', created = '2026-12-15T10:00:00Z'): RepairTransaction => ({
    id,
    type,
    created_at: created,
    receipt_number: 'RCP-261215-abcd',
    items: [{ id: `${R}-job-${id}`, repair_id: R, line_total: Math.abs(amount) }],
  });

  test.each<[string, number, RepairTransaction[], number]>([
    ['no transactions: the stored amount', 40, [], 40],
    ['a refund lowers it', 70, [pay('a', 20), pay('b', 50), pay('c', 20, 'refund')], 50],
    ['payments seen, told apart by id though their receipt numbers are equal: their sum', 70, [pay('a', 20), pay('b', 50)], 70],
    // Another till's payment of 50 has not arrived: the stored 70 stands.
    ['an incomplete view never lowers a higher stored amount', 70, [pay('a', 20)], 70],
    ['an incomplete view with a refund keeps the stored amount', 50, [pay('a', 20), pay('c', 20, 'refund')], 50],
    ['the same transaction twice counts once', 0, [pay('a', 20), pay('a', 20)], 20],
    ['never below 0', 0, [pay('c', 20, 'refund')], 0],
  ])('%s', (_name, stored, transactions, paid) => {
    expect(repairPaidAmount(repair(stored), transactions)).toBe(paid);
  });

  test('balance and fully paid follow the paid amount', () => {
    expect(repairBalance(repair(0), [pay('a', 50)])).toEqual({ total: 120, paid: 50, balanceDue: 70 });
    expect(isRepairFullyPaid(repair(0), [pay('a', 119.99)])).toBe(true);
    expect(isRepairFullyPaid(repair(0), [pay('a', 119.97)])).toBe(false);
    expect(isRepairFullyPaid({ quoted_price: 120, amount_paid: 120 }, [])).toBe(false);
  });

  test('one copy per id, the pending one kept, newest first', () => {
    const synced = { ...pay('a', 20), _syncStatus: 'synced' };
    const pending = { ...pay('a', 25), _syncStatus: 'pending' };
    const newer = pay('b', 5, 'repair_payment', '2026-12-15T11:00:00Z');
    expect(uniqueTransactions([synced, newer, pending]).map((t) => [t.id, t._syncStatus])).toEqual([
      ['b', undefined],
      ['a', 'pending'],
    ]);
  });
});

test.each<[string, RepairMoneyRecord, number, number, string]>([
  ['closed at no charge', { custom_metadata: { balance_closed: true } }, 0, 0, 'No charge'],
  ['paid', { quoted_price: 50 }, 50, 50, 'Paid in full'],
  ['part paid', { quoted_price: 50 }, 50, 10, 'Part paid'],
  ['unpaid', { quoted_price: 50 }, 50, 0, 'Unpaid'],
])('payment text: %s', (_name, repair, total, paid, text) => {
  expect(repairPaymentText(repair, total, paid)).toBe(text);
});

test.each<[RepairTransaction, string]>([
  [{ id: 't', type: 'sale', repair_id: R }, 'Payment'],
  [{ id: 't', type: 'sale' }, 'Sale'],
  [{ id: 't', type: 'repair_payment' }, 'Payment'],
  [{ id: 't', type: 'refund' }, 'Refund'],
  [{ id: 't', type: 'warranty_claim' }, 'Warranty'],
  [{ id: 't', type: 'store_credit_note' }, 'Store Credit Note'],
])('transaction label of %o is %s', (transaction, label) => {
  expect(transactionLabel(transaction)).toBe(label);
});
