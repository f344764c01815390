/**
 * Adding to the basket and editing its lines. Every function takes the lines
 * and answers new ones; nothing is changed in place, so the page can keep the
 * basket in its state and save it as it stands.
 */
import { formatMoneyIn } from '../../core/logic/format';
import { toPennies, fromPennies, roundMoney } from '../../core/logic/money';
import { sameCategory } from '../../core/logic/shop-settings';
import { isCreditLine, type BasketLine, type LineDiscountType } from './basket';
import type { TradeInContact } from './sale-record';

/** Product names and line notes are cut to this length. */
export const MAX_LINE_TEXT = 120;
/** Trade-in notes are cut to this length. */
export const MAX_TRADE_IN_NOTE = 200;
/** Prices within this much of each other are the same price. */
const PRICE_TOLERANCE = 0.009;

/** A stock item as the till reads it. */
export interface TillStockItem {
  id: string;
  item_name: string;
  barcode?: string | null;
  category?: string | null;
  description?: string | null;
  supplier_name?: string | null;
  retail_price?: number | null;
  cost_price?: number | null;
  stock_level?: number | null;
  tax_included?: boolean | null;
  is_variable_price?: boolean | null;
  image_url?: string | null;
  pos_service_id?: string | null;
  custom_metadata?: Record<string, unknown> | null;
}

/** The till button an item or service is sold from, with the names of its folders from the top. */
export interface SoldFromButton {
  id: string;
  name: string;
  folderPath: readonly string[];
}

/** A selling till button. */
export interface TillServiceButton {
  id: string;
  name: string;
  type: string;
  price?: number | null;
  cost_price?: number | null;
  barcode?: string | null;
  image_url?: string | null;
  tax_included?: boolean | null;
}

export interface AddOptions {
  /** Price entered on the keypad; the catalogue price when absent. */
  price?: number;
  qty?: number;
  taxIncluded?: boolean;
  /** The optional product name typed on the keypad. */
  productName?: string;
  button?: SoldFromButton | null;
  /** The shop's configured stock categories. */
  categories?: readonly string[];
  /** Time in ms, for made line ids. */
  now: number;
}

export interface AddResult {
  lines: BasketLine[];
  line: BasketLine;
  message: string;
}

/** A line as the page keeps it: the folder path it was sold under, for renaming. */
type LineWithPath = BasketLine & { receipt_path?: string };

const RECEIPT_PATH_SEPARATOR = ' > ';

function cleanText(text: string | undefined, max = MAX_LINE_TEXT): string {
  return (text ?? '').trim().slice(0, max);
}

/** A made id that is not yet in the basket ("<base>-<ms>", with a counter when two adds share a millisecond). */
function madeId(lines: readonly BasketLine[], base: string, now: number): string {
  const first = `${base}-${now}`;
  if (!lines.some((line) => line.id === first)) return first;
  for (let n = 2; ; n++) {
    const next = `${first}-${n}`;
    if (!lines.some((line) => line.id === next)) return next;
  }
}

function receiptNameFor(typed: string, button: SoldFromButton | null | undefined, category: string | null | undefined, itemName: string): string {
  const path = button?.folderPath.filter(Boolean).join(RECEIPT_PATH_SEPARATOR) ?? '';
  if (typed) return path ? `${path}${RECEIPT_PATH_SEPARATOR}${typed}` : typed;
  if (button) return path ? `${path} — ${button.name}` : button.name;
  if (category) return `${category} — ${itemName}`;
  return itemName;
}

/** The root folder's name when it is one of the shop's categories, else the item's own category. */
function lineCategory(button: SoldFromButton | null | undefined, categories: readonly string[] | undefined, itemCategory: string | null | undefined): string | null {
  const root = button?.folderPath[0];
  if (root) {
    const configured = (categories ?? []).find((c) => sameCategory(c, root));
    if (configured) return configured;
  }
  return itemCategory ?? null;
}

/** "Added: <name>" or "Added: <name> ×<q>". */
export function addedMessage(name: string, qty: number): string {
  return qty > 1 ? `Added: ${name} ×${qty}` : `Added: ${name}`;
}

/**
 * Adds a stock item. A price typed below the catalogue price is kept as a
 * fixed line discount, not as a lower price. A line merges with the item's
 * existing line only when it is a plain add (catalogue price, no product name,
 * not variable-priced).
 */
