/**
 * Refunds as records: the checks a refund must pass, the amounts it gives
 * back, the `transactions` row it is saved as and the stock it moves. A refund
 * is a negative sale: its total and VAT are negative, its lines are the lines
 * given back with positive amounts, and its VAT is charged back at the rate
 * the sale was made at.
 */
import { formatMoneyIn } from '../../core/logic/format';
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import { repairRefundShares } from '../../repairs/logic/repair-after-sale';
import { isCreditItem, type PaymentMethod, type SaleItem, type TransactionRecord } from './sale-record';
import type { SaleDraft } from './checkout';
import { stockItemIdOf } from './promo';
import {
  isRefundableLine,
  lineAmount,
  refundableQty,
  refundedAmountByLine,
  remainingAmount,
  type RefundableItem,
  type RefundableSale,
} from './refund-rules';

const NOTHING = 0.009;
/** A refund may exceed what is left by rounding only. */
const REMAINING_SLACK = 0.01;
/** Split parts must add up to the refund within this much. */
const SPLIT_SLACK = 0.02;
export const DEFAULT_VAT_RATE = 20;

/** A sale line as a refund copies it. */
export type RefundSaleItem = RefundableItem & Partial<SaleItem>;

/** The sale a refund or exchange is made against. */
export type RefundSaleRecord = RefundableSale<RefundSaleItem> & Partial<Pick<TransactionRecord, 'shop_id' | 'tax_rate' | 'repair_id'>>;

/** One line chosen for a refund: how many units and, when typed, a smaller amount. */
export interface RefundSelection {
  item: RefundSaleItem;
  qty: number;
  amountOverride?: number | null;
}

/** The staff member at the till. */
export interface RefundStaff {
  id: string | null;
  name: string | null;
  role?: string | null;
}

export type RefundMethod = PaymentMethod;

/** The cash and card parts of a split refund. */
export interface RefundSplit {
  cash_amount: number;
  card_amount: number;
}

/** What a selected line's units are worth: its line amount shared over the units sold. */
function fullAmount(selection: RefundSelection): number {
  const sold = Number(selection.item.qty) || 0;
  const amount = lineAmount(selection.item);
  if (sold <= 0) return amount;
  return roundMoney((amount / sold) * selection.qty);
}

/** A typed amount counts when it is above 0 and below the units' full value. */
export function isPartialValue(selection: RefundSelection): boolean {
  const typed = Number(selection.amountOverride);
  return Number.isFinite(typed) && typed > 0 && roundMoney(typed) < fullAmount(selection);
}

/** What a selected line gives back: the typed amount when it counts, else its units' share of the line. */
export function selectionAmount(selection: RefundSelection): number {
  return isPartialValue(selection) ? roundMoney(Number(selection.amountOverride)) : fullAmount(selection);
}

/** The refund total R of the selected lines. */
export function refundTotal(selections: readonly RefundSelection[]): number {
  return fromPennies(selections.reduce((sum, s) => sum + toPennies(selectionAmount(s)), 0));
}

/** The VAT rate of a refund: the sale's own rate — 0 included — else the shop's. */
export function refundTaxRate(saleRate: unknown, shopRate: unknown): number {
  if (typeof saleRate === 'number' && Number.isFinite(saleRate)) return saleRate;
  if (typeof saleRate === 'string' && saleRate.trim() !== '' && Number.isFinite(Number(saleRate))) return Number(saleRate);
  const shop = Number(shopRate);
  return shopRate !== null && shopRate !== undefined && shopRate !== '' && Number.isFinite(shop) ? shop : DEFAULT_VAT_RATE;
}

/** The VAT contained in an amount at a rate, as a negative number for the refund record. */
export function refundTaxAmount(total: number, rate: number): number {
  if (rate <= -100) return 0;
  return -roundMoney((total * rate) / (100 + rate));
}

/** The split check shared by refunds: the parts add up to the refund within 2p. */
export function splitRefundError(method: RefundMethod, split: RefundSplit | null | undefined, total: number, currency?: string | null): string | null {
  if (method !== 'mixed') return null;
  const sum = roundMoney((Number(split?.cash_amount) || 0) + (Number(split?.card_amount) || 0));
  if (Math.abs(sum - total) <= SPLIT_SLACK + 1e-9) return null;
  return `Split refund must equal total. Cash+Card = ${formatMoneyIn(sum, currency)}`;
}

/**
 * Why the refund of these lines cannot go ahead, or null. What was already
 * refunded or exchanged counts against every line, so nothing goes back twice.
 */
