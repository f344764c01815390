/**
 * Exchanges: goods of an earlier sale taken back and replacements sold, in
 * one record whose total is the difference — positive when the customer pays,
 * negative when the customer gets credit.
 */
import { formatMoneyIn } from '../../core/logic/format';
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import { isRefundableLine, lineAmount, refundableQty, refundedAmountByLine, remainingAmount, type RefundableSale } from './refund-rules';
import type { SaleDraft } from './checkout';
import type { PaymentDetails, SaleItem } from './sale-record';
import { stockItemId, type RefundMethod, type RefundSaleItem, type RefundSaleRecord, type RefundStaff, type StockMove } from './refund-records';

const NOTHING = 0.009;
/** Split parts must cover the difference within a penny. */
const SPLIT_SLACK = 0.01;

/** A line of the original sale going back, and how many of its units. */
export interface ExchangeReturn {
  item: RefundSaleItem;
  qty: number;
}

/** A replacement line as the exchange record stores it (`line_total` is the line after its discount). */
export type ExchangeReplacement = Pick<SaleItem, 'id' | 'name' | 'qty' | 'unit_price' | 'line_total'> &
  Partial<Pick<SaleItem, 'barcode' | 'cost_price' | 'line_discount_type' | 'line_discount_value' | 'source' | 'tax_included'>>;

/**
 * What a returned line is worth: its units' share of the line, never more
 * than what is left of it after earlier refunds and exchanges.
 */
export function returnValue(entry: ExchangeReturn, refunded: ReadonlyMap<string, number>): number {
  const sold = Number(entry.item.qty) || 0;
  const share = sold > 0 ? roundMoney((lineAmount(entry.item) / sold) * entry.qty) : lineAmount(entry.item);
  return Math.min(share, remainingAmount(entry.item, refunded));
}

/** V: the value of everything going back. */
export function exchangeReturnTotal(sale: RefundSaleRecord, returns: readonly ExchangeReturn[], earlier: readonly RefundableSale[]): number {
  const refunded = refundedAmountByLine(sale, earlier);
  return fromPennies(returns.reduce((sum, entry) => sum + toPennies(returnValue(entry, refunded)), 0));
}

/** N: the replacements after their discounts. */
export function exchangeNewTotal(replacements: readonly ExchangeReplacement[]): number {
  return fromPennies(replacements.reduce((sum, line) => sum + toPennies(line.line_total), 0));
}

/** D in pennies: positive when the customer pays, negative when the customer gets credit. */
export function exchangeDifference(returnTotal: number, newTotal: number): number {
  return toPennies(newTotal) - toPennies(returnTotal);
}

/** The receipt that cannot be exchanged: a refund or an exchange itself. */
export function exchangeSaleError(sale: Pick<RefundSaleRecord, 'type'>): string | null {
  return sale.type === 'refund' || sale.type === 'exchange' ? 'Cannot exchange a refund or exchange receipt.' : null;
}

export interface ExchangeCheck {
  sale: RefundSaleRecord;
  returns: readonly ExchangeReturn[];
  replacements: readonly ExchangeReplacement[];
  reason: string;
  earlier: readonly RefundableSale[];
  method: RefundMethod;
  /** The split parts (method "mixed") when the customer pays. */
  splitTotal?: number | null;
  /** The shop has card terminals and none was chosen for a card part. */
  terminalMissing?: boolean;
  currency?: string | null;
}

/** Why the exchange cannot go ahead, or null. Goods already refunded or exchanged cannot be returned again. */
export function exchangeError(check: ExchangeCheck): string | null {
  const saleError = exchangeSaleError(check.sale);
  if (saleError) return saleError;
  if (!check.reason.trim()) return 'Please select or enter an exchange reason.';
  const chosen = check.returns.filter((entry) => entry.qty > 0);
  if (!chosen.length) return 'Select at least one item to return.';
  if (!check.replacements.length) return 'Add at least one replacement item (scan or search), or use Refund if the customer is not taking a new product.';
  const refunded = refundedAmountByLine(check.sale, check.earlier);
  for (const { item, qty } of chosen) {
    if (!isRefundableLine(item)) return `"${item.name}" cannot be returned.`;
    if (remainingAmount(item, refunded) <= NOTHING) return `"${item.name}" has already been fully refunded or exchanged.`;
    const allowed = refundableQty(item, refunded);
    if (!Number.isInteger(qty) || qty > allowed) return `Cannot exchange qty ${qty} for "${item.name}" — only ${allowed} remains.`;
  }
  const difference = exchangeDifference(exchangeReturnTotal(check.sale, chosen, check.earlier), exchangeNewTotal(check.replacements));
  if (difference > 0) {
    if (check.method === 'mixed') {
      const entered = roundMoney(check.splitTotal ?? 0);
      if (Math.abs(entered - fromPennies(difference)) >= SPLIT_SLACK - 1e-9) return `Split payment must equal balance due. Entered ${formatMoneyIn(entered, check.currency)}`;
    }
    if (check.terminalMissing) return 'Please select a payment terminal.';
  }
  return null;
}