export function addStockItem(lines: readonly BasketLine[], item: TillStockItem, options: AddOptions): AddResult {
  const qty = Math.max(1, Math.floor(Number(options.qty ?? 1) || 1));
  const catalogue = item.is_variable_price ? 0 : Math.max(0, Number(item.retail_price) || 0);
  const entered = roundMoney(options.price ?? catalogue);
  const taxIncluded = options.taxIncluded ?? item.tax_included ?? true;
  const typed = cleanText(options.productName);

  const discounted = catalogue > 0 && entered < catalogue - PRICE_TOLERANCE;
  const separate = Boolean(item.is_variable_price) || discounted || Math.abs(entered - catalogue) > PRICE_TOLERANCE || typed !== '';

  if (!separate) {
    const index = lines.findIndex((line) => line.id === item.id && line.source === 'inventory');
    if (index >= 0) {
      const merged = { ...lines[index]!, qty: lines[index]!.qty + qty };
      const next = lines.map((line, i) => (i === index ? merged : line));
      return { lines: next, line: merged, message: addedMessage(merged.name, qty) };
    }
  }

  const button = options.button ?? null;
  const line: LineWithPath = {
    id: separate ? madeId(lines, item.id, options.now) : item.id,
    name: typed || button?.name || item.item_name,
    base_name: button?.name || item.item_name,
    ...(typed ? { product_detail: typed } : {}),
    receipt_name: receiptNameFor(typed, button, item.category, item.item_name),
    barcode: item.barcode ?? null,
    price: discounted ? catalogue : entered,
    original_price: catalogue > 0 ? catalogue : entered,
    cost_price: Number(item.cost_price) || 0,
    qty,
    tax_included: taxIncluded !== false,
    source: 'inventory',
    line_discount_type: discounted ? 'fixed' : null,
    line_discount_value: discounted ? fromPennies(toPennies(catalogue - entered) * qty) : 0,
    is_variable_price: Boolean(item.is_variable_price),
    image_url: item.image_url ?? null,
    category: button ? lineCategory(button, options.categories, item.category) : (item.category ?? null),
    ...(button ? { catalog_service_id: button.id, receipt_path: button.folderPath.filter(Boolean).join(RECEIPT_PATH_SEPARATOR) } : {}),
  };
  return { lines: [...lines, line], line, message: addedMessage(line.name, qty) };
}

/**
 * Adds a service from a till button at its price (or the keypad's). It merges
 * only with a line of the same id, VAT flag and no discount, and is always
 * separate for an "item" button without a positive price.
 */
export function addService(lines: readonly BasketLine[], button: TillServiceButton & { folderPath?: readonly string[] }, options: AddOptions): AddResult {
  const qty = Math.max(1, Math.floor(Number(options.qty ?? 1) || 1));
  const catalogue = Math.max(0, Number(button.price) || 0);
  const entered = roundMoney(options.price ?? catalogue);
  const taxIncluded = (options.taxIncluded ?? button.tax_included ?? true) !== false;
  const typed = cleanText(options.productName);
  const discounted = catalogue > 0 && entered < catalogue - PRICE_TOLERANCE;
  const separate = (button.type === 'item' && catalogue <= 0) || discounted || Math.abs(entered - catalogue) > PRICE_TOLERANCE || typed !== '';

  if (!separate) {
    const index = lines.findIndex((line) => line.id === button.id && line.tax_included === taxIncluded && !line.line_discount_type);
    if (index >= 0) {
      const merged = { ...lines[index]!, qty: lines[index]!.qty + qty };
      return { lines: lines.map((line, i) => (i === index ? merged : line)), line: merged, message: addedMessage(merged.name, qty) };
    }
  }
  const path = (button.folderPath ?? options.button?.folderPath ?? []).filter(Boolean);
  const sold: SoldFromButton = { id: button.id, name: button.name, folderPath: path };
  const line: LineWithPath = {
    id: separate ? madeId(lines, button.id, options.now) : button.id,
    name: typed || button.name,
    base_name: button.name,
    ...(typed ? { product_detail: typed } : {}),
    receipt_name: receiptNameFor(typed, sold, null, button.name),
    barcode: button.barcode ?? null,
    price: discounted ? catalogue : entered,
    original_price: catalogue > 0 ? catalogue : entered,
    cost_price: Number(button.cost_price) || 0,
    qty,
    tax_included: taxIncluded,
    source: 'service',
    line_discount_type: discounted ? 'fixed' : null,
    line_discount_value: discounted ? fromPennies(toPennies(catalogue - entered) * qty) : 0,
    is_variable_price: false,
    image_url: button.image_url ?? null,
    category: lineCategory(sold, options.categories, null),
    catalog_service_id: button.id,
    receipt_path: path.join(RECEIPT_PATH_SEPARATOR),
  };
  return { lines: [...lines, line], line, message: addedMessage(line.name, qty) };
}

