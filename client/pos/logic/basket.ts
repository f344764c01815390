/**
 * The till's basket: the line model and the arithmetic that turns lines,
 * discounts and a promo into VAT and a total. Everything is computed in whole
 * pennies so that a stored sale's lines, VAT and total agree to the penny.
 */
import { allocatePennies, fromPennies, roundPennies, toPennies, type Pennies } from '../../core/logic/money';
import type { TradeInContact } from './sale-record';

export type LineDiscountType = 'fixed' | 'percent';

/** One line of the basket; it becomes an entry of the sale's `items` at checkout. */
export interface BasketLine {
  /** The item's or button's id when the line may merge with later adds; otherwise a made id. */
  id: string;
  name: string;
  base_name: string;
  product_detail?: string;
  receipt_name: string;
  barcode: string | null;
  /** Unit price charged before the line discount. */
  price: number;
  /** Catalogue unit price: the reference for discounts and resets. */
  original_price: number;
  cost_price: number;
  qty: number;
  tax_included: boolean;
  source: 'inventory' | 'service';
  line_discount_type: LineDiscountType | null;
  /** "fixed": money off the whole line (not per unit); "percent": 0–100. */
  line_discount_value: number;
  is_variable_price: boolean;
  image_url?: string | null;
  category?: string | null;
  catalog_service_id?: string;
  /** Receipt-only note. */
  note?: string;
  to_order?: boolean;
  line_kind?: 'trade_in';
  trade_in_contact?: TradeInContact;
  repair_id?: string;
  repair_inventory_id?: string;
  item_kind?: 'repair' | 'accessory';
  line_role?: string;
  hide_price?: boolean;
  display_amount?: number;
  balance_of_transaction_id?: string;
  balance_of_receipt?: string;
}

/** The promo as the totals need it. */
export interface AppliedPromo {
  type: 'fixed' | 'percent' | string;
  value: number;
}

export type OrderDiscountType = 'fixed' | 'percent';

export interface BasketTotals {
  subtotal: number;
  lineDiscountsTotal: number;
  orderDiscount: number;
  promoDiscount: number;
  totalDiscount: number;
  /** VAT of every line, credit lines included. */
  vat: number;
  /** VAT of the sale lines only. */
  saleVat: number;
  exVAT: number;
  /** Negative when the shop owes the customer. */
  total: number;
  saleDiscountRatio: number;
  hasTradeIn: boolean;
}

export interface LineAmounts<L extends BasketLine = BasketLine> {
  item: L;
  /** Net of VAT. */
  lineSubtotal: number;
  lineVat: number;
  /** VAT included. */
  lineTotal: number;
}

/** Percentages are between 0 and 100. */
export const MAX_PERCENT = 100;

const clampPercent = (value: number) => Math.min(MAX_PERCENT, Math.max(0, Number(value) || 0));

/** A trade-in line, or any line with a negative price: credit the shop gives. */
export function isCreditLine(line: Pick<BasketLine, 'line_kind' | 'price'>): boolean {
  return line.line_kind === 'trade_in' || Number(line.price) < 0;
}

/**
 * The line's price × qty after its own discount. A "fixed" value is money off
 * the whole line, a "percent" value a share of it. On a credit line the
 * discount reduces the credit, and stops at zero: a credit never turns into a charge.
 */
export function lineAfterDiscount(line: Pick<BasketLine, 'price' | 'qty' | 'line_discount_type' | 'line_discount_value'>): number {
  return fromPennies(lineAfterDiscountPennies(line));
}

function lineAfterDiscountPennies(line: Pick<BasketLine, 'price' | 'qty' | 'line_discount_type' | 'line_discount_value'>): Pennies {
  const gross = toPennies((Number(line.price) || 0) * (Number(line.qty) || 0));
  const value = Number(line.line_discount_value) || 0;
  if (!line.line_discount_type || value <= 0) return gross;
  const discount = line.line_discount_type === 'percent' ? roundPennies((Math.abs(gross) * clampPercent(value)) / 100) : toPennies(value);
  if (gross >= 0) return Math.max(0, gross - discount) as Pennies;
  return Math.min(0, gross + discount) as Pennies;
}

