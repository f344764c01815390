import { describe, expect, test } from 'vitest';
import { toPennies } from '../../core/logic/money';
import { basketTotals, lineBreakdown, type BasketLine } from './basket';
import { line, tradeIn } from './basket-fixture';
import {
  amountDueNow,
  buildSaleRecords,
  cashQuickNotes,
  changeDue,
  checkoutError,
  confirmLabel,
  customerOrder,
  defaultPaymentMethod,
  enabledPaymentMethods,
  exactCash,
  shouldOpenDrawer,
  type CheckoutCheck,
  type SaleContext,
} from './checkout';
import { itemsTotal } from './sale-record';
import { defaultSplits } from './splits';

describe('payment methods', () => {
  test.each([
    [undefined, ['card', 'cash', 'mixed', 'transfer', 'invoice']],
    [{ card: false, mixed: false }, ['cash', 'transfer', 'invoice']],
    [{ card: false, cash: false, mixed: false, transfer: false, invoice: false }, ['card']],
  ])('enabled for %o', (setting, expected) => {
    expect(enabledPaymentMethods(setting)).toEqual(expected);
  });

  test.each([
    ['Terminal', ['card', 'cash'], 'card'],
    ['bank', ['card', 'transfer'], 'transfer'],
    ['CASH', ['card', 'cash'], 'cash'],
    ['bitcoin', ['cash', 'card'], 'card'],
    ['invoice', ['cash', 'card'], 'cash'],
    [null, ['cash'], 'cash'],
  ] as const)('default %s with %j offered → %s', (setting, enabled, expected) => {
    expect(defaultPaymentMethod(setting, [...enabled])).toBe(expected);
  });
});

describe('cash', () => {
  test.each([
    ['GBP', 12, [5, 10, 20, 50]],
    ['GBP', 30, [10, 20, 50]],
    ['GBP', 300, [20, 50]],
    ['USD', 30, [10, 20, 50, 100]],
    ['EUR', 4, [5, 10, 20, 50, 100, 200]],
    ['JPY', 30, [10, 20, 50]],
  ])('quick notes in %s for %d', (currency, total, expected) => {
    expect(cashQuickNotes(currency, total)).toEqual(expected);
  });

  test('"Exact" is the amount to the penny and change never goes below zero', () => {
    expect([exactCash(1.1), exactCash(0.3), exactCash(19.99), exactCash(-4)]).toEqual([1.1, 0.3, 19.99, 0]);
    expect([changeDue(20, 12.35, 'cash'), changeDue(10, 12.35, 'cash'), changeDue(20, 12.35, 'card'), changeDue(null, 5, 'cash')]).toEqual([7.65, 0, 0, 0]);
  });

  test.each([
    ['cash', undefined, 0, true],
    ['card', undefined, 0, false],
    ['mixed', undefined, 10, true],
    ['mixed', undefined, 0, false],
    ['terminal', { card: true }, 0, true],
    ['transfer', '{"transfer": true}', 0, true],
    ['cash', '{not json', 0, true],
    ['cash', { cash: false }, 0, false],
  ])('drawer for %s with %o (cash part %d): %s', (method, setting, cash, expected) => {
    expect(shouldOpenDrawer(method, setting, cash)).toBe(expected);
  });

  test('the confirm button', () => {
    expect([confirmLabel(-0.01), confirmLabel(0), confirmLabel(0.004), confirmLabel(5)]).toEqual(['Complete, Pay Customer', 'Complete — No Charge', 'Complete — No Charge', 'Confirm Sale']);
  });
});

