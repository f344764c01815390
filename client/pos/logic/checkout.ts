/**
 * Checkout rules: the payment methods a shop offers, cash and change, the
 * cash drawer, customer orders with deposits, the checks before a sale is
 * confirmed, and the `transactions` records a basket becomes. All amounts that
 * are stored or compared are whole pennies.
 */
import { formatMoneyIn } from '../../core/logic/format';
import { allocatePennies, BALANCE_TOLERANCE, fromPennies, roundPennies, toPennies } from '../../core/logic/money';
import { allocateOrderDeposit, buildOrderLedger } from '../../inventory/logic/order-ledger';
import { isCreditLine, lineAfterDiscount, lineBreakdown, type BasketLine, type BasketTotals, type LineAmounts } from './basket';
import {
  PAYMENT_METHODS,
  readPaymentMethod,
  type OrderCustomer,
  type PaymentDetails,
  type PaymentMethod,
  type SaleItem,
  type SupplierOrder,
  type TradeInContact,
  type TransactionRecord,
} from './sale-record';
import { isSplitValid, splitsSum, splitsToDetails, type SplitLine } from './splits';

/** The methods the shop offers, in the till's order; card when none is on. */
export function enabledPaymentMethods(setting: unknown): PaymentMethod[] {
  const map = setting && typeof setting === 'object' && !Array.isArray(setting) ? (setting as Record<string, unknown>) : {};
  const enabled = PAYMENT_METHODS.map((m) => m.method).filter((method) => map[method] !== false);
  return enabled.length > 0 ? enabled : ['card'];
}

/** The method checkout starts with: the shop's default when offered, else the first offered one. */
export function defaultPaymentMethod(setting: unknown, enabled: readonly PaymentMethod[]): PaymentMethod {
  const wanted = typeof setting === 'string' && setting.trim() ? (readPaymentMethod(setting) ?? 'card') : 'card';
  return enabled.includes(wanted) ? wanted : (enabled[0] ?? 'card');
}

const QUICK_NOTES: Readonly<Record<string, readonly number[]>> = {
  GBP: [5, 10, 20, 50],
  USD: [1, 5, 10, 20, 50, 100],
  EUR: [5, 10, 20, 50, 100, 200],
};

/** The notes offered for cash: those of at least a quarter of the total, and always the two largest. */
export function cashQuickNotes(currency: string | null | undefined, total: number): number[] {
  const notes = QUICK_NOTES[(currency ?? '').toUpperCase()] ?? QUICK_NOTES.GBP!;
  const largest = notes.slice(-2);
  return notes.filter((note) => note >= total / 4 || largest.includes(note));
}

/** "Exact": the amount due, to the penny (1.10 is 1.10). */
export function exactCash(due: number): number {
  return fromPennies(Math.max(0, toPennies(due)));
}

/**
 * The cash field as typed: blank means exact (null); otherwise the number, or
 * an error for text that is not an amount.
 */
export function readCashTyped(text: string): { cash: number | null } | { error: string } {
  const trimmed = text.trim().replace(/^£/, '');
  if (trimmed === '') return { cash: null };
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return { error: 'Enter the cash received as an amount, for example 20 or 12.50.' };
  return { cash: fromPennies(toPennies(value)) };
}

/** Change for a cash sale with something to pay; nothing otherwise. */
export function changeDue(cash: number | null, due: number, method: PaymentMethod): number {
  if (method !== 'cash' || due <= 0 || cash === null) return 0;
  return fromPennies(Math.max(0, toPennies(cash) - toPennies(due)));
}

const DRAWER_DEFAULTS: Readonly<Record<string, boolean>> = { cash: true, mixed: true, card: false, transfer: false, invoice: false, terminal: false };

function readDrawerSetting(setting: unknown): Record<string, boolean> {
  let value = setting;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      value = null;
    }
  }
  const merged: Record<string, boolean> = { ...DRAWER_DEFAULTS };
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    for (const [key, entry] of Object.entries(value as Record<string, unknown>)) if (typeof entry === 'boolean') merged[key] = entry;
  }
  return merged;
}

/**
 * Whether the cash drawer opens after a payment by this method: the shop's
 * setting over the defaults (cash and split yes, the rest no); "terminal"
 * also when card is on; a split only when its cash part is not zero.
 */
export function shouldOpenDrawer(method: string, setting: unknown, cashPart = 0): boolean {
  const rules = readDrawerSetting(setting);
  if (method === 'mixed') return Boolean(rules.mixed) && toPennies(cashPart) !== 0;
  if (method === 'terminal') return Boolean(rules.terminal) || Boolean(rules.card);
  return Boolean(rules[method]);
}