function replaceLine(lines: readonly BasketLine[], id: string, change: (line: BasketLine) => BasketLine | null): BasketLine[] {
  const next: BasketLine[] = [];
  for (const line of lines) {
    if (line.id !== id) next.push(line);
    else {
      const changed = change(line);
      if (changed) next.push(changed);
    }
  }
  return next;
}

/**
 * Quantity +1 / −1; at 0 the line goes. A fixed discount keeps its amount per
 * unit; a line sold above its catalogue price keeps that price, a discounted
 * one returns to its catalogue price.
 */
export function changeQty(lines: readonly BasketLine[], id: string, delta: number): BasketLine[] {
  return replaceLine(lines, id, (line) => {
    const qty = Math.max(0, line.qty + delta);
    if (qty === 0) return null;
    const price = line.price > line.original_price + PRICE_TOLERANCE ? line.price : line.original_price;
    const value =
      line.line_discount_type === 'fixed' && line.qty > 0 ? fromPennies(Math.round((toPennies(line.line_discount_value) / line.qty) * qty)) : line.line_discount_value;
    return { ...line, qty, price, line_discount_value: value };
  });
}

export function removeLine(lines: readonly BasketLine[], id: string): BasketLine[] {
  return lines.filter((line) => line.id !== id);
}

/** None (value 0), "percent" (0–100) or "fixed" (at least 0); the price goes back to the catalogue price. */
export function setLineDiscount(lines: readonly BasketLine[], id: string, type: LineDiscountType | null, value: number): BasketLine[] {
  return replaceLine(lines, id, (line) => {
    const v = Number(value) || 0;
    if (!type) return { ...line, price: line.original_price, line_discount_type: null, line_discount_value: 0 };
    const clamped = type === 'percent' ? Math.min(100, Math.max(0, v)) : Math.max(0, roundMoney(v));
    return { ...line, price: line.original_price, line_discount_type: type, line_discount_value: clamped };
  });
}

/** The per-unit fixed field: the line's fixed discount becomes min(catalogue price, amount) × qty. */
export function setUnitDiscount(lines: readonly BasketLine[], id: string, amountPerUnit: number): BasketLine[] {
  return replaceLine(lines, id, (line) => {
    const unit = Math.max(0, Math.min(line.original_price, Number(amountPerUnit) || 0));
    return { ...line, price: line.original_price, line_discount_type: 'fixed', line_discount_value: fromPennies(toPennies(unit) * line.qty) };
  });
}

/**
 * A typed unit sell price. On a credit line it is the (negative) credit.
 * Otherwise a price below the reference becomes a fixed discount on the
 * reference, and a price at or above it becomes the line's price.
 */
export function setLineAmount(lines: readonly BasketLine[], id: string, amount: number): BasketLine[] {
  return replaceLine(lines, id, (line) => {
    const p = Number(amount) || 0;
    if (isCreditLine(line)) {
      const credit = -Math.abs(roundMoney(p));
      return { ...line, price: credit, original_price: credit, line_discount_type: null, line_discount_value: 0 };
    }
    const reference = line.original_price > 0 ? line.original_price : line.price;
    const a = Math.max(0, roundMoney(p));
    if (a + PRICE_TOLERANCE < reference) {
      return { ...line, price: reference, line_discount_type: 'fixed', line_discount_value: fromPennies(toPennies(reference - a) * line.qty) };
    }
    return { ...line, price: a, original_price: reference, line_discount_type: null, line_discount_value: 0 };
  });
}

/** The amount of a variable-price line, shown and edited directly. */
export function setVariableAmount(lines: readonly BasketLine[], id: string, amount: number): BasketLine[] {
  return replaceLine(lines, id, (line) => ({ ...line, price: Math.max(0, roundMoney(Number(amount) || 0)) }));
}

/** "Reset": the line's discount is removed. */
export function resetLine(lines: readonly BasketLine[], id: string): BasketLine[] {
  return setLineDiscount(lines, id, null, 0);
}

