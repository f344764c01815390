import { describe, expect, test } from 'vitest';
import { collectedDueNote, paymentLineSummary, paymentStatusText, refundablePayments, repairRefundMethods, takePaymentLabel } from './payment-panel';

const R = '11111111-1111-4111-8111-111111111111';
const money = (n: number) => `£${n.toFixed(2)}`;

test.each([
  [{ total: 120, paid: 0, collected: false }, 'Unpaid · Outstanding £120.00'],
  [{ total: 120, paid: 20, collected: false }, 'Deposit £20.00 · Outstanding £100.00'],
  [{ total: 120, paid: 120, collected: false }, 'Paid £120.00'],
  [{ total: 120, paid: 120, collected: true }, 'Collected · Paid £120.00'],
  [{ total: 120, paid: 100, collected: true }, 'Collected · Outstanding £20.00'],
])('status of %o', (figures, text) => {
  expect(paymentStatusText(figures, money)).toBe(text);
});

test('payment buttons and the collected note', () => {
  expect(takePaymentLabel(120, 0, 1, money)).toBe('Take full payment of £120.00');
  expect(takePaymentLabel(100, 20, 1, money)).toBe('Take remaining balance of £100.00');
  expect(takePaymentLabel(100, 20, 3, money)).toBe('Take Payment…');
  expect(collectedDueNote(20, true, 100, money)).toBe('Refunds reduced net paid. Outstanding £20.00 — you can still take payment below.');
  expect(collectedDueNote(20, false, 0, money)).toBe('Device collected but payment is still due (£20.00). Use Take Payment below.');
  expect(repairRefundMethods(['card', 'cash', 'mixed'])).toEqual(['card', 'cash']);
});

describe('payments that can still be refunded', () => {
  const deposit = { id: 'p1', type: 'repair_payment' as const, created_at: '2026-12-14T10:00:00Z', total_amount: 20, items: [{ id: `deposit-${R}-1-0`, name: 'Deposit for Repair #TKT-1', source: 'service' as const, qty: 1, unit_price: 20, line_total: 20, repair_id: R }] };
  const balance = { id: 'p2', type: 'sale' as const, created_at: '2026-12-15T10:00:00Z', total_amount: 115, items: [{ id: 'job', name: 'Repair: iPhone', qty: 1, unit_price: 100, line_total: 100, repair_id: R }, { id: 'case', name: 'Case', qty: 1, unit_price: 15, line_total: 15 }] };
  const other = { id: 'p3', type: 'sale' as const, created_at: '2026-12-15T11:00:00Z', total_amount: 9, items: [{ id: 'glass', name: 'Glass', qty: 1, unit_price: 9, line_total: 9 }] };
  const refundedDeposit = { id: 'r1', type: 'refund' as const, original_transaction_id: 'p1', total_amount: -20, items: [{ ...deposit.items[0]!, line_kind: 'refund' as const }] };
  const refundedCase = { id: 'r2', type: 'refund' as const, original_transaction_id: 'p2', total_amount: -15, items: [{ ...balance.items[1]!, line_kind: 'refund' as const }] };

  test('newest first, with what is left; fully refunded ones and other sales are left out', () => {
    const list = refundablePayments(R, [deposit, balance, other, refundedDeposit, refundedCase], [refundedDeposit, refundedCase]);
    expect(list.map((p) => [p.transaction.id, p.share, p.left, p.partlyRefunded])).toEqual([['p2', 100, 100, true]]);
  });

  test('each line with its kind and amount, at most four', () => {
    expect(paymentLineSummary(balance, R, money)).toEqual({ lines: ['Repair: Repair: iPhone £100.00', 'Case £15.00'], more: null });
    expect(paymentLineSummary(deposit, R, money).lines).toEqual(['Deposit: Deposit for Repair #TKT-1 £20.00']);
    expect(paymentLineSummary({ id: 'x', type: 'sale' as const, items: [] }, R, money).lines).toEqual(['No line detail on this receipt']);
  });
});