export function refundError(
  sale: RefundSaleRecord,
  selections: readonly RefundSelection[],
  reason: string,
  returns: readonly RefundableSale[],
  currency?: string | null,
): string | null {
  if (!selections.length) return 'Select at least one item to refund.';
  if (!reason.trim()) return 'Please select or enter a refund reason.';
  if (sale.type === 'refund') return 'Cannot refund a refund receipt.';
  if (refundTotal(selections) <= 0) return 'Refund total must be greater than zero.';
  const refunded = refundedAmountByLine(sale, returns);
  const money = (amount: number) => formatMoneyIn(amount, currency);
  for (const selection of selections) {
    const { item, qty } = selection;
    if (!isRefundableLine(item)) {
      return isCreditItem(item) ? `"${item.name}" is a trade-in: the shop bought it, so it cannot be refunded.` : `"${item.name}" cannot be refunded.`;
    }
    if (!Number.isInteger(qty) || qty < 1) return `Cannot refund qty ${qty} for "${item.name}".`;
    const amount = selectionAmount(selection);
    const remaining = remainingAmount(item, refunded);
    if (amount > remaining + REMAINING_SLACK) {
      if (remaining <= NOTHING) return `"${item.name}" has already been fully refunded.`;
      return `Cannot refund ${money(amount)} for "${item.name}" — only ${money(remaining)} remains.`;
    }
    const allowed = refundableQty(item, refunded);
    if (!isPartialValue(selection) && qty > allowed) return `Cannot refund qty ${qty} for "${item.name}" — only ${allowed} remains.`;
  }
  return null;
}

/** What happens to a returned stock line: back on the shelf, faulty (audit only), or back to the supplier. */
export type StockDisposition = 'restock' | 'faulty' | 'supplier';

/** A stock change a saved refund or exchange makes. */
export interface StockMove {
  inventoryId: string;
  qty: number;
  costPrice: number;
  disposition: StockDisposition;
}

/** A line of stock: sold from an inventory item, with an id. */
function isStockLine(item: { source?: string | null; id?: string | null }): boolean {
  return item.source === 'inventory' && typeof item.id === 'string' && item.id !== '';
}

/**
 * The stock a refund puts back: the units chosen, unless a smaller amount
 * was typed (a partial-value refund never restocks) or the user chose not to
 * restock; faulty goods are recorded but stay off the shelf.
 */
export function refundStockMoves(selections: readonly RefundSelection[], options: { faulty: boolean; restock?: boolean }): StockMove[] {
  if (options.restock === false && !options.faulty) return [];
  const moves: StockMove[] = [];
  for (const selection of selections) {
    if (!isStockLine(selection.item)) continue;
    const qty = isPartialValue(selection) ? 0 : selection.qty;
    if (qty <= 0) continue;
    moves.push({ inventoryId: stockItemId(selection.item), qty, costPrice: Number(selection.item.cost_price) || 0, disposition: options.faulty ? 'faulty' : 'restock' });
  }
  return moves;
}

/** The stock item of a sold line: a repair item's own, else the id the line names first ("<item id>-<time in ms>" lines). */
export function stockItemId(item: { id: string; repair_inventory_id?: unknown }): string {
  if (typeof item.repair_inventory_id === 'string' && item.repair_inventory_id && !item.repair_inventory_id.startsWith('pos:')) return item.repair_inventory_id;
  return stockItemIdOf({ id: item.id, source: 'inventory' });
}

export interface RefundInput {
  shopId: string;
  sale: RefundSaleRecord;
  selections: readonly RefundSelection[];
  reason: string;
  notes?: string | null;
  faulty: boolean;
  /** Put returned stock back on the shelf (the default). */
  restock?: boolean;
  method: RefundMethod;
  split?: RefundSplit | null;
  shopVatRate?: unknown;
  staff: RefundStaff;
}

/** A refund record before the device gives it an id, a receipt number and a time. */
export type RefundDraft = SaleDraft & { type: 'refund' };

function refundReasonText(reason: string, faulty: boolean, supplier = false): string {
  return `${reason.trim()}${faulty ? ' [FAULTY]' : ''}${supplier ? ' [SUPPLIER]' : ''}`;
}

/** The fields every refund shares: negative totals, the VAT they hold, the method and who gave it. */
function refundMoneyFields(input: { shopId: string; method: RefundMethod; split?: RefundSplit | null; staff: RefundStaff }, total: number, rate: number) {
  return {
    shop_id: input.shopId,
    type: 'refund' as const,
    subtotal: -total,
    total_amount: -total,
    tax_amount: refundTaxAmount(total, rate),
    tax_rate: rate,
    discount_amount: 0,
    promo_discount_amount: 0,
    promo_code_id: null,
    payment_gateway_id: null,
    payment_attempt_id: null,
    payment_method: input.method,
    payment_details: input.method === 'mixed' ? { cash_amount: roundMoney(input.split?.cash_amount ?? 0), card_amount: roundMoney(input.split?.card_amount ?? 0) } : null,
    staff_id: input.staff.id,
    staff_name: input.staff.name,
  };
}

