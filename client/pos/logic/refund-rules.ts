/**
 * What of a sale can still be given back. Every refund and every exchange of
 * a sale names it as `original_transaction_id`; together they say, line by
 * line, what has already gone back, so that nothing is returned twice, and
 * what the sale comes to after them.
 */
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import { isCreditItem, type SaleItem, type TransactionRecord } from './sale-record';

const NOTHING = 0.009;

/** A line of a sale as the refund rules read it (older rows may lack `line_total`). */
export type RefundableItem = Pick<SaleItem, 'id' | 'name' | 'qty' | 'unit_price'> &
  Partial<Pick<SaleItem, 'line_total' | 'repair_id' | 'line_kind' | 'line_role' | 'hide_price' | 'display_amount' | 'source'>>;

/** A `transactions` row as the refund rules read it. */
export type RefundableSale<I extends RefundableItem = RefundableItem> = Pick<TransactionRecord, 'id' | 'type' | 'total_amount'> &
  Partial<Pick<TransactionRecord, 'receipt_number' | 'created_at' | 'subtotal' | 'tax_amount' | 'discount_amount' | 'promo_discount_amount' | 'original_transaction_id' | 'notes'>> & {
    items?: readonly I[] | null;
  };

/** The key that follows a sale line through its refunds and exchanges. */
export function lineKey(item: Pick<RefundableItem, 'repair_id' | 'id' | 'name'>): string {
  return `${item.repair_id ?? ''}:${item.id}:${item.name}`;
}

/** |`line_total`| when it is a number, else |unit price × qty|. */
export function lineAmount(item: Pick<RefundableItem, 'line_total' | 'unit_price' | 'qty'>): number {
  if (typeof item.line_total === 'number' && Number.isFinite(item.line_total)) return Math.abs(roundMoney(item.line_total));
  return Math.abs(roundMoney((Number(item.unit_price) || 0) * (Number(item.qty) || 0)));
}

/** A line that can be given back: sold goods or services worth something — not a trade-in, a return or a refund line. */
export function isRefundableLine(item: RefundableItem): boolean {
  if (isCreditItem(item)) return false;
  if (item.line_kind === 'exchange_return' || item.line_kind === 'refund') return false;
  return lineAmount(item) > NOTHING;
}

/** The refunds and exchanges of a sale among the transactions. */
export function returnsOf<T extends RefundableSale>(sale: Pick<RefundableSale, 'id'>, transactions: readonly T[]): T[] {
  return transactions.filter((t) => t.original_transaction_id === sale.id && t.id !== sale.id && (t.type === 'refund' || t.type === 'exchange'));
}

/** The lines a refund or exchange took back: every line of a refund, the returned lines of an exchange. */
export function returnedLines<I extends RefundableItem>(transaction: RefundableSale<I>): I[] {
  const items = transaction.items ?? [];
  if (transaction.type === 'refund') return [...items];
  if (transaction.type === 'exchange') return items.filter((item) => item.line_kind === 'exchange_return');
  return [];
}

/** Per line key, the quantities taken back from the sale by all its refunds and exchanges. */
export function refundedQtyByLine(sale: Pick<RefundableSale, 'id'>, transactions: readonly RefundableSale[]): Map<string, number> {
  const map = new Map<string, number>();
  for (const t of returnsOf(sale, transactions)) {
    for (const line of returnedLines(t)) map.set(lineKey(line), (map.get(lineKey(line)) ?? 0) + Math.abs(Number(line.qty) || 0));
  }
  return map;
}

/** Per line key, the amounts given back (absolute) by all the sale's refunds and exchanges. */
export function refundedAmountByLine(sale: Pick<RefundableSale, 'id'>, transactions: readonly RefundableSale[]): Map<string, number> {
  const pennies = new Map<string, number>();
  for (const t of returnsOf(sale, transactions)) {
    for (const line of returnedLines(t)) pennies.set(lineKey(line), (pennies.get(lineKey(line)) ?? 0) + toPennies(lineAmount(line)));
  }
  return new Map([...pennies].map(([key, p]) => [key, fromPennies(p)]));
}

