/**
 * Completing a sale: the card payment on the terminal (when one is chosen),
 * the records written to the device, and the follow-up work (stock, promo,
 * vouchers) that runs once the sale is safely stored. A card refusal writes
 * nothing; a failed local write is reported as a failure and keeps the basket.
 */
import { basketTotals, type AppliedPromo, type BasketLine, type OrderDiscountType } from '../logic/basket';
import { amountDueNow, buildSaleRecords, cardAmount, changeDue, readCashTyped, saleNotSavedMessage, saleSavedMessage, type SaleContext } from '../logic/checkout';
import { paymentDescription, type PaymentRequest, type PaymentResult } from '../logic/gateways';
import { isUntracked } from '../logic/catalogue';
import type { TransactionRecord } from '../logic/sale-record';
import { stampSale, storeSaleRecords, type SaleStoreDeps } from './sale-store';

/** How the terminal step is going, for the overlay. */
export type TerminalState = { phase: 'waiting'; reference: string } | { phase: 'approved' } | { phase: 'cancelled' } | { phase: 'failed'; message: string };

/** The card terminal a sale is paid on. */
export interface TerminalPort {
  gatewayId: string;
  initiatePayment: (request: PaymentRequest) => Promise<PaymentResult>;
}

/** How the till moves stock for a sold line; the stock feature provides it. */
export interface SaleStockPort {
  recordSaleStock: (shopId: string, line: { itemId: string; qty: number; staff: { id: string; name: string; role: string } }) => Promise<unknown>;
  /** Sends what the stock movements queued, once for the whole sale. */
  push: (shopId: string) => Promise<unknown>;
}

export interface CompleteSaleInput {
  lines: readonly BasketLine[];
  orderDiscount: { type: OrderDiscountType | null; value: number };
  promo: (AppliedPromo & { id: string; code: string }) | null;
  context: Omit<SaleContext, 'paymentAttemptId' | 'gatewayId' | 'promo'>;
  terminal: TerminalPort | null;
  currency: string;
  onTerminal?: (state: TerminalState) => void;
}

export type CompleteSaleResult =
  | { status: 'saved'; records: TransactionRecord[]; message: string; due: number; cashReceived: number | null; changeDue: number }
  | { status: 'card-failed'; message: string }
  | { status: 'card-cancelled'; message: string }
  | { status: 'not-saved'; message: string };

export interface CompleteSaleDeps extends SaleStoreDeps {
  beginPosSale: () => void;
  endPosSale: () => void;
  log: (...args: unknown[]) => void;
}

/** The card amount, a reference kept for cancelling, and what the terminal is asked. */
function terminalRequest(input: CompleteSaleInput, due: number, nowMs: number): PaymentRequest {
  return {
    amount: cardAmount(input.context.method, due, input.context.splits),
    currency: input.currency || 'GBP',
    transactionId: `pending-${nowMs}`,
    receiptNumber: 'PENDING',
    description: paymentDescription(
      'Sale',
      input.lines.map((line) => line.name),
    ),
  };
}

/**
 * Takes the payment and stores the sale. The till's busy counter is held from
 * the first step until the caller has shown the outcome; the caller ends it.
 */
export async function completeSale(input: CompleteSaleInput, deps: CompleteSaleDeps): Promise<CompleteSaleResult> {
  const totals = basketTotals(input.lines, input.orderDiscount.type, input.orderDiscount.value, input.promo, input.context.vatRate);
  const due = amountDueNow(totals.total, input.context.order);
  let attemptId: string | null = null;

  // 1. The card on the terminal, when one is chosen and there is a card amount.
  const request = input.terminal ? terminalRequest(input, due, deps.now().getTime()) : null;
  if (input.terminal && request && due > 0 && request.amount > 0) {
    input.onTerminal?.({ phase: 'waiting', reference: request.transactionId });
    const result = await input.terminal.initiatePayment(request);
    if (result.status === 'cancelled') {
      input.onTerminal?.({ phase: 'cancelled' });
      return { status: 'card-cancelled', message: 'Payment Cancelled' };
    }
    if (!result.success || result.status !== 'approved') {
      const message = result.errorMessage || 'Payment failed';
      input.onTerminal?.({ phase: 'failed', message });
      return { status: 'card-failed', message };
    }
    input.onTerminal?.({ phase: 'approved' });
    attemptId = result.externalReference ?? request.transactionId;
  }

  // 2. The records, written to the device in one transaction.
  const drafts = buildSaleRecords(input.lines, totals, {
    ...input.context,
    promo: input.promo ? { id: input.promo.id, code: input.promo.code } : null,
    gatewayId: attemptId ? (input.terminal?.gatewayId ?? null) : null,
    paymentAttemptId: attemptId,
  });
  const records = drafts.map((draft) => stampSale(draft, deps));
  try {
    await storeSaleRecords(records, deps);
  } catch (error) {
    deps.log('[POS] Sale completion failed:', error);
    return { status: 'not-saved', message: saleNotSavedMessage(records[0]?.receipt_number ?? '') };
  }
  const typed = readCashTyped(input.context.cashTyped);
  const cash = 'cash' in typed ? typed.cash : null;
  return {
    status: 'saved',
    records,
    due,
    cashReceived: input.context.method === 'cash' && due >= 0 ? (cash !== null && cash > 0 ? cash : due) : null,
    changeDue: changeDue(cash, due, input.context.method),
    message: saleSavedMessage(records[0]!.receipt_number, due, input.currency),
  };
}

/** The stock lines of a sale: stock items not ordered, by item, with their quantities. */
export function saleStockLines(lines: readonly BasketLine[]): Array<{ itemId: string; qty: number }> {
  const byItem = new Map<string, number>();
  for (const line of lines) {
    if (line.source !== 'inventory' || line.to_order || line.line_kind) continue;
    const itemId = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i.exec(line.repair_inventory_id ?? line.id)?.[0];
    if (!itemId || line.qty <= 0) continue;
    byItem.set(itemId, (byItem.get(itemId) ?? 0) + line.qty);
  }
  return [...byItem].map(([itemId, qty]) => ({ itemId, qty }));
}

/**
 * Stock after the sale: each counted item sold (not ordered) loses its
 * quantity, oldest batches first. Failures are logged; they never undo the sale.
 */
export async function applySaleStock(
  shopId: string,
  lines: readonly BasketLine[],
  staff: { id: string; name: string; role: string },
  stock: SaleStockPort,
  items: ReadonlyMap<string, { custom_metadata?: Record<string, unknown> | null }>,
  log: (...args: unknown[]) => void,
): Promise<void> {
  for (const line of saleStockLines(lines)) {
    const item = items.get(line.itemId);
    if (item && isUntracked(item)) continue;
    try {
      await stock.recordSaleStock(shopId, { ...line, staff });
    } catch (error) {
      log('[POS] Post-sale stock/order work failed:', error);
    }
  }
  try {
    await stock.push(shopId);
  } catch (error) {
    log('[POS] Post-sale stock/order work failed:', error);
  }
}

