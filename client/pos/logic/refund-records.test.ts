import { describe, expect, test } from 'vitest';
import {
  buildManualRefundRecord,
  buildRefundRecord,
  manualRefundError,
  manualRefundStockMoves,
  refundError,
  refundStockMoves,
  refundTaxRate,
  refundTotal,
  splitRefundError,
  stockItemId,
  type ManualRefundLine,
  type RefundInput,
  type RefundSaleItem,
  type RefundSaleRecord,
  type RefundSelection,
} from './refund-records';
import type { RefundableSale } from './refund-rules';

const R = '11111111-1111-4111-8111-111111111111';
const ITEM = '33333333-3333-4333-8333-333333333333';
const STAFF = { id: 'st-1', name: 'Sam Till' };

const cables: RefundSaleItem = { id: ITEM, name: 'USB-C cable', qty: 3, unit_price: 10, line_total: 30, source: 'inventory', cost_price: 4 };
const deposit: RefundSaleItem = { id: `deposit-${R}-1765800000000-0`, name: 'Deposit for Repair #TKT-1', qty: 1, unit_price: 20, line_total: 20, source: 'service', repair_id: R };
const sale: RefundSaleRecord = { id: 'sale-1', type: 'sale', receipt_number: 'RCP-261215-aaaa', total_amount: 50, tax_rate: 20, repair_id: R, items: [cables, deposit] };

const earlierRefund: RefundableSale = { id: 'r1', type: 'refund', original_transaction_id: 'sale-1', total_amount: -10, items: [{ ...cables, qty: 1, line_total: 10, line_kind: 'refund' }] };

const input = (selections: RefundSelection[], extra: Partial<RefundInput> = {}): RefundInput => ({ shopId: 'shop-1', sale, selections, reason: 'Customer changed mind', faulty: false, method: 'cash', staff: STAFF, shopVatRate: 20, ...extra });

describe('refund checks', () => {
  test.each<[string, RefundSelection[], string, RefundableSale[], RefundSaleRecord, string | null]>([
    ['no lines', [], 'Changed mind', [], sale, 'Select at least one item to refund.'],
    ['no reason', [{ item: cables, qty: 1 }], '  ', [], sale, 'Please select or enter a refund reason.'],
    ['a refund receipt', [{ item: cables, qty: 1 }], 'x', [], { ...sale, type: 'refund' }, 'Cannot refund a refund receipt.'],
    ['nothing to give back', [{ item: { ...cables, line_total: 0, unit_price: 0 }, qty: 1 }], 'x', [], sale, 'Refund total must be greater than zero.'],
    ['25.00 when 20.00 remains', [{ item: cables, qty: 3, amountOverride: 25 }], 'x', [earlierRefund], sale, 'Cannot refund £25.00 for "USB-C cable" — only £20.00 remains.'],
    ['3 when 2 remain', [{ item: cables, qty: 3 }], 'x', [earlierRefund], sale, 'Cannot refund £30.00 for "USB-C cable" — only £20.00 remains.'],
    ['2 of the 2 left', [{ item: cables, qty: 2 }], 'x', [earlierRefund], sale, null],
    [
      'a line already gone',
      [{ item: deposit, qty: 1 }],
      'x',
      [{ id: 'r2', type: 'refund', original_transaction_id: 'sale-1', total_amount: -20, items: [{ ...deposit, line_kind: 'refund' }] }],
      sale,
      '"Deposit for Repair #TKT-1" has already been fully refunded.',
    ],
    [
      'a line exchanged counts too',
      [{ item: cables, qty: 3 }],
      'x',
      [{ id: 'e1', type: 'exchange', original_transaction_id: 'sale-1', total_amount: 0, items: [{ id: ITEM, name: 'USB-C cable', qty: 3, unit_price: -10, line_total: -30, line_kind: 'exchange_return' }] }],
      sale,
      '"USB-C cable" has already been fully refunded.',
    ],
    ['a trade-in', [{ item: { id: 'trade-in-1', name: 'Old phone', qty: 1, unit_price: -50, line_total: -50, line_kind: 'trade_in' }, qty: 1 }], 'x', [], sale, '"Old phone" is a trade-in: the shop bought it, so it cannot be refunded.'],
  ])('%s', (_name, selections, reason, returns, original, error) => {
    expect(refundError(original, selections, reason, returns, 'GBP')).toBe(error);
  });

  test('quantity is judged by the money left when no smaller amount is typed', () => {
    const single: RefundSaleItem = { id: 'c', name: 'Case', qty: 2, unit_price: 10, line_total: 20, source: 'inventory' };
    const typedEarlier: RefundableSale = { id: 'r', type: 'refund', original_transaction_id: 'sale-1', total_amount: -15, items: [{ ...single, qty: 1, line_total: 15 }] };
    expect(refundError({ ...sale, items: [single] }, [{ item: single, qty: 2, amountOverride: 5 }], 'x', [typedEarlier])).toBeNull();
    expect(refundError({ ...sale, items: [single] }, [{ item: single, qty: 2 }], 'x', [typedEarlier], 'GBP')).toBe('Cannot refund £20.00 for "Case" — only £5.00 remains.');
  });

  test.each([
    ['cash', null, 30, null],
    ['mixed', { cash_amount: 10, card_amount: 20 }, 30, null],
    ['mixed', { cash_amount: 10, card_amount: 19.98 }, 30, null],
    ['mixed', { cash_amount: 10, card_amount: 19.97 }, 30, 'Split refund must equal total. Cash+Card = £29.97'],
  ] as const)('split %s %o for %d → %s', (method, split, total, error) => {
    expect(splitRefundError(method, split, total, 'GBP')).toBe(error);
  });
});