/** What can still be refunded of a line: its amount less what was given back, never below 0. */
export function remainingAmount(item: RefundableItem, refunded: ReadonlyMap<string, number>): number {
  return fromPennies(Math.max(0, toPennies(lineAmount(item)) - toPennies(refunded.get(lineKey(item)) ?? 0)));
}

export function remainingQty(item: RefundableItem, refunded: ReadonlyMap<string, number>): number {
  return Math.max(0, (Number(item.qty) || 0) - (refunded.get(lineKey(item)) ?? 0));
}

/**
 * How many units may still be refunded, judged by the money left on the line:
 * none when nothing is left, the whole line when it was sold singly or free,
 * otherwise the units the remaining amount pays for (at least one).
 */
export function refundableQty(item: RefundableItem, refundedAmounts: ReadonlyMap<string, number>): number {
  const qty = Number(item.qty) || 0;
  const remaining = remainingAmount(item, refundedAmounts);
  const amount = lineAmount(item);
  if (remaining <= NOTHING && amount > NOTHING) return 0;
  if (qty <= 1 || amount <= NOTHING) return qty;
  return Math.max(1, Math.min(qty, Math.ceil(remaining / (amount / qty) - 1e-9)));
}

export function isFullyRefunded(item: RefundableItem, refundedAmounts: ReadonlyMap<string, number>): boolean {
  return (refundedAmounts.get(lineKey(item)) ?? 0) > 0 && remainingAmount(item, refundedAmounts) <= NOTHING;
}

export function isPartlyRefunded(item: RefundableItem, refundedAmounts: ReadonlyMap<string, number>): boolean {
  return (refundedAmounts.get(lineKey(item)) ?? 0) > 0 && remainingAmount(item, refundedAmounts) > NOTHING;
}

/** The absolute value a refund or exchange gave back: a refund's total, an exchange's returned lines. */
function returnValuePennies(t: RefundableSale): number {
  if (t.type === 'refund') return Math.abs(toPennies(t.total_amount));
  return returnedLines(t).reduce((sum, line) => sum + toPennies(lineAmount(line)), 0);
}

/**
 * What can still be refunded of a sale: the remaining amounts of its sale
 * lines (a trade-in is the shop buying, so it never counts), or for a sale
 * without lines its total less what its refunds gave back.
 */
export function remainingRefundable(sale: RefundableSale, returns: readonly RefundableSale[]): number {
  const items = sale.items ?? [];
  if (!items.length) {
    const given = returnsOf(sale, returns).reduce((sum, t) => sum + returnValuePennies(t), 0);
    return fromPennies(Math.max(0, Math.abs(toPennies(sale.total_amount)) - given));
  }
  const refunded = refundedAmountByLine(sale, returns);
  return fromPennies(items.filter(isRefundableLine).reduce((sum, item) => sum + toPennies(remainingAmount(item, refunded)), 0));
}

/**
 * How much more was given back than was sold. Two tills may refund the same
 * line while both are offline; both refunds stand, and this is the amount the
 * sale shows as over-refunded.
 */
export function overRefundedAmount(sale: RefundableSale, returns: readonly RefundableSale[]): number {
  const items = sale.items ?? [];
  if (!items.length) {
    const given = returnsOf(sale, returns).reduce((sum, t) => sum + returnValuePennies(t), 0);
    return fromPennies(Math.max(0, given - Math.abs(toPennies(sale.total_amount))));
  }
  const refunded = refundedAmountByLine(sale, returns);
  const sold = new Map<string, number>();
  for (const item of items) sold.set(lineKey(item), (sold.get(lineKey(item)) ?? 0) + toPennies(lineAmount(item)));
  let over = 0;
  for (const [key, amount] of refunded) over += Math.max(0, toPennies(amount) - (sold.get(key) ?? 0));
  return fromPennies(over);
}

