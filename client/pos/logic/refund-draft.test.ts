import { expect, test } from 'vitest';
import { initialChoices, readRefundDraft, reasonText, returnReasons, selectionsOf, stepQty, typedAmount, OTHER_REASON } from './refund-draft';
import type { RefundSaleItem, RefundSaleRecord } from './refund-records';
import type { RefundableSale } from './refund-rules';

const cables: RefundSaleItem = { id: 'cable', name: 'Cable', qty: 3, unit_price: 10, line_total: 30 };
const glass: RefundSaleItem = { id: 'glass', name: 'Glass', qty: 1, unit_price: 8, line_total: 8 };
const tradeIn: RefundSaleItem = { id: 'trade', name: 'Old phone', qty: 1, unit_price: -40, line_total: -40, line_kind: 'trade_in' };
const sale: RefundSaleRecord = { id: 's', type: 'sale', total_amount: -2, items: [cables, glass, tradeIn] };
const earlier: RefundableSale[] = [{ id: 'r', type: 'refund', original_transaction_id: 's', total_amount: -18, items: [{ ...cables, qty: 1, line_total: 10 }, { ...glass, line_total: 8 }] }];

test('the panel offers what is left, each line chosen with what can still go back', () => {
  expect(initialChoices(sale, earlier)).toEqual({ ':cable:Cable': { selected: true, qty: 2, amount: '' } });
});

test('quantity steps stay within 1 and what is left, and drop a typed amount', () => {
  expect(stepQty({ selected: true, qty: 2, amount: '5' }, +1, 2)).toEqual({ selected: true, qty: 2, amount: '' });
  expect(stepQty({ selected: true, qty: 1, amount: '' }, -1, 2).qty).toBe(1);
});

test.each([
  ['4.505', 20, 4.51],
  ['£25', 20, 20],
  ['0.001', 20, 0.01],
  ['', 20, null],
  ['abc', 20, null],
])('typed %s with %d left → %s', (text, remaining, amount) => {
  expect(typedAmount(text, remaining)).toBe(amount);
});

test('selections carry the units and a typed amount of the chosen lines only', () => {
  const choices = { ':cable:Cable': { selected: true, qty: 1, amount: '7.5' } };
  expect(selectionsOf(sale, earlier, choices)).toEqual([{ item: cables, qty: 1, amountOverride: 7.5 }]);
  expect(selectionsOf(sale, earlier, { ':cable:Cable': { selected: false, qty: 1, amount: '' } })).toEqual([]);
});

test('reasons: the shop\u2019s list or the built-in one, and "Other..." takes the typed text', () => {
  expect(returnReasons([' Damaged box ', '', 3])).toEqual(['Damaged box']);
  expect(returnReasons(undefined)[0]).toBe('Customer changed mind');
  expect(reasonText(OTHER_REASON, '  Price match ')).toBe('Price match');
});

test('a damaged draft is no draft', () => {
  expect(readRefundDraft('{not json')).toBeNull();
  expect(readRefundDraft('{"reason":"x","manualLines":"oops"}')).toMatchObject({ reason: 'x', manualLines: [], method: 'cash' });
});