describe('checks on confirm, in order', () => {
  const base: CheckoutCheck = {
    staff: { id: 's1', name: 'Sam' },
    lines: [line({ price: 50 })],
    method: 'cash',
    due: 50,
    splits: defaultSplits(50),
    cashTyped: '',
    hasGateways: false,
    gatewayId: null,
    currency: 'GBP',
  };
  test.each<[string, Partial<CheckoutCheck>, string | null]>([
    ['a plain cash sale', {}, null],
    ['no salesperson comes first', { staff: null, lines: [] }, 'Please select a salesperson first.'],
    ['an empty basket', { lines: [] }, 'Basket is empty.'],
    ['a split short by two pennies', { method: 'mixed', splits: [{ id: 'a', method: 'cash', amount: 30 }, { id: 'b', method: 'card', amount: 19.98 }] }, 'Split payment must equal £50.00. Entered £49.98'],
    ['cash typed below what is due', { cashTyped: '49.99' }, 'Cash received (£49.99) is less than the £50.00 due. Enter at least £50.00, or leave it blank for the exact amount.'],
    ['cash typed as text', { cashTyped: 'fifty' }, 'Enter the cash received as an amount, for example 20 or 12.50.'],
    ['cash typed exactly', { cashTyped: '50.00' }, null],
    ['a card sale with terminals and none chosen', { method: 'card', hasGateways: true }, 'Please select a payment terminal.'],
    ['a split with a card part and no terminal', { method: 'mixed', hasGateways: true, splits: [{ id: 'a', method: 'cash', amount: 30 }, { id: 'b', method: 'card', amount: 20 }] }, 'Please select a payment terminal.'],
    ['a card payout needs no terminal', { method: 'card', hasGateways: true, due: -20 }, null],
  ])('%s', (_name, change, expected) => {
    expect(checkoutError({ ...base, ...change })).toBe(expected);
  });
});

const context = (fields: Partial<SaleContext> = {}): SaleContext => ({
  shopId: 'shop-1',
  staff: { id: 'staff-1', name: 'Sam Seller' },
  vatRate: 20,
  currency: 'GBP',
  method: 'cash',
  cashTyped: '',
  splits: [],
  promo: null,
  gatewayId: null,
  paymentAttemptId: null,
  order: null,
  ...fields,
});

function records(lines: BasketLine[], fields: Partial<SaleContext> = {}, order?: { type: 'fixed' | 'percent'; value: number }, promo?: { type: string; value: number }) {
  const totals = basketTotals(lines, order?.type ?? null, order?.value ?? 0, promo ?? null, 20);
  return buildSaleRecords(lines, totals, context(fields));
}

