/**
 * After a sale with ordered lines: the order request for the till's order list
 * ("Inventory → To order"), and the update of an order sale whose balance a
 * later sale paid.
 */
import { localDb, saveLocalRecord } from '../../core/data/local-store';
import { ORDER_REQUESTS_CHANGED_EVENT, orderRequestsKey, type OrderRequestRecord } from '../../inventory/data/order-requests';
import { readOrderLedger, withBalancePayment } from '../../inventory/logic/order-ledger';
import { formatMoneyIn } from '../../core/logic/format';
import type { SupplierOrder, TransactionRecord } from '../logic/sale-record';

/** The request of a new till order: titled by its first line, one text line per ordered item. */
export function tillOrderRequest(sale: TransactionRecord, order: SupplierOrder, currency: string, id: string): OrderRequestRecord {
  return {
    id,
    source: 'till',
    status: 'to_order',
    title: order.lines[0]?.name || 'Till order',
    lines: order.lines.map((line) => `${line.qty}× ${line.name} — ${formatMoneyIn(line.full_total, currency)}`),
    customer: order.customer ?? null,
    orderTotal: order.order_total,
    depositPaid: order.deposit_paid,
    balanceDue: order.balance_due,
    transactionId: sale.id,
    receiptNumber: sale.receipt_number,
    createdAt: sale.created_at,
  };
}

/** Puts a request at the top of this browser's order list and tells open pages. */
export function recordTillOrderRequest(shopId: string, request: OrderRequestRecord): void {
  try {
    const key = orderRequestsKey(shopId);
    const list = JSON.parse(window.localStorage.getItem(key) ?? '[]') as unknown;
    const existing = Array.isArray(list) ? list.filter((r) => !(r && typeof r === 'object' && (r as { transactionId?: unknown }).transactionId === request.transactionId)) : [];
    window.localStorage.setItem(key, JSON.stringify([request, ...existing]));
    window.dispatchEvent(new CustomEvent(ORDER_REQUESTS_CHANGED_EVENT, { detail: { shopId } }));
  } catch (error) {
    console.warn('[POS] Post-sale stock/order work failed:', error);
  }
}

/**
 * A sale paid (part of) an order's balance: the order sale's ledger takes the
 * payment, is written locally (pending) and queued. Answers the new ledger.
 */
export async function applyBalancePayment(orderSaleId: string, paid: number): Promise<SupplierOrder | null> {
  const sale = await localDb().transactions.get(orderSaleId);
  const ledger = sale ? readOrderLedger(sale) : null;
  if (!sale || !ledger) return null;
  const next = withBalancePayment(ledger, paid) as SupplierOrder;
  const details = { ...((sale.payment_details as Record<string, unknown> | null) ?? {}), supplier_order: next };
  await saveLocalRecord('transactions', 'update', { id: sale.id, shop_id: sale.shop_id, payment_details: details }, { payment_details: details });
  return next;
}