export type RefundState = 'none' | 'partial' | 'full';

/** "none" for anything but a sale or repair payment with refunds; then "full" when nothing is left, else "partial". */
export function refundState(sale: RefundableSale, returns: readonly RefundableSale[]): RefundState {
  if (sale.type !== 'sale' && sale.type !== 'repair_payment') return 'none';
  if (!returnsOf(sale, returns).length) return 'none';
  return remainingRefundable(sale, returns) <= NOTHING ? 'full' : 'partial';
}

/** A line that only details a repair job (no price of its own). */
function isRepairDetailLine(item: RefundableItem): boolean {
  return item.hide_price === true || item.line_role === 'repair_component' || (lineAmount(item) <= NOTHING && typeof item.display_amount === 'number');
}

/**
 * The sale as it stands after its refunds and exchanges: lines given back
 * in full are gone, lines given back in part keep what remains, the detail
 * lines of a repair with nothing left go with it, trade-ins stay as they
 * were; the money fields are scaled by what remains of the sale lines.
 */
export function netOfRefunds<S extends RefundableSale>(sale: S, returns: readonly RefundableSale[]): S {
  if (!returnsOf(sale, returns).length) return sale;
  const items = sale.items ?? [];
  const remaining = remainingRefundable(sale, returns);
  const refunded = refundedAmountByLine(sale, returns);
  const saleLines = items.filter(isRefundableLine);
  const soldPennies = saleLines.reduce((sum, item) => sum + toPennies(lineAmount(item)), 0);
  const repairsWithSomethingLeft = new Set(saleLines.filter((item) => remainingAmount(item, refunded) > NOTHING).map((item) => item.repair_id ?? ''));

  const kept: RefundableItem[] = [];
  for (const item of items) {
    if (isRefundableLine(item)) {
      const left = remainingAmount(item, refunded);
      if (left <= NOTHING) continue;
      if (!isPartlyRefunded(item, refunded)) {
        kept.push(item);
        continue;
      }
      const qty = Number(item.qty) <= 1 ? Number(item.qty) : Math.max(1, refundableQty(item, refunded));
      kept.push({ ...item, qty, line_total: left, unit_price: qty ? roundMoney(left / qty) : left });
      continue;
    }
    if (isRepairDetailLine(item) && item.repair_id && !repairsWithSomethingLeft.has(item.repair_id)) continue;
    kept.push(item);
  }

  const credits = items.filter(isCreditItem).reduce((sum, item) => sum + toPennies(Number(item.line_total ?? Number(item.unit_price) * Number(item.qty)) || 0), 0);
  const total = items.length ? fromPennies(toPennies(remaining) + credits) : remaining;
  const base = soldPennies > 0 ? soldPennies : Math.abs(toPennies(sale.total_amount));
  const ratio = base > 0 ? toPennies(remaining) / base : 0;
  const scale = (value: number | null | undefined) => roundMoney((Number(value) || 0) * ratio);
  return {
    ...sale,
    items: kept,
    total_amount: total,
    subtotal: scale(sale.subtotal),
    tax_amount: scale(sale.tax_amount),
    discount_amount: scale(sale.discount_amount),
    promo_discount_amount: scale(sale.promo_discount_amount),
  };
}

/** A refund's note without its trailing " — Refund for <receipt>"; null when nothing else is left. */
export function cleanRefundNote(notes: string | null | undefined, _receiptNumber?: string | null): string | null {
  const text = (notes ?? '').trim();
  if (!text || text.startsWith('Refund for ')) return null;
  const cleaned = text.replace(/\s+—\s+Refund for \S+\s*$/, '').trim();
  return cleaned || null;
}

/** A reason that says the goods are faulty: it contains "faulty", "doa" or "defect", in any case. */
export function isFaultyReason(text: string | null | undefined): boolean {
  return /faulty|doa|defect/i.test(text ?? '');
}