describe('the sale record', () => {
  test('a cash sale with change: items, totals and payment details', () => {
    const [sale] = records([line({ id: 'a', price: 12.35, name: 'Case', receipt_name: 'Cases — Case', note: '  gift  ' })], { cashTyped: '20' });
    expect(sale).toMatchObject({
      type: 'sale',
      total_amount: 12.35,
      subtotal: 12.35,
      tax_amount: 2.06,
      tax_rate: 20,
      payment_method: 'cash',
      payment_details: { cash_received: 20, change_due: 7.65 },
      staff_id: 'staff-1',
      staff_name: 'Sam Seller',
      repair_id: null,
    });
    expect(sale!.items[0]).toMatchObject({ id: 'a', name: 'Cases — Case', unit_price: 12.35, line_total: 12.35, note: 'gift', tax_included: true });
  });

  test('a trade-in of 50.00 against a sale of 30.00 paid in cash pays the customer 20.00', () => {
    const [sale] = records([line({ price: 30 }), tradeIn(50, { note: 'cracked', trade_in_contact: { first_name: 'Ann' } })]);
    expect(sale).toMatchObject({
      total_amount: -20,
      payment_details: { trade_in: true, payout_method: 'cash', customer_payout: 20, trade_in_contact: { first_name: 'Ann' } },
      notes: 'Trade-in | Paid to customer £20.00 via cash | Old phone — cracked — £50.00',
    });
    expect(sale!.payment_details).not.toHaveProperty('cash_received');
  });

  test('a split sale stores its split block', () => {
    const [sale] = records([line({ price: 50 })], {
      method: 'mixed',
      splits: [
        { id: 'split-1', method: 'cash', amount: 30 },
        { id: 'split-2', method: 'card', amount: 20 },
      ],
    });
    expect(sale!.payment_details).toEqual({ cash_amount: 30, card_amount: 20, splits: [{ method: 'cash', amount: 30 }, { method: 'card', amount: 20 }] });
  });

  test('an order of 100.00 with 20.00 paid now', () => {
    const lines = [line({ id: 'o', price: 100, to_order: true })];
    const totals = basketTotals(lines, null, 0, null, 20);
    const order = customerOrder(lineBreakdown(lines, totals.saleDiscountRatio, 20), '20', { first_name: ' Bo ' });
    expect(order).toMatchObject({ status: 'open', order_total: 100, deposit_paid: 20, balance_due: 80, customer: { first_name: 'Bo' } });
    expect(amountDueNow(totals.total, order)).toBe(20);
    const [sale] = buildSaleRecords(lines, totals, context({ order }));
    expect(sale).toMatchObject({ total_amount: 20, subtotal: 20, tax_amount: 3.33, payment_details: { supplier_order: { balance_due: 80 } } });
    expect(sale!.items[0]).toMatchObject({ line_total: 20, order_full: 100, to_order: true });
  });

  test.each([
    ['blank pays the full order', '', 100, 0, 'settled'],
    ['an amount above the order is clamped', '150', 100, 0, 'settled'],
    ['"0 now" takes nothing', '0', 0, 100, 'open'],
  ])('pay now: %s', (_name, payNow, deposit, balance, status) => {
    const lines = [line({ id: 'o', price: 100, to_order: true })];
    expect(customerOrder(lineBreakdown(lines, 1, 20), payNow)).toMatchObject({ deposit_paid: deposit, balance_due: balance, status });
  });

  test('an order priced after the order discount: the customer never pays more than the sale', () => {
    const lines = [line({ id: 'o', price: 100, to_order: true }), line({ id: 'p', price: 20 })];
    const totals = basketTotals(lines, 'percent', 10, null, 20);
    const order = customerOrder(lineBreakdown(lines, totals.saleDiscountRatio, 20), '30')!;
    const [sale] = buildSaleRecords(lines, totals, context({ order }));
    expect(order.order_total).toBe(90);
    expect(toPennies(sale!.total_amount) + toPennies(order.balance_due)).toBe(toPennies(totals.total));
    expect(itemsTotal(sale!.items)).toBe(sale!.total_amount);
  });

  test('a deposit spread over several ordered lines adds up exactly', () => {
    const lines = [line({ id: 'a', price: 33.33, to_order: true }), line({ id: 'b', price: 33.33, to_order: true }), line({ id: 'c', price: 33.34, to_order: true })];
    const totals = basketTotals(lines, null, 0, null, 20);
    const order = customerOrder(lineBreakdown(lines, 1, 20), '10')!;
    const [sale] = buildSaleRecords(lines, totals, context({ order }));
    expect(sale!.items.map((i) => i.line_total)).toEqual([3.33, 3.33, 3.34]);
    expect(itemsTotal(sale!.items)).toBe(10);
  });

  test('two repairs paid together give one record each; the promo stays with the first', () => {
    const lines = [line({ id: 'r1', price: 60, repair_id: 'rep-1' }), line({ id: 'r2', price: 40, repair_id: 'rep-2' })];
    const sales = records(lines, { promo: { id: 'promo-1' } }, undefined, { type: 'fixed', value: 10 });
    expect(sales.map((s) => [s.type, s.repair_id, s.total_amount, s.discount_amount, s.promo_code_id])).toEqual([
      ['repair_payment', 'rep-1', 54, 6, 'promo-1'],
      ['repair_payment', 'rep-2', 36, 4, null],
    ]);
  });

  test('a repair with an accessory is one sale linked to that repair; an order balance names the order sale', () => {
    expect(records([line({ id: 'r1', price: 60, repair_id: 'rep-1' }), line({ id: 'x', price: 5 })])[0]).toMatchObject({ type: 'sale', repair_id: 'rep-1' });
    const [balance] = records([line({ id: 'order-balance-t9', price: 80, source: 'service', balance_of_transaction_id: 't9', balance_of_receipt: 'RCP-261215-ab12' })]);
    expect(balance).toMatchObject({ original_transaction_id: 't9', payment_details: { order_balance_of: { transaction_id: 't9', receipt_number: 'RCP-261215-ab12' } } });
    expect(balance!.items[0]).toMatchObject({ order_balance: true, balance_of_receipt: 'RCP-261215-ab12' });
  });

  test('rounding traps: the lines, VAT and total of a stored sale agree to the penny', () => {
    const lines = [line({ id: 'a', price: 1.005 }), line({ id: 'b', price: 0.7, qty: 3, tax_included: false }), line({ id: 'c', price: 9.99, line_discount_type: 'percent', line_discount_value: 15 })];
    const [sale] = records(lines, {}, { type: 'percent', value: 7.5 }, { type: 'fixed', value: 1.11 });
    expect(itemsTotal(sale!.items)).toBe(sale!.total_amount);
    expect(sale!.payment_details).toMatchObject({ cash_received: sale!.total_amount, change_due: 0 });
  });
});
