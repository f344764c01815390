import { describe, expect, test } from 'vitest';
import {
  cleanRefundNote,
  isFaultyReason,
  isFullyRefunded,
  isPartlyRefunded,
  isRefundableLine,
  lineKey,
  netOfRefunds,
  overRefundedAmount,
  refundableQty,
  refundedAmountByLine,
  refundedQtyByLine,
  refundState,
  remainingAmount,
  remainingQty,
  remainingRefundable,
  type RefundableItem,
  type RefundableSale,
} from './refund-rules';

const R = '11111111-1111-4111-8111-111111111111';

const cables: RefundableItem = { id: 'cable', name: 'USB-C cable', qty: 3, unit_price: 10, line_total: 30, source: 'inventory' };
const charger: RefundableItem = { id: 'charger', name: 'Charger', qty: 1, unit_price: 12, line_total: 12, source: 'inventory' };

function sale(items: RefundableItem[], extra: Partial<RefundableSale> = {}): RefundableSale {
  const total = items.reduce((sum, item) => sum + (item.line_total ?? 0), 0);
  return { id: 'sale-1', type: 'sale', receipt_number: 'RCP-261215-aaaa', total_amount: total, subtotal: total, tax_amount: total / 6, items, ...extra };
}

let n = 0;
const refund = (lines: Array<[RefundableItem, number, number]>): RefundableSale => ({
  id: `refund-${++n}`,
  type: 'refund',
  original_transaction_id: 'sale-1',
  total_amount: -lines.reduce((sum, [, , amount]) => sum + amount, 0),
  items: lines.map(([item, qty, amount]) => ({ ...item, qty, line_total: amount, line_kind: 'refund' })),
});
const exchange = (item: RefundableItem, qty: number, value: number): RefundableSale => ({
  id: `exchange-${++n}`,
  type: 'exchange',
  original_transaction_id: 'sale-1',
  total_amount: 0,
  items: [
    { id: item.id, name: item.name, qty, unit_price: -value / qty, line_total: -value, line_kind: 'exchange_return' },
    { id: 'new-thing', name: 'Replacement', qty: 1, unit_price: value, line_total: value },
  ],
});

describe('what is left of a line after its refunds and exchanges', () => {
  test.each<[string, RefundableSale[], { amount: number; qty: number; refundable: number; full: boolean; part: boolean }]>([
    ['nothing refunded', [], { amount: 30, qty: 3, refundable: 3, full: false, part: false }],
    ['one of three refunded', [refund([[cables, 1, 10]])], { amount: 20, qty: 2, refundable: 2, full: false, part: true }],
    ['one refunded, one exchanged', [refund([[cables, 1, 10]]), exchange(cables, 1, 10)], { amount: 10, qty: 1, refundable: 1, full: false, part: true }],
    ['all gone', [refund([[cables, 2, 20]]), exchange(cables, 1, 10)], { amount: 0, qty: 0, refundable: 0, full: true, part: false }],
    ['a typed 15 for one unit leaves units for 15', [refund([[cables, 1, 15]])], { amount: 15, qty: 2, refundable: 2, full: false, part: true }],
  ])('%s', (_name, returns, expected) => {
    const s = sale([cables]);
    const amounts = refundedAmountByLine(s, returns);
    const qtys = refundedQtyByLine(s, returns);
    expect({
      amount: remainingAmount(cables, amounts),
      qty: remainingQty(cables, qtys),
      refundable: refundableQty(cables, amounts),
      full: isFullyRefunded(cables, amounts),
      part: isPartlyRefunded(cables, amounts),
    }).toEqual(expected);
  });

  test('a single line refunded for a typed 5.00 of 12.00 keeps 7.00 and its one unit', () => {
    const amounts = refundedAmountByLine(sale([charger]), [refund([[charger, 1, 5]])]);
    expect([remainingAmount(charger, amounts), refundableQty(charger, amounts)]).toEqual([7, 1]);
  });

  test('lines are told apart by repair, id and name; other sales\u2019 refunds do not count', () => {
    const repairLine = { ...charger, repair_id: R };
    const other = { ...refund([[charger, 1, 12]]), original_transaction_id: 'sale-2' };
    const amounts = refundedAmountByLine(sale([charger, repairLine]), [refund([[repairLine, 1, 12]]), other]);
    expect(lineKey(repairLine)).toBe(`${R}:charger:Charger`);
    expect([remainingAmount(charger, amounts), remainingAmount(repairLine, amounts)]).toEqual([12, 0]);
  });
});

