import { describe, expect, test } from 'vitest';
import { buildExchangeRecord, exchangeCompleteMessage, exchangeError, exchangeStockMoves, type ExchangeCheck, type ExchangeInput, type ExchangeReplacement } from './exchange-records';
import type { RefundSaleItem, RefundSaleRecord } from './refund-records';
import type { RefundableSale } from './refund-rules';

const ITEM = '33333333-3333-4333-8333-333333333333';
const R = '11111111-1111-4111-8111-111111111111';
const STAFF = { id: 'st-1', name: 'Sam Till' };

const headphones: RefundSaleItem = { id: ITEM, name: 'Headphones', qty: 2, unit_price: 20, line_total: 40, source: 'inventory', cost_price: 8, barcode: '5000000000001' };
const sale: RefundSaleRecord = { id: 'sale-1', type: 'sale', receipt_number: 'RCP-261215-aaaa', total_amount: 40, items: [headphones] };
const replacement = (price: number, qty = 1): ExchangeReplacement => ({ id: 'new-1', name: 'Earbuds', barcode: '5000000000002', qty, unit_price: price, cost_price: 5, line_discount_type: null, line_discount_value: 0, line_total: price * qty, source: 'inventory', tax_included: true });

const input = (extra: Partial<ExchangeInput>): ExchangeInput => ({
  shopId: 'shop-1',
  sale,
  returns: [{ item: headphones, qty: 1 }],
  replacements: [replacement(15)],
  earlier: [],
  reason: 'Wrong colour',
  faulty: false,
  method: 'cash',
  shopVatRate: 20,
  staff: STAFF,
  currency: 'GBP',
  ...extra,
});

describe('the exchange record and its difference', () => {
  test('a 20.00 item for a 15.00 item in cash: credit 5.00', () => {
    const record = buildExchangeRecord(input({}));
    expect(record).toMatchObject({ type: 'exchange', total_amount: -5, subtotal: -5, tax_amount: 0, tax_rate: 20, original_transaction_id: 'sale-1', payment_method: 'cash' });
    expect(record.payment_details).toEqual({ exchange_original_receipt: 'RCP-261215-aaaa', exchange_reason: 'Wrong colour', exchange_return_total: 20, exchange_new_total: 15, credit_amount: 5, payout_method: 'cash' });
    expect(record.notes).toBe('Exchange: Wrong colour | Return: £20.00 | New: £15.00 | Credit £5.00 via cash');
    expect(record.items[0]).toEqual({ id: ITEM, name: 'Headphones', barcode: '5000000000001', qty: 1, unit_price: -20, line_total: -20, tax_included: true, line_kind: 'exchange_return', source: 'inventory', stock_disposition: 'restock' });
    expect(record.items[1]).toMatchObject({ name: 'Earbuds', line_total: 15 });
  });

  test.each<[string, Partial<ExchangeInput>, number, Record<string, unknown>, string]>([
    ['even swap', { replacements: [replacement(20)] }, 0, {}, ' | Even swap'],
    ['the customer pays in cash', { replacements: [replacement(25)] }, 5, { cash_received: 5 }, ' | Collect £5.00'],
    ['the customer pays split', { replacements: [replacement(30)], method: 'mixed', splitDetails: { cash_amount: 4, card_amount: 6, splits: [] } }, 10, { cash_amount: 4, card_amount: 6, splits: [] }, ' | Collect £10.00'],
  ])('%s', (_name, extra, total, details, ending) => {
    const record = buildExchangeRecord(input(extra));
    expect(record.total_amount).toBe(total);
    expect(record.payment_details).toMatchObject(details);
    expect(String(record.notes).endsWith(ending)).toBe(true);
  });

  test('a card difference keeps the terminal and its reference; a faulty return is marked and not restocked', () => {
    const record = buildExchangeRecord(input({ replacements: [replacement(25)], method: 'card', gatewayId: 'gw-1', attemptId: 'ref-9', faulty: true }));
    expect(record).toMatchObject({ payment_gateway_id: 'gw-1', payment_attempt_id: 'ref-9' });
    expect(String(record.notes).startsWith('Exchange: Wrong colour [FAULTY] | ')).toBe(true);
    expect(exchangeStockMoves([{ item: headphones, qty: 1 }], true)).toEqual([{ inventoryId: ITEM, qty: 1, costPrice: 8, disposition: 'faulty' }]);
  });

  test('what was refunded before lowers the value returned; a repair line keeps its repair', () => {
    const repairLine: RefundSaleItem = { id: 'case-1', name: 'Case', qty: 1, unit_price: 12, line_total: 12, repair_id: R };
    const earlier: RefundableSale = { id: 'r1', type: 'refund', original_transaction_id: 'sale-1', total_amount: -5, items: [{ ...repairLine, line_total: 5, line_kind: 'refund' }] };
    const record = buildExchangeRecord(input({ sale: { ...sale, items: [repairLine] }, returns: [{ item: repairLine, qty: 1 }], earlier: [earlier], replacements: [replacement(7)] }));
    expect(record.items[0]).toMatchObject({ line_total: -7, repair_id: R });
    expect(record.total_amount).toBe(0);
  });
});