describe('the refund record', () => {
  test('signs, VAT at the original rate, the lines given back and the note', () => {
    const record = buildRefundRecord(input([{ item: cables, qty: 1 }, { item: deposit, qty: 1, amountOverride: 12 }], { notes: ' Box damaged ' }));
    expect(record).toMatchObject({
      type: 'refund',
      subtotal: -22,
      total_amount: -22,
      tax_amount: -3.67,
      tax_rate: 20,
      payment_method: 'cash',
      payment_details: null,
      original_transaction_id: 'sale-1',
      refund_reason: 'Customer changed mind',
      repair_id: R,
      notes: 'Box damaged — Refund for RCP-261215-aaaa',
      staff_id: 'st-1',
      staff_name: 'Sam Till',
    });
    expect(record.items.map((i) => [i.id, i.qty, i.unit_price, i.line_total, i.line_kind, i.stock_disposition ?? null, i.repair_id ?? null])).toEqual([
      [ITEM, 1, 10, 10, 'refund', 'restock', null],
      [deposit.id, 1, 12, 12, 'refund', null, R],
    ]);
  });

  test('12.00 at 20 % holds 2.00 VAT; a sale at 0 % stays at 0 %; a missing rate takes the shop\u2019s', () => {
    const twelve = { ...cables, qty: 1, line_total: 12, unit_price: 12 };
    expect(buildRefundRecord(input([{ item: twelve, qty: 1 }])).tax_amount).toBe(-2);
    expect(buildRefundRecord(input([{ item: twelve, qty: 1 }], { sale: { ...sale, tax_rate: 0 } }))).toMatchObject({ tax_rate: 0, tax_amount: -0 });
    expect(refundTaxRate(undefined, 5)).toBe(5);
    expect(refundTaxRate(null, undefined)).toBe(20);
  });

  test('refunding only the case of a repair sale names no repair; faulty is marked', () => {
    const record = buildRefundRecord(input([{ item: cables, qty: 1 }], { faulty: true, reason: 'Faulty - DOA' }));
    expect(record).toMatchObject({ repair_id: null, refund_reason: 'Faulty - DOA [FAULTY]' });
    expect(record.items[0]?.stock_disposition).toBe('faulty');
  });

  test('a split refund keeps its cash and card parts', () => {
    expect(buildRefundRecord(input([{ item: cables, qty: 3 }], { method: 'mixed', split: { cash_amount: 10, card_amount: 20 } })).payment_details).toEqual({ cash_amount: 10, card_amount: 20 });
  });

  test('total of typed and counted lines', () => {
    expect(refundTotal([{ item: cables, qty: 2 }, { item: deposit, qty: 1, amountOverride: 20.5 }])).toBe(40);
  });
});