interface PennyLine<L> {
  item: L;
  net: Pennies;
  vat: Pennies;
  total: Pennies;
  credit: boolean;
}

/** VAT inside an amount that includes it, and VAT on top of an amount that does not, at rate r %. */
function vatOf(amount: Pennies, rate: number, included: boolean): Pennies {
  if (rate <= 0) return 0 as Pennies;
  return included ? roundPennies((amount * rate) / (100 + rate)) : roundPennies((amount * rate) / 100);
}

/**
 * Spreads the discounted sale base g over the sale lines in proportion to
 * their amounts after line discounts, exactly, then adds VAT line by line.
 */
function priceLines<L extends BasketLine>(lines: readonly L[], saleBase: Pennies, discountedBase: Pennies, rate: number): PennyLine<L>[] {
  const after = lines.map((line) => lineAfterDiscountPennies(line));
  const saleIndexes = lines.map((line, i) => (isCreditLine(line) ? -1 : i)).filter((i) => i >= 0);
  const shares = saleBase > 0 ? allocatePennies(discountedBase, saleIndexes.map((i) => after[i] ?? 0)) : saleIndexes.map((i) => after[i] ?? 0);
  const amounts = [...after];
  saleIndexes.forEach((lineIndex, k) => {
    amounts[lineIndex] = (shares[k] ?? 0) as Pennies;
  });
  return lines.map((item, i) => {
    const amount = (amounts[i] ?? 0) as Pennies;
    const included = item.tax_included !== false;
    const vat = vatOf(amount, rate, included);
    return included
      ? { item, net: (amount - vat) as Pennies, vat, total: amount, credit: isCreditLine(item) }
      : { item, net: amount, vat, total: (amount + vat) as Pennies, credit: isCreditLine(item) };
  });
}

interface PennyTotals {
  subtotal: Pennies;
  afterLines: Pennies;
  saleBase: Pennies;
  orderDiscount: Pennies;
  promoDiscount: Pennies;
  discountedBase: Pennies;
}

function pennyTotals(lines: readonly BasketLine[], orderType: OrderDiscountType | null | undefined, orderValue: number, promo: AppliedPromo | null | undefined): PennyTotals {
  let subtotal = 0;
  let afterLines = 0;
  let saleBase = 0;
  for (const line of lines) {
    const after = lineAfterDiscountPennies(line);
    subtotal += toPennies((Number(line.price) || 0) * (Number(line.qty) || 0));
    afterLines += after;
    if (!isCreditLine(line)) saleBase += after;
  }
  let orderDiscount = 0;
  const value = Number(orderValue) || 0;
  if (value > 0 && saleBase > 0) {
    orderDiscount = orderType === 'percent' ? roundPennies((saleBase * clampPercent(value)) / 100) : Math.min(toPennies(value), saleBase);
  }
  const afterOrder = Math.max(0, saleBase - orderDiscount);
  let promoDiscount = 0;
  if (promo && afterOrder > 0) {
    promoDiscount = promo.type === 'fixed' ? Math.min(Math.max(0, toPennies(promo.value)), afterOrder) : roundPennies((afterOrder * clampPercent(promo.value)) / 100);
  }
  const discountedBase = Math.max(0, afterOrder - promoDiscount);
  return {
    subtotal: subtotal as Pennies,
    afterLines: afterLines as Pennies,
    saleBase: saleBase as Pennies,
    orderDiscount: orderDiscount as Pennies,
    promoDiscount: promoDiscount as Pennies,
    discountedBase: discountedBase as Pennies,
  };
}

/**
 * Discounts, VAT and the total of a basket at VAT rate `vatRate` %:
 * line discounts first, then the order discount on the sale lines (credit
 * lines excluded), then the promo on what is left; the discounted sale base is
 * shared over the sale lines; inclusive lines contain their VAT, exclusive
 * lines get it added. A negative total means the shop owes the customer.
 */
