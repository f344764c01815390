import { expect, test } from 'vitest';
import { countsInMoneyTotals, isCreditItem, itemsTotal, makeReceiptNumber, paymentMethodLabel, readPaymentMethod, splitPartsOf, withoutBookkeeping } from './sale-record';

test.each([
  ['terminal', 'card', 'Card'],
  ['BANK', 'transfer', 'Bank'],
  ['mixed', 'mixed', 'Split'],
  ['cheque', null, 'cheque'],
])('payment method %s reads as %s (%s)', (stored, method, label) => {
  expect(readPaymentMethod(stored)).toBe(method);
  expect(paymentMethodLabel(stored)).toBe(label);
});

test('readers of a stored record', () => {
  expect(makeReceiptNumber('3F9A0c1d-0000-4000-8000-000000000000', new Date(2026, 4, 22))).toBe('RCP-260522-3f9a');
  expect(splitPartsOf({ cash_amount: 30, card_amount: 20 })).toEqual([{ method: 'cash', amount: 30 }, { method: 'card', amount: 20 }]);
  expect(splitPartsOf({ splits: [{ method: 'transfer', amount: 5 }], cash_amount: 30 })).toEqual([{ method: 'transfer', amount: 5 }]);
  expect(itemsTotal([{ line_total: 0.1 }, { line_total: 0.2 }])).toBe(0.3);
  expect([isCreditItem({ line_kind: 'trade_in', unit_price: 5 }), isCreditItem({ unit_price: -1 }), isCreditItem({ unit_price: 0 })]).toEqual([true, true, false]);
  expect([countsInMoneyTotals({ type: 'warranty_claim' }), countsInMoneyTotals({ type: 'refund' })]).toEqual([false, true]);
  expect(withoutBookkeeping({ id: 'a', _syncStatus: 'pending', _localOnly: true, _modifiedAt: 'x' })).toEqual({ id: 'a' });
});