/** The refund record of lines of a sale. */
export function buildRefundRecord(input: RefundInput): RefundDraft {
  const total = refundTotal(input.selections);
  const rate = refundTaxRate(input.sale.tax_rate, input.shopVatRate);
  const items: SaleItem[] = input.selections.map((selection) => {
    const amount = selectionAmount(selection);
    const line: SaleItem = {
      ...selection.item,
      qty: selection.qty,
      line_total: amount,
      unit_price: isPartialValue(selection) ? roundMoney(amount / selection.qty) : Number(selection.item.unit_price) || 0,
      line_kind: 'refund',
    };
    if (isStockLine(selection.item)) line.stock_disposition = input.faulty ? 'faulty' : input.restock === false || isPartialValue(selection) ? 'none' : 'restock';
    return line;
  });
  const shares = repairRefundShares(
    input.sale,
    input.selections.map((selection) => ({ line: selection.item, amount: selectionAmount(selection) })),
  );
  const receipt = input.sale.receipt_number ?? '';
  return {
    ...refundMoneyFields(input, total, rate),
    items,
    original_transaction_id: input.sale.id,
    refund_reason: refundReasonText(input.reason, input.faulty),
    repair_id: shares[0]?.repairId ?? null,
    notes: [input.notes?.trim(), receipt ? `Refund for ${receipt}` : ''].filter(Boolean).join(' — '),
  };
}

// ------------------------------------------------------------ refunds without a receipt

/** A line of a refund without receipt: a linked stock item or till button, or a free-text line. */
export interface ManualRefundLine {
  /** The stock item's id, or "manual-<UUID>". */
  id: string;
  name: string;
  qty: number;
  unit_price: number;
  cost_price?: number | null;
  barcode?: string | null;
  category?: string | null;
  /** "inventory" for a linked stock item. */
  source: 'inventory' | 'service' | 'manual';
  stock_disposition: StockDisposition;
}

export function manualRefundTotal(lines: readonly ManualRefundLine[]): number {
  return fromPennies(lines.reduce((sum, line) => sum + toPennies(Math.abs(Number(line.unit_price) || 0) * Math.max(0, Number(line.qty) || 0)), 0));
}

/** Why a refund without receipt cannot go ahead, or null. */
export function manualRefundError(lines: readonly ManualRefundLine[], reason: string, method: RefundMethod, split: RefundSplit | null | undefined, currency?: string | null): string | null {
  if (!lines.length) return 'Add at least one item to refund.';
  if (!reason.trim()) return 'Please select or enter a refund reason.';
  const total = manualRefundTotal(lines);
  if (total <= 0) return 'Refund total must be greater than zero.';
  if (splitRefundError(method, split, total, currency)) return 'Split refund must equal total.';
  return null;
}

/** The stock a refund without receipt moves: each linked stock line by its own disposition. */
export function manualRefundStockMoves(lines: readonly ManualRefundLine[]): StockMove[] {
  return lines
    .filter((line) => line.source === 'inventory' && !line.id.startsWith('manual-') && Number(line.qty) > 0)
    .map((line) => ({ inventoryId: line.id, qty: Math.floor(Number(line.qty)), costPrice: Number(line.cost_price) || 0, disposition: line.stock_disposition }));
}

export interface ManualRefundInput {
  shopId: string;
  lines: readonly ManualRefundLine[];
  reason: string;
  notes?: string | null;
  method: RefundMethod;
  split?: RefundSplit | null;
  shopVatRate?: unknown;
  staff: RefundStaff;
}

/** The refund record of a return without receipt: no original sale and no repair. */
export function buildManualRefundRecord(input: ManualRefundInput): RefundDraft {
  const total = manualRefundTotal(input.lines);
  const rate = refundTaxRate(undefined, input.shopVatRate);
  const faulty = input.lines.some((line) => line.source === 'inventory' && line.stock_disposition === 'faulty');
  const supplier = input.lines.some((line) => line.source === 'inventory' && line.stock_disposition === 'supplier');
  const items: SaleItem[] = input.lines.map((line) => {
    const unit = Math.abs(Number(line.unit_price) || 0);
    return {
      id: line.id,
      name: line.name,
      qty: line.qty,
      unit_price: unit,
      line_total: roundMoney(unit * line.qty),
      cost_price: Number(line.cost_price) || 0,
      barcode: line.barcode ?? null,
      category: line.category ?? null,
      source: line.source,
      stock_disposition: line.stock_disposition,
      line_kind: 'refund',
    };
  });
  return {
    ...refundMoneyFields(input, total, rate),
    items,
    original_transaction_id: null,
    refund_reason: refundReasonText(input.reason, faulty, supplier),
    repair_id: null,
    notes: input.notes?.trim() || 'Manual refund (no original receipt)',
  };
}

/** "Refund processed: <receipt> — choose receipt option below.", noting a refund saved offline. */
export function refundProcessedMessage(receiptNumber: string, offline: boolean): string {
  return `Refund processed: ${receiptNumber}${offline ? ' (saved offline)' : ''} — choose receipt option below.`;
}
