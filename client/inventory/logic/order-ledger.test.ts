import { describe, expect, test } from 'vitest';
import {
  allocateOrderDeposit,
  buildOrderLedger,
  cancelledLedger,
  collectedLedger,
  openOrderTransactions,
  readOrderLedger,
  withBalancePayment,
  withBalancePaymentRemoved,
  type SupplierOrder,
} from './order-ledger';

const line = (id: string, total: number, toOrder = true) => ({ id, total, toOrder });

describe('sharing a deposit over ordered lines', () => {
  test.each([
    { name: 'in proportion', lines: [line('a', 60), line('b', 40)], paid: 50, shares: { a: 30, b: 20 } },
    { name: 'capped at the ordered total', lines: [line('a', 10), line('b', 5)], paid: 100, shares: { a: 10, b: 5 } },
    { name: 'only ordered lines with a positive total', lines: [line('a', 10), line('x', 99, false), line('z', 0)], paid: 4, shares: { a: 4 } },
    { name: 'nothing paid', lines: [line('a', 10)], paid: 0, shares: { a: 0 } },
    // Rounding each line half up would give three lines 0.02 and leave the last −0.01.
    { name: 'never a negative share', lines: [line('a', 0.03), line('b', 0.03), line('c', 0.03), line('d', 0.01)], paid: 0.05, shares: { a: 0.02, b: 0.02, c: 0.01, d: 0 } },
    { name: 'pennies that do not divide', lines: [line('a', 1), line('b', 1), line('c', 1)], paid: 1, shares: { a: 0.34, b: 0.33, c: 0.33 } },
  ])('$name', ({ lines, paid, shares }) => {
    const result = Object.fromEntries(allocateOrderDeposit(lines, paid));
    expect(result).toEqual(shares);
  });
});

describe('a till order from basket to collection', () => {
  const lines = [
    { name: 'iPhone case', receipt_name: 'Case (blue)', qty: 1, full_total: 60 },
    { name: '', receipt_name: null, qty: 2, full_total: 40 },
  ];

  test.each([
    { typed: null, deposit: 100, balance: 0, status: 'settled' },
    { typed: 30, deposit: 30, balance: 70, status: 'open' },
    { typed: 0, deposit: 0, balance: 100, status: 'open' },
    { typed: 250, deposit: 100, balance: 0, status: 'settled' },
  ])('typed $typed paid now', ({ typed, deposit, balance, status }) => {
    const order = buildOrderLedger(lines, typed);
    expect(order).toMatchObject({ order_total: 100, deposit_paid: deposit, balance_due: balance, status });
    expect(order.lines.map((l) => l.name)).toEqual(['Case (blue)', 'Item']);
  });

  test('paying the balance settles; deleting that payment reopens it with the balance due and uncollected', () => {
    const open = buildOrderLedger(lines, 30);
    const overpaid = withBalancePayment(open, 90);
    expect(overpaid).toMatchObject({ deposit_paid: 100, balance_due: 0, status: 'settled' });
    const collected = collectedLedger(overpaid, new Date('2026-12-16T12:00:00Z'), { id: 's', name: 'Sam' });
    const reopened = withBalancePaymentRemoved(collected, 70);
    expect(reopened).toMatchObject({ deposit_paid: 30, balance_due: 70, status: 'open' });
    expect(reopened.collected_at).toBeUndefined();
    expect(withBalancePaymentRemoved(open, 500)).toMatchObject({ deposit_paid: 0, balance_due: 100 });
  });

  test.each([
    { raw: { status: 'open', balance_due: 0.005 }, status: 'settled', balance: 0 },
    { raw: { status: 'open', balance_due: 0.01 }, status: 'open', balance: 0.01 },
    { raw: { status: 'open', balance_due: 12.5 }, status: 'open', balance: 12.5 },
    { raw: { status: 'open', balance_due: 12.5, cancelled_at: '2026-12-01' }, status: 'cancelled', balance: 0 },
    { raw: { status: 'cancelled', balance_due: 12.5 }, status: 'cancelled', balance: 0 },
  ])('effective ledger $raw', ({ raw, status, balance }) => {
    const ledger = readOrderLedger({ payment_details: { supplier_order: { lines: [], order_total: 20, deposit_paid: 7.5, ...raw } } });
    expect(ledger?.status).toBe(status);
    expect(ledger?.balance_due).toBe(balance);
  });

  test('open orders: not cancelled, not collected on the ledger or on their request; newest first', () => {
    const sale = (id: string, created: string, order: Partial<SupplierOrder> | null) => ({
      id,
      created_at: created,
      payment_details: order ? { supplier_order: { status: 'open', lines: [], order_total: 10, deposit_paid: 5, balance_due: 5, ...order } } : {},
    });
    const sales = [
      sale('plain', '2026-12-01', null),
      sale('older', '2026-12-02', {}),
      sale('newer', '2026-12-03', { status: 'settled', balance_due: 0 }),
      sale('cancelled', '2026-12-04', cancelledLedger(buildOrderLedger([{ name: 'x', qty: 1, full_total: 10 }], 5), new Date())),
      sale('handed-over', '2026-12-05', { collected_at: '2026-12-06' }),
      sale('request-collected', '2026-12-06', {}),
    ];
    const open = openOrderTransactions(sales, [{ transactionId: 'request-collected', status: 'collected' }, { transactionId: 'older', status: 'ordered' }]);
    expect(open.map((s) => s.id)).toEqual(['newer', 'older']);
  });
});