/** "Product name": renames the line and derives its receipt name again. */
export function renameLine(lines: readonly BasketLine[], id: string, text: string): BasketLine[] {
  return replaceLine(lines, id, (line) => {
    const typed = cleanText(text);
    const path = (line as LineWithPath).receipt_path ?? '';
    const receipt = typed
      ? path
        ? `${path}${RECEIPT_PATH_SEPARATOR}${typed}`
        : typed
      : path
        ? `${path} — ${line.base_name}`
        : line.category && line.source === 'inventory' && !line.catalog_service_id
          ? `${line.category} — ${line.base_name}`
          : line.base_name;
    const { product_detail: _old, ...rest } = line;
    return { ...rest, name: typed || line.base_name, receipt_name: receipt, ...(typed ? { product_detail: typed } : {}) };
  });
}

/** "Line note (optional)": printed on the receipt only. */
export function setLineNote(lines: readonly BasketLine[], id: string, note: string): BasketLine[] {
  return replaceLine(lines, id, (line) => ({ ...line, note: cleanText(note) }));
}

/** Whether "Order this" is offered: not on credit lines or order-balance lines. */
export function canOrderLine(line: BasketLine): boolean {
  return !isCreditLine(line) && !line.balance_of_transaction_id;
}

/** "Order this" / "Ordering". */
export function toggleOrder(lines: readonly BasketLine[], id: string): BasketLine[] {
  return replaceLine(lines, id, (line) => (canOrderLine(line) ? { ...line, to_order: !line.to_order } : line));
}

/**
 * A line of one unit that is not a stock item (a balance, a trade-in, a repair
 * charge): its name everywhere, its price as the catalogue price, VAT included.
 */
export function serviceLine(id: string, name: string, price: number, fields: Partial<BasketLine> = {}): BasketLine {
  return {
    id,
    name,
    base_name: name,
    receipt_name: name,
    barcode: null,
    price,
    original_price: price,
    cost_price: 0,
    qty: 1,
    tax_included: true,
    source: 'service',
    line_discount_type: null,
    line_discount_value: 0,
    is_variable_price: false,
    ...fields,
  };
}

/** The line that pays the balance of an earlier order sale ("Balance <receipt>"). */
export function orderBalanceLine(sale: { id: string; receipt_number: string }, balance: number, orderedNames: readonly string[]): BasketLine {
  return serviceLine(`order-balance-${sale.id}`, `Balance ${sale.receipt_number}`, balance, {
    is_variable_price: true,
    note: orderedNames.join(', ') || 'Balance of order',
    balance_of_transaction_id: sale.id,
    balance_of_receipt: sale.receipt_number,
  });
}

/** What the trade-in form holds. */
export interface TradeInForm {
  name: string;
  amount: string | number;
  note?: string;
  contact?: TradeInContact;
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function cleanContact(contact: TradeInContact | undefined): TradeInContact | undefined {
  if (!contact) return undefined;
  const cleaned: TradeInContact = {};
  for (const key of ['first_name', 'last_name', 'phone', 'email'] as const) {
    const value = (contact[key] ?? '').trim();
    if (value) cleaned[key] = value;
  }
  return Object.keys(cleaned).length > 0 ? cleaned : undefined;
}

/**
 * The trade-in line of the form, or the message that says what is missing.
 * The credit is a negative price on a line of its own.
 */
export function tradeInLine(form: TradeInForm, now: number, currency?: string | null): { line: BasketLine; message: string } | { error: string } {
  const name = form.name.trim();
  if (!name) return { error: 'Describe what was taken in.' };
  const text = typeof form.amount === 'string' ? form.amount.trim() : String(form.amount);
  const amount = text === '' ? NaN : Number(text);
  if (!Number.isFinite(amount) || roundMoney(amount) <= 0) return { error: 'Enter a valid trade-in amount.' };
  const contact = cleanContact(form.contact);
  if (contact?.email && !EMAIL_SHAPE.test(contact.email)) return { error: 'Enter a valid email address, or leave it blank.' };
  const credit = -roundMoney(amount);
  const note = (form.note ?? '').trim().slice(0, MAX_TRADE_IN_NOTE);
  const line = serviceLine(`trade-in-${now}`, name || 'Trade-In', credit, {
    line_kind: 'trade_in',
    category: 'Trade-In',
    ...(note ? { note } : {}),
    ...(contact ? { trade_in_contact: contact } : {}),
  });
  return { line, message: `Trade-in: ${line.name} − ${formatMoneyIn(Math.abs(credit), currency)}` };
}