/** The confirm button: paying out, nothing to charge, or an ordinary sale. */
export function confirmLabel(due: number): string {
  const p = toPennies(due);
  if (p < 0) return 'Complete, Pay Customer';
  if (p === 0) return 'Complete — No Charge';
  return 'Confirm Sale';
}

/**
 * The customer order of the basket's "to order" lines, priced as the sale
 * charges them (after order discount and promo, VAT included), or null without
 * ordered lines. "Pay now" blank means the full total; otherwise it is clamped
 * to [0, order total].
 */
export function customerOrder(breakdown: readonly LineAmounts[], payNow: string, customer: OrderCustomer = {}): SupplierOrder | null {
  const ordered = breakdown.filter((entry) => entry.item.to_order && !isCreditLine(entry.item));
  if (ordered.length === 0) return null;
  const typed = payNow.trim();
  const cleanCustomer: OrderCustomer = {};
  for (const key of ['first_name', 'last_name', 'email', 'phone', 'address'] as const) {
    const value = (customer[key] ?? '').trim();
    if (value) cleanCustomer[key] = value;
  }
  return buildOrderLedger(
    ordered.map((entry) => ({ name: entry.item.name, receipt_name: entry.item.receipt_name, qty: entry.item.qty, full_total: Math.max(0, entry.lineTotal) })),
    typed === '' || !Number.isFinite(Number(typed)) ? null : Number(typed),
    cleanCustomer,
  );
}

/** What the customer pays now: the total less the order's balance left for later. Negative: the shop pays out. */
export function amountDueNow(total: number, order: SupplierOrder | null): number {
  return fromPennies(toPennies(total) - (order ? toPennies(order.balance_due) : 0));
}

/** Everything checked before a sale is confirmed. */
export interface CheckoutCheck {
  staff: { id: string; name: string } | null;
  lines: readonly BasketLine[];
  method: PaymentMethod;
  /** The amount to pay now. */
  due: number;
  splits: readonly SplitLine[];
  /** The cash field as typed. */
  cashTyped: string;
  hasGateways: boolean;
  gatewayId: string | null;
  currency: string | null | undefined;
}

/**
 * The first reason the sale cannot be confirmed, or null: no salesperson, an
 * empty basket, a split that does not cover the amount due, cash typed below
 * what is due, a card payment without a chosen terminal.
 */
export function checkoutError(check: CheckoutCheck): string | null {
  if (!check.staff) return 'Please select a salesperson first.';
  if (check.lines.length === 0) return 'Basket is empty.';
  const money = (amount: number) => formatMoneyIn(amount, check.currency);
  if (check.method === 'mixed' && !isSplitValid(check.splits, check.due)) {
    return `Split payment must equal ${money(check.due)}. Entered ${money(splitsSum(check.splits))}`;
  }
  if (check.method === 'cash' && check.due > 0) {
    const typed = readCashTyped(check.cashTyped);
    if ('error' in typed) return typed.error;
    if (typed.cash !== null && toPennies(typed.cash) < toPennies(check.due)) {
      return `Cash received (${money(typed.cash)}) is less than the ${money(check.due)} due. Enter at least ${money(check.due)}, or leave it blank for the exact amount.`;
    }
  }
  const cardPart = check.method === 'card' || (check.method === 'mixed' && check.splits.some((s) => s.method === 'card' && toPennies(s.amount) > 0));
  if (check.due > 0 && cardPart && check.hasGateways && !check.gatewayId) return 'Please select a payment terminal.';
  return null;
}

/** The card amount a terminal is asked for: the amount due, or the card parts of a split. */
export function cardAmount(method: PaymentMethod, due: number, splits: readonly SplitLine[]): number {
  if (method === 'mixed') return fromPennies(splits.filter((s) => s.method === 'card').reduce((sum, s) => sum + toPennies(s.amount), 0));
  return method === 'card' ? due : 0;
}

/** What the till knows about the sale besides the basket. */
export interface SaleContext {
  shopId: string;
  staff: { id: string; name: string };
  vatRate: number;
  currency?: string | null;
  method: PaymentMethod;
  cashTyped: string;
  splits: readonly SplitLine[];
  promo: { id: string; code?: string } | null;
  gatewayId: string | null;
  paymentAttemptId: string | null;
  /** The repair linked to the till, if any. */
  linkedRepairId?: string | null;
  order: SupplierOrder | null;
}

/** A record before the store gives it an id, a receipt number and a time. */
export type SaleDraft = Omit<TransactionRecord, 'id' | 'receipt_number' | 'created_at'>;