/** "Exchange: <reason>", faulty mark, the two values and how the difference was settled. */
export function exchangeNotes(reason: string, faulty: boolean, returnTotal: number, newTotal: number, difference: number, method: string, currency?: string | null): string {
  const money = (amount: number) => formatMoneyIn(amount, currency);
  const settled = difference === 0 ? ' | Even swap' : difference > 0 ? ` | Collect ${money(fromPennies(difference))}` : ` | Credit ${money(fromPennies(-difference))} via ${method}`;
  return `Exchange: ${reason.trim()}${faulty ? ' [FAULTY]' : ''} | Return: ${money(returnTotal)} | New: ${money(newTotal)}${settled}`;
}

export interface ExchangeInput {
  shopId: string;
  sale: RefundSaleRecord;
  returns: readonly ExchangeReturn[];
  replacements: readonly ExchangeReplacement[];
  earlier: readonly RefundableSale[];
  reason: string;
  faulty: boolean;
  method: RefundMethod;
  /** The split block of the payment (method "mixed") when the customer pays. */
  splitDetails?: Record<string, unknown> | null;
  shopVatRate?: unknown;
  gatewayId?: string | null;
  attemptId?: string | null;
  staff: RefundStaff;
  currency?: string | null;
}

/** The exchange record: returned lines first (negative), then the replacements. */
export function buildExchangeRecord(input: ExchangeInput): SaleDraft & { type: 'exchange' } {
  const refunded = refundedAmountByLine(input.sale, input.earlier);
  const chosen = input.returns.filter((entry) => entry.qty > 0);
  const returnTotal = exchangeReturnTotal(input.sale, chosen, input.earlier);
  const newTotal = exchangeNewTotal(input.replacements);
  const difference = exchangeDifference(returnTotal, newTotal);
  const rate = Number(input.shopVatRate);
  const returned = chosen.map(({ item, qty }) => {
    const value = returnValue({ item, qty }, refunded);
    const line: SaleItem = {
      id: item.id,
      name: item.name,
      barcode: item.barcode ?? null,
      qty,
      unit_price: -roundMoney(value / qty),
      line_total: -value,
      tax_included: item.tax_included !== false,
      line_kind: 'exchange_return',
    };
    // The returned line keeps the sale line's repair so that the same line is
    // recognised by later refunds and exchanges.
    if (item.repair_id) line.repair_id = item.repair_id;
    if (item.source === 'inventory') {
      line.source = 'inventory';
      line.stock_disposition = input.faulty ? 'faulty' : 'restock';
    }
    return line;
  });
  const details: PaymentDetails = {
    exchange_original_receipt: input.sale.receipt_number ?? '',
    exchange_reason: input.reason.trim(),
    exchange_return_total: returnTotal,
    exchange_new_total: newTotal,
  };
  if (difference > 0) {
    if (input.method === 'mixed') Object.assign(details, input.splitDetails ?? {});
    else if (input.method === 'cash') details.cash_received = fromPennies(difference);
  } else if (difference < 0) {
    details.credit_amount = fromPennies(-difference);
    details.payout_method = input.method;
  }
  const paidOnTerminal = difference > 0 && Boolean(input.gatewayId);
  return {
    shop_id: input.shopId,
    type: 'exchange',
    subtotal: fromPennies(difference),
    total_amount: fromPennies(difference),
    tax_amount: 0,
    tax_rate: input.shopVatRate !== undefined && input.shopVatRate !== null && Number.isFinite(rate) ? rate : 20,
    discount_amount: 0,
    promo_discount_amount: 0,
    promo_code_id: null,
    payment_method: input.method,
    payment_details: details,
    payment_gateway_id: paidOnTerminal ? (input.gatewayId ?? null) : null,
    payment_attempt_id: paidOnTerminal ? (input.attemptId ?? null) : null,
    items: [...returned, ...input.replacements.map((line) => ({ ...line }))],
    original_transaction_id: input.sale.id,
    repair_id: null,
    notes: exchangeNotes(input.reason, input.faulty, returnTotal, newTotal, difference, input.method, input.currency),
    staff_id: input.staff.id,
    staff_name: input.staff.name,
  };
}

/** The returned goods of an exchange: back on the shelf, or — faulty — recorded only. */
export function exchangeStockMoves(returns: readonly ExchangeReturn[], faulty: boolean): StockMove[] {
  return returns
    .filter((entry) => entry.qty > 0 && entry.item.source === 'inventory' && entry.item.id)
    .map((entry) => ({ inventoryId: stockItemId(entry.item), qty: entry.qty, costPrice: Number(entry.item.cost_price) || 0, disposition: faulty ? 'faulty' : 'restock' }));
}

/** "Exchange complete: <receipt>" and how the difference was settled. */
export function exchangeCompleteMessage(receiptNumber: string, difference: number, methodLabel: string, offline: boolean, currency?: string | null): string {
  const money = (pennies: number) => formatMoneyIn(fromPennies(Math.abs(pennies)), currency);
  const settled = difference === 0 ? ' — even swap' : difference > 0 ? ` — collect ${money(difference)}` : ` — credit ${money(difference)} via ${methodLabel}`;
  return `Exchange complete: ${receiptNumber}${settled}${offline ? ' (saved offline)' : ''}`;
}