describe('stock a refund moves', () => {
  test.each<[string, RefundSelection[], { faulty: boolean; restock?: boolean }, Array<[string, number, string]>]>([
    ['units back on the shelf at their cost', [{ item: cables, qty: 2 }], { faulty: false }, [[ITEM, 2, 'restock']]],
    ['a partial-value refund never restocks', [{ item: cables, qty: 1, amountOverride: 5 }], { faulty: false }, []],
    ['faulty goods are recorded, not restocked', [{ item: cables, qty: 1 }], { faulty: true }, [[ITEM, 1, 'faulty']]],
    ['restocking turned off', [{ item: cables, qty: 1 }], { faulty: false, restock: false }, []],
    ['services move no stock', [{ item: deposit, qty: 1 }], { faulty: false }, []],
  ])('%s', (_name, selections, options, moves) => {
    expect(refundStockMoves(selections, options).map((m) => [m.inventoryId, m.qty, m.disposition])).toEqual(moves);
  });

  test.each([
    [ITEM, ITEM],
    [`${ITEM}-1765800000000`, ITEM],
    [`${ITEM}-1765800000000-ab12c`, ITEM],
    ['not-a-uuid-123', 'not-a-uuid-123'],
  ])('the stock item of line %s is %s', (id, item) => {
    expect(stockItemId({ id })).toBe(item);
  });
});

describe('refunds without a receipt', () => {
  const linked: ManualRefundLine = { id: ITEM, name: 'USB-C cable', qty: 2, unit_price: -10, cost_price: 4, source: 'inventory', stock_disposition: 'supplier' };
  const freeText: ManualRefundLine = { id: 'manual-abc', name: 'Screen clean', qty: 1, unit_price: 5, source: 'manual', stock_disposition: 'restock' };

  test.each<[string, ManualRefundLine[], string, string | null]>([
    ['no lines', [], 'x', 'Add at least one item to refund.'],
    ['no reason', [freeText], '', 'Please select or enter a refund reason.'],
    ['nothing to give back', [{ ...freeText, unit_price: 0 }], 'x', 'Refund total must be greater than zero.'],
    ['fine', [linked, freeText], 'x', null],
  ])('%s', (_name, lines, reason, error) => {
    expect(manualRefundError(lines, reason, 'cash', null)).toBe(error);
  });

  test('the record: positive unit prices, no sale and no repair, supplier mark, the default note', () => {
    const record = buildManualRefundRecord({ shopId: 'shop-1', lines: [linked, freeText], reason: 'Wrong item', method: 'card', staff: STAFF, shopVatRate: 20 });
    expect(record).toMatchObject({ total_amount: -25, tax_amount: -4.17, original_transaction_id: null, repair_id: null, refund_reason: 'Wrong item [SUPPLIER]', notes: 'Manual refund (no original receipt)' });
    expect(record.items.map((i) => [i.unit_price, i.line_total, i.source, i.stock_disposition])).toEqual([
      [10, 20, 'inventory', 'supplier'],
      [5, 5, 'manual', 'restock'],
    ]);
    expect(manualRefundStockMoves([linked, freeText])).toEqual([{ inventoryId: ITEM, qty: 2, costPrice: 4, disposition: 'supplier' }]);
  });
});