describe('a sale net of its refunds', () => {
  const tradeIn: RefundableItem = { id: 'trade-in-1', name: 'Old phone', qty: 1, unit_price: -50, line_total: -50, line_kind: 'trade_in' };

  test.each<[string, RefundableItem, boolean]>([
    ['a sold line', cables, true],
    ['a trade-in (the shop bought it)', tradeIn, false],
    ['a free line', { ...charger, unit_price: 0, line_total: 0 }, false],
    ['a returned line of an exchange', { ...charger, line_total: -12, line_kind: 'exchange_return' }, false],
  ])('refundable: %s → %s', (_name, item, expected) => {
    expect(isRefundableLine(item)).toBe(expected);
  });

  test('a sale of 30 with a trade-in of 50 has 30 refundable, not 80', () => {
    const s = sale([cables, tradeIn]);
    expect(s.total_amount).toBe(-20);
    expect(remainingRefundable(s, [])).toBe(30);
    expect(netOfRefunds(s, [refund([[cables, 3, 30]])]).total_amount).toBe(-50);
  });

  test('a sale without lines: its total less its refunds', () => {
    const bare = sale([], { total_amount: 40 });
    expect(remainingRefundable(bare, [{ id: 'r', type: 'refund', original_transaction_id: 'sale-1', total_amount: -15, items: [] }])).toBe(25);
  });

  test.each<[string, RefundableSale[], 'none' | 'partial' | 'full']>([
    ['no refunds', [], 'none'],
    ['part refunded', [refund([[cables, 1, 10]])], 'partial'],
    ['all refunded or exchanged', [refund([[cables, 3, 30]]), exchange(charger, 1, 12)], 'full'],
  ])('state: %s', (_name, returns, state) => {
    expect(refundState(sale([cables, charger]), returns)).toBe(state);
  });

  test('a 100.00 sale with a 25.00 refund stands at 75.00 with its VAT scaled by 0.75', () => {
    const s = sale([{ id: 'tv', name: 'TV', qty: 1, unit_price: 100, line_total: 100 }], { tax_amount: 16.67, discount_amount: 10 });
    const net = netOfRefunds(s, [refund([[s.items![0]!, 1, 25]])]);
    expect(net).toMatchObject({ total_amount: 75, subtotal: 75, tax_amount: 12.5, discount_amount: 7.5 });
    expect(net.items).toEqual([{ id: 'tv', name: 'TV', qty: 1, unit_price: 75, line_total: 75 }]);
  });

  test('refunded lines go, part-refunded lines keep what remains, a repair\u2019s detail lines go with the repair', () => {
    const job = { id: `${R}-job-1`, name: 'Repair: iPhone', qty: 1, unit_price: 70, line_total: 70, repair_id: R, line_role: 'repair_job' };
    const part = { id: 'screen-1-x', name: 'Screen', qty: 1, unit_price: 0, line_total: 0, repair_id: R, line_role: 'repair_component', hide_price: true, display_amount: 70 };
    const s = sale([job, part, cables]);
    const net = netOfRefunds(s, [refund([[job, 1, 70]]), refund([[cables, 1, 10]])]);
    expect(net.items).toEqual([{ ...cables, qty: 2, unit_price: 10, line_total: 20 }]);
    expect(net.total_amount).toBe(20);
  });

  test('two tills refunding the same line offline: both stand and the sale shows the over-refund', () => {
    const s = sale([charger, cables]);
    const both = [refund([[charger, 1, 12]]), refund([[charger, 1, 12]])];
    expect(overRefundedAmount(s, both)).toBe(12);
    expect(remainingRefundable(s, both)).toBe(30);
    expect(overRefundedAmount(s, [refund([[charger, 1, 12]])])).toBe(0);
  });
});

test.each<[string | null, string | null]>([
  ['Box damaged — Refund for RCP-261215-aaaa', 'Box damaged'],
  ['Refund for RCP-261215-aaaa', null],
  ['Customer note — Refund for ABC', 'Customer note'],
  ['Plain note', 'Plain note'],
  ['', null],
  [null, null],
])('cleanRefundNote(%s) → %s', (notes, cleaned) => {
  expect(cleanRefundNote(notes, 'RCP-261215-aaaa')).toBe(cleaned);
});

test.each([
  ['Faulty - DOA', true],
  ['doa', true],
  ['Manufacturing DEFECT', true],
  ['Customer changed mind', false],
])('isFaultyReason(%s) → %s', (reason, faulty) => {
  expect(isFaultyReason(reason)).toBe(faulty);
});