function saleItem(entry: LineAmounts, paidNow: number | null): SaleItem {
  const line = entry.item;
  const item: SaleItem = {
    id: line.id,
    name: line.receipt_name || line.name,
    barcode: line.barcode ?? null,
    qty: line.qty,
    cost_price: Number(line.cost_price) || 0,
    unit_price: line.price,
    line_discount_type: line.line_discount_type,
    line_discount_value: line.line_discount_value,
    line_total: paidNow ?? entry.lineTotal,
    source: line.source,
    tax_included: line.tax_included !== false,
    category: line.category ?? null,
  };
  if (line.product_detail) item.product_detail = line.product_detail;
  if (line.base_name) item.base_name = line.base_name;
  if (line.catalog_service_id) item.catalog_service_id = line.catalog_service_id;
  if (line.item_kind) item.item_kind = line.item_kind;
  if (line.line_role) item.line_role = line.line_role;
  if (line.hide_price) item.hide_price = line.hide_price;
  if (line.display_amount !== undefined) item.display_amount = line.display_amount;
  if (line.line_kind) item.line_kind = line.line_kind;
  if (line.trade_in_contact) item.trade_in_contact = line.trade_in_contact;
  if (line.repair_id) item.repair_id = line.repair_id;
  if (line.repair_inventory_id) item.repair_inventory_id = line.repair_inventory_id;
  const note = (line.note ?? '').trim();
  if (note) item.note = note;
  if (line.to_order) {
    item.to_order = true;
    item.order_full = entry.lineTotal;
  }
  if (line.balance_of_transaction_id) {
    item.order_balance = true;
    item.balance_of_transaction_id = line.balance_of_transaction_id;
    if (line.balance_of_receipt) item.balance_of_receipt = line.balance_of_receipt;
  }
  return item;
}

/** The sale items, with the order's deposit spread over its ordered lines exactly. */
export function saleItems(breakdown: readonly LineAmounts[], order: SupplierOrder | null): SaleItem[] {
  const keyed = breakdown.map((entry, i) => ({ id: String(i), total: entry.lineTotal, toOrder: Boolean(entry.item.to_order) && !isCreditLine(entry.item) }));
  const paid = order ? allocateOrderDeposit(keyed, order.deposit_paid) : new Map<string, number>();
  return breakdown.map((entry, i) => saleItem(entry, paid.get(String(i)) ?? null));
}

function tradeInContactOf(lines: readonly BasketLine[]): TradeInContact | undefined {
  return lines.find((line) => line.line_kind === 'trade_in' && line.trade_in_contact)?.trade_in_contact;
}

/** The `payment_details` of a sale: cash, split and trade-in blocks, the order and the order balance it pays. */
export function paymentDetails(lines: readonly BasketLine[], total: number, due: number, context: Pick<SaleContext, 'method' | 'cashTyped' | 'splits' | 'order'>): PaymentDetails | null {
  const hasTradeIn = lines.some(isCreditLine);
  const tradeIn = (): PaymentDetails => {
    const contact = tradeInContactOf(lines);
    return {
      trade_in: true,
      payout_method: context.method,
      customer_payout: total < 0 ? fromPennies(Math.abs(toPennies(total))) : 0,
      ...(contact ? { trade_in_contact: contact } : {}),
    };
  };
  let details: PaymentDetails | null = null;
  if (context.method === 'mixed') {
    details = { ...splitsToDetails([...context.splits]), ...(hasTradeIn ? tradeIn() : {}) };
  } else if (context.method === 'cash' && due >= 0) {
    const typed = readCashTyped(context.cashTyped);
    const cash = 'cash' in typed && typed.cash !== null && typed.cash > 0 ? typed.cash : due;
    details = { cash_received: fromPennies(toPennies(cash)), change_due: changeDue(cash, due, 'cash'), ...(hasTradeIn ? tradeIn() : {}) };
  } else if (hasTradeIn || total < 0) {
    details = tradeIn();
  }
  if (context.order) details = { ...(details ?? {}), supplier_order: context.order };
  const balanceLine = lines.find((line) => line.balance_of_transaction_id);
  if (balanceLine) {
    details = { ...(details ?? {}), order_balance_of: { transaction_id: balanceLine.balance_of_transaction_id!, receipt_number: balanceLine.balance_of_receipt ?? '' } };
  }
  return details;
}

/** "Trade-in | Paid to customer £20.00 via cash | Old phone — cracked — £50.00". */
export function tradeInNotes(lines: readonly BasketLine[], total: number, method: PaymentMethod, currency?: string | null): string {
  const money = (amount: number) => formatMoneyIn(amount, currency);
  const parts = ['Trade-in', total < 0 ? `Paid to customer ${money(Math.abs(total))} via ${method}` : `Credit applied via ${method}`];
  for (const line of lines.filter((l) => l.line_kind === 'trade_in')) {
    parts.push([line.name, (line.note ?? '').trim(), money(Math.abs(lineAfterDiscount(line)))].filter(Boolean).join(' — '));
  }
  return parts.join(' | ');
}