export function basketTotals(
  lines: readonly BasketLine[],
  orderDiscountType: OrderDiscountType | null | undefined,
  orderDiscountValue: number,
  promo: AppliedPromo | null | undefined,
  vatRate: number,
): BasketTotals {
  const t = pennyTotals(lines, orderDiscountType, orderDiscountValue, promo);
  const priced = priceLines(lines, t.saleBase, t.discountedBase, Number(vatRate) || 0);
  const sum = (pick: (line: PennyLine<BasketLine>) => number, only?: (line: PennyLine<BasketLine>) => boolean) =>
    fromPennies(priced.filter((line) => !only || only(line)).reduce((acc, line) => acc + pick(line), 0));
  const lineDiscounts = t.subtotal - t.afterLines;
  return {
    subtotal: fromPennies(t.subtotal),
    lineDiscountsTotal: fromPennies(lineDiscounts),
    orderDiscount: fromPennies(t.orderDiscount),
    promoDiscount: fromPennies(t.promoDiscount),
    totalDiscount: fromPennies(lineDiscounts + t.orderDiscount + t.promoDiscount),
    vat: sum((line) => line.vat),
    saleVat: sum((line) => line.vat, (line) => !line.credit),
    exVAT: sum((line) => line.net),
    total: sum((line) => line.total),
    saleDiscountRatio: t.saleBase > 0 ? t.discountedBase / t.saleBase : 1,
    hasTradeIn: lines.some(isCreditLine),
  };
}

/**
 * Each line's net, VAT and total after the order discount and promo, given as
 * the sale discount ratio of `basketTotals`. The totals add up exactly to the
 * basket's total.
 */
export function lineBreakdown<L extends BasketLine>(lines: readonly L[], saleDiscountRatio: number, vatRate: number): LineAmounts<L>[] {
  const saleBase = lines.reduce((sum, line) => sum + (isCreditLine(line) ? 0 : lineAfterDiscountPennies(line)), 0) as Pennies;
  const ratio = Number.isFinite(saleDiscountRatio) ? Math.min(1, Math.max(0, saleDiscountRatio)) : 1;
  const discountedBase = roundPennies(saleBase * ratio);
  return priceLines(lines, saleBase, discountedBase, Number(vatRate) || 0).map((line) => ({
    item: line.item,
    lineSubtotal: fromPennies(line.net),
    lineVat: fromPennies(line.vat),
    lineTotal: fromPennies(line.total),
  }));
}

function formatRate(rate: number): string {
  return String(Number((Number(rate) || 0).toFixed(2)));
}

/** The sale lines: not trade-in and not negative. */
const isSaleLine = (line: Pick<BasketLine, 'line_kind' | 'price'>) => line.line_kind !== 'trade_in' && Number(line.price) >= 0;

/**
 * "VAT @ 20%" with " (included in prices)" when every sale line includes VAT,
 * " (added to prices)" when none does, " (mixed inc/ex)" otherwise, nothing
 * without sale lines; with a trade-in in the basket it reads "VAT @ 20% (sales)".
 */
export function vatLabel(rate: number, lines: readonly Pick<BasketLine, 'line_kind' | 'price' | 'tax_included'>[], options: { salesOnlySuffix?: boolean } = {}): string {
  const head = `VAT @ ${formatRate(rate)}%`;
  if (options.salesOnlySuffix) return `${head} (sales)`;
  const sale = lines.filter(isSaleLine);
  if (sale.length === 0) return head;
  const inclusive = sale.filter((line) => line.tax_included !== false).length;
  if (inclusive === sale.length) return `${head} (included in prices)`;
  if (inclusive === 0) return `${head} (added to prices)`;
  return `${head} (mixed inc/ex)`;
}

/** Whether the basket mixes VAT-inclusive and exclusive sale lines (each line is then marked on the receipt). */
export function hasMixedVat(lines: readonly Pick<BasketLine, 'line_kind' | 'price' | 'tax_included'>[]): boolean {
  const sale = lines.filter(isSaleLine);
  const inclusive = sale.filter((line) => line.tax_included !== false).length;
  return inclusive > 0 && inclusive < sale.length;
}

/** "inc VAT" or "ex VAT" for a line. */
export function lineVatNote(line: Pick<BasketLine, 'tax_included'>): string {
  return line.tax_included === false ? 'ex VAT' : 'inc VAT';
}
