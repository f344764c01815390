/**
 * The ledger of a till order: goods a customer ordered at the till and part
 * paid, kept in the sale's `payment_details.supplier_order`. Pure moves of
 * the ledger; the data layer writes the sale.
 */
import { allocatePennies, BALANCE_TOLERANCE, fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import type { OrderCustomer, PaymentDetails, SupplierOrder, TransactionRecord } from '../../pos/logic/sale-record';

export type { OrderCustomer, SupplierOrder };

export type LedgerStatus = SupplierOrder['status'];
export type OrderLine = SupplierOrder['lines'][number];

/** The fields of a sale the ledger rules read. */
export type LedgerSale = Pick<TransactionRecord, 'id'> &
  Partial<Pick<TransactionRecord, 'shop_id' | 'receipt_number' | 'total_amount' | 'original_transaction_id' | 'created_at'>> & {
    payment_details?: PaymentDetails | Record<string, unknown> | null;
  };

function objectOf(value: unknown): Record<string, unknown> | null {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const settledBalance = (balance: number) => balance <= BALANCE_TOLERANCE;

/** The effective status: cancelled (also by `cancelled_at`), else settled (also by a balance ≤ 0.009), else open. */
export function effectiveLedgerStatus(order: Pick<SupplierOrder, 'status' | 'cancelled_at' | 'balance_due'>): LedgerStatus {
  if (order.status === 'cancelled' || order.cancelled_at) return 'cancelled';
  if (order.status === 'settled' || settledBalance(order.balance_due)) return 'settled';
  return 'open';
}

/** The sale's ledger as it stands, amounts to the penny; a cancelled one owes nothing. Null without one. */
export function readOrderLedger(sale: { payment_details?: unknown } | Record<string, unknown> | null | undefined): SupplierOrder | null {
  const raw = objectOf(objectOf(sale ? (sale as Record<string, unknown>).payment_details : null)?.supplier_order);
  if (!raw) return null;
  const lines = Array.isArray(raw.lines) ? (raw.lines as OrderLine[]) : [];
  const balance = Number(raw.balance_due) || 0;
  const order: SupplierOrder = {
    ...(raw as unknown as SupplierOrder),
    lines,
    order_total: roundMoney(raw.order_total as number),
    deposit_paid: roundMoney(raw.deposit_paid as number),
    balance_due: roundMoney(balance),
  };
  // The status is read from the balance as stored: a rest of half a penny is settled.
  order.status = effectiveLedgerStatus({ ...order, balance_due: balance });
  if (order.status === 'cancelled' || (order.status === 'settled' && settledBalance(balance))) order.balance_due = 0;
  return order;
}

/** A basket line as the deposit split reads it. */
export interface DepositLine {
  id: string;
  total: number;
  toOrder: boolean;
}

/**
 * Shares a paid amount over the ordered lines with a positive total, in
 * proportion to their totals. The amount is capped at their sum; the shares
 * add up to it exactly, and no share is negative or above its line.
 */
export function allocateOrderDeposit(lines: readonly DepositLine[], amount: number): Map<string, number> {
  const ordered = lines.filter((line) => line.toOrder && toPennies(line.total) > 0);
  const totals = ordered.map((line) => toPennies(line.total) as number);
  const sum = totals.reduce((a, b) => a + b, 0);
  const paid = Math.min(Math.max(0, toPennies(amount)), sum);
  const shares = allocatePennies(paid, totals);
  return new Map(ordered.map((line, i) => [line.id, fromPennies(shares[i] ?? 0)]));
}

/**
 * The ledger of a new till order: the typed amount (capped at the total; the
 * whole total when nothing was typed) is paid now, the rest on collection.
 */
export function buildOrderLedger(lines: readonly { name?: string | null; receipt_name?: string | null; qty: number; full_total: number }[], typedAmount: number | null, customer?: OrderCustomer): SupplierOrder {
  const orderLines = lines.map((line) => ({ name: line.receipt_name || line.name || 'Item', qty: line.qty, full_total: roundMoney(line.full_total) }));
  const total = orderLines.reduce((sum, line) => sum + toPennies(line.full_total), 0);
  const deposit = typedAmount === null || !Number.isFinite(typedAmount) ? total : Math.min(Math.max(0, toPennies(typedAmount)), total);
  const balance = fromPennies(total - deposit);
  return {
    status: settledBalance(balance) ? 'settled' : 'open',
    lines: orderLines,
    order_total: fromPennies(total),
    deposit_paid: fromPennies(deposit),
    balance_due: balance,
    ...(customer ? { customer } : {}),
  };
}

/** A later payment of the balance: at most the balance is taken; a balance ≤ 0.009 settles. */
export function withBalancePayment(order: SupplierOrder, payment: number): SupplierOrder {
  const balance = toPennies(order.balance_due);
  const taken = Math.min(Math.max(0, toPennies(payment)), Math.max(0, balance));
  const deposit = fromPennies(toPennies(order.deposit_paid) + taken);
  const due = fromPennies(balance - taken);
  return { ...order, deposit_paid: deposit, balance_due: due, status: settledBalance(due) ? 'settled' : 'open' };
}

/**
 * A balance payment was deleted: the deposit drops by the amount (never below
 * 0), the balance is what is left to pay, and an order owing again is no
 * longer collected.
 */
export function withBalancePaymentRemoved(order: SupplierOrder, amount: number): SupplierOrder {
  const deposit = Math.max(0, toPennies(order.deposit_paid) - Math.max(0, toPennies(amount)));
  const due = fromPennies(toPennies(order.order_total) - deposit);
  const next: SupplierOrder = { ...order, deposit_paid: fromPennies(deposit), balance_due: due, status: settledBalance(due) ? 'settled' : 'open' };
  if (!settledBalance(due)) {
    delete next.collected_at;
    delete next.collected_by_staff_id;
    delete next.collected_by_staff_name;
  }
  return next;
}

/** The order cancelled on the till: nothing more owed. */
export function cancelledLedger(order: SupplierOrder, now: Date): SupplierOrder {
  return { ...order, status: 'cancelled', balance_due: 0, cancelled_at: now.toISOString(), cancelled_by: 'user' };
}

/** Collected by a staff member now, or (collected = false) not collected after all. */
export function collectedLedger(order: SupplierOrder, now: Date, staff: { id: string; name: string } | null, collected = true): SupplierOrder {
  if (collected) return { ...order, collected_at: now.toISOString(), collected_by_staff_id: staff?.id ?? null, collected_by_staff_name: staff?.name ?? null };
  const next = { ...order };
  delete next.collected_at;
  delete next.collected_by_staff_id;
  delete next.collected_by_staff_name;
  return next;
}

/** The sale's payment details with another ledger. */
export function withLedger(sale: LedgerSale, order: SupplierOrder): Record<string, unknown> {
  return { ...(sale.payment_details ?? {}), supplier_order: order };
}

/** The order a balance payment paid: `order_balance_of.transaction_id`, else the payment's original sale. */
export function paidOrderSaleId(sale: LedgerSale): string | null {
  const of = objectOf(objectOf(sale.payment_details)?.order_balance_of);
  if (of && typeof of.transaction_id === 'string' && of.transaction_id) return of.transaction_id;
  return sale.original_transaction_id ?? null;
}

/** Whether a sale stands for the given sale: it is it, replaced it, has its receipt number or replaced that. */
export function isSaleOrReplacement(sale: LedgerSale, saleId: string | null, receiptNumber: string | null): boolean {
  const details = objectOf(sale.payment_details) ?? {};
  if (saleId && (sale.id === saleId || details.replaced_sale_id === saleId)) return true;
  if (receiptNumber && (sale.receipt_number === receiptNumber || details.replaced_receipt_number === receiptNumber)) return true;
  return false;
}

/** An order request as the open-orders list reads it (the repairs feature owns the full record). */
export interface OrderRequestView {
  transactionId?: string | null;
  status?: string | null;
}

/**
 * The till's open orders, newest first: sales with a ledger that is neither
 * cancelled nor collected, and whose order request (when there is one) was not
 * marked collected.
 */
export function openOrderTransactions<T extends LedgerSale>(transactions: readonly T[], requests: readonly OrderRequestView[]): T[] {
  const collected = new Set(requests.filter((r) => r.status === 'collected' && r.transactionId).map((r) => r.transactionId as string));
  return transactions
    .filter((sale) => {
      const ledger = readOrderLedger(sale);
      return ledger !== null && ledger.status !== 'cancelled' && !ledger.collected_at && !collected.has(sale.id);
    })
    .sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
}