const scaled = (value: number, due: number, total: number) => (Math.abs(total) > BALANCE_TOLERANCE ? fromPennies(roundPennies((toPennies(value) * due) / total)) : value);

/**
 * The `transactions` records of a checkout: one per repair when the basket
 * pays several repairs and nothing else, otherwise one sale (or repair
 * payment). The records' line totals add up to their totals exactly.
 */
export function buildSaleRecords(lines: readonly BasketLine[], totals: BasketTotals, context: SaleContext): SaleDraft[] {
  const breakdown = lineBreakdown(lines, totals.saleDiscountRatio, context.vatRate);
  const due = amountDueNow(totals.total, context.order);
  const details = paymentDetails(lines, totals.total, due, context);
  const common = {
    shop_id: context.shopId,
    promo_code_id: context.promo?.id ?? null,
    promo_discount_amount: context.promo ? totals.promoDiscount : 0,
    payment_method: context.method,
    payment_details: details,
    payment_gateway_id: context.gatewayId,
    payment_attempt_id: context.paymentAttemptId,
    staff_name: context.staff.name,
    staff_id: context.staff.id,
    tax_rate: context.vatRate,
  };
  const repairIds = [...new Set(lines.map((line) => line.repair_id).filter((id): id is string => Boolean(id)))];
  const onlyRepairs = lines.length > 0 && lines.every((line) => Boolean(line.repair_id));

  if (repairIds.length > 1 && onlyRepairs) {
    const saleBase = (line: BasketLine) => (isCreditLine(line) ? 0 : Math.max(0, toPennies(lineAfterDiscount(line))));
    const weights = repairIds.map((id) => lines.filter((line) => line.repair_id === id).reduce((sum, line) => sum + saleBase(line), 0));
    const discounts = allocatePennies(
      toPennies(totals.totalDiscount),
      weights.some((w) => w > 0) ? weights : repairIds.map(() => 1),
    );
    return repairIds.map((repairId, k) => {
      const own = breakdown.filter((entry) => entry.item.repair_id === repairId);
      const items = saleItems(own, null);
      return {
        ...common,
        // The promo is one discount of the whole basket: it stays with the first record, so it is counted once.
        promo_code_id: k === 0 ? common.promo_code_id : null,
        promo_discount_amount: k === 0 ? common.promo_discount_amount : 0,
        type: 'repair_payment',
        repair_id: repairId,
        subtotal: fromPennies(own.reduce((sum, entry) => sum + toPennies(entry.item.price * entry.item.qty), 0)),
        tax_amount: fromPennies(own.reduce((sum, entry) => sum + toPennies(entry.lineVat), 0)),
        total_amount: fromPennies(own.reduce((sum, entry) => sum + toPennies(entry.lineTotal), 0)),
        discount_amount: fromPennies(discounts[k] ?? 0),
        items,
        original_transaction_id: null,
      };
    });
  }

  const hasRepairLines = repairIds.length > 0;
  const repairId = repairIds.length === 1 ? repairIds[0]! : context.linkedRepairId && repairIds.includes(context.linkedRepairId) ? context.linkedRepairId : null;
  const balanceOf = lines.find((line) => line.balance_of_transaction_id)?.balance_of_transaction_id ?? null;
  const record: SaleDraft = {
    ...common,
    type: hasRepairLines && onlyRepairs ? 'repair_payment' : 'sale',
    repair_id: repairId,
    subtotal: scaled(totals.subtotal, due, totals.total),
    tax_amount: scaled(totals.vat, due, totals.total),
    total_amount: due,
    discount_amount: totals.totalDiscount,
    items: saleItems(breakdown, context.order),
    original_transaction_id: balanceOf,
  };
  if (totals.hasTradeIn) record.notes = tradeInNotes(lines, totals.total, context.method, context.currency);
  return [record];
}

/** The till's message once the sale is stored on the device. */
export function saleSavedMessage(receiptNumber: string, due: number, currency?: string | null): string {
  return due < 0
    ? `Paid ${formatMoneyIn(Math.abs(due), currency)} to customer. Receipt: ${receiptNumber} — choose receipt option below.`
    : `Sale saved. Receipt: ${receiptNumber} — choose receipt option below.`;
}

/** The till's message when the sale could not be stored on the device. */
export function saleNotSavedMessage(receiptNumber: string): string {
  return `Sale ${receiptNumber} could not be saved on this device. Check Sales Records before handing over goods, and ring it up again if it is missing.`;
}