describe('exchange checks', () => {
  const check = (extra: Partial<ExchangeCheck>): ExchangeCheck => ({ sale, returns: [{ item: headphones, qty: 1 }], replacements: [replacement(15)], reason: 'Wrong colour', earlier: [], method: 'cash', currency: 'GBP', ...extra });
  const exchangedBoth: RefundableSale = { id: 'e1', type: 'exchange', original_transaction_id: 'sale-1', total_amount: 0, items: [{ id: ITEM, name: 'Headphones', qty: 2, unit_price: -20, line_total: -40, line_kind: 'exchange_return' }] };
  const refundedOne: RefundableSale = { id: 'r1', type: 'refund', original_transaction_id: 'sale-1', total_amount: -20, items: [{ ...headphones, qty: 1, line_total: 20 }] };

  test.each<[string, Partial<ExchangeCheck>, string | null]>([
    ['fine', {}, null],
    ['a refund receipt', { sale: { ...sale, type: 'refund' } }, 'Cannot exchange a refund or exchange receipt.'],
    ['an exchange receipt', { sale: { ...sale, type: 'exchange' } }, 'Cannot exchange a refund or exchange receipt.'],
    ['no reason', { reason: ' ' }, 'Please select or enter an exchange reason.'],
    ['nothing returned', { returns: [{ item: headphones, qty: 0 }] }, 'Select at least one item to return.'],
    ['no replacement', { replacements: [] }, 'Add at least one replacement item (scan or search), or use Refund if the customer is not taking a new product.'],
    ['already exchanged', { earlier: [exchangedBoth] }, '"Headphones" has already been fully refunded or exchanged.'],
    ['more than is left after a refund', { returns: [{ item: headphones, qty: 2 }], earlier: [refundedOne] }, 'Cannot exchange qty 2 for "Headphones" — only 1 remains.'],
    ['a split short of the difference', { replacements: [replacement(30)], method: 'mixed', splitTotal: 9.98 }, 'Split payment must equal balance due. Entered £9.98'],
    ['a split that covers it', { replacements: [replacement(30)], method: 'mixed', splitTotal: 10 }, null],
    ['card with terminals and none chosen', { replacements: [replacement(30)], method: 'card', terminalMissing: true }, 'Please select a payment terminal.'],
    ['no terminal needed when the customer gets credit', { method: 'card', terminalMissing: true }, null],
  ])('%s', (_name, extra, error) => {
    expect(exchangeError(check(extra))).toBe(error);
  });
});

test.each([
  [0, 'cash', false, 'Exchange complete: RCP-1 — even swap'],
  [500, 'Cash', true, 'Exchange complete: RCP-1 — collect £5.00 (saved offline)'],
  [-250, 'Card', false, 'Exchange complete: RCP-1 — credit £2.50 via Card'],
])('message for a difference of %ip', (difference, label, offline, message) => {
  expect(exchangeCompleteMessage('RCP-1', difference, label, offline, 'GBP')).toBe(message);
});
