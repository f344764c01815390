/**
 * The `transactions` record: one row per money event (sale, repair payment,
 * refund, exchange), with its lines and its payment details. Every feature
 * that records or reads money (receipts, refunds, repairs, reports) uses these
 * types, and the small readers below, so that they agree on what a field means.
 */
import { localRecordNumber } from '../../core/logic/ids';
import { fromPennies, toPennies } from '../../core/logic/money';

/** "warranty_claim" is never written by the till; rows of that type are left out of money totals. */
export type TransactionType = 'sale' | 'repair_payment' | 'refund' | 'exchange' | 'warranty_claim';

/** How a sale was paid. Older rows may hold "terminal" (read as card) or "bank" (read as transfer). */
export type PaymentMethod = 'cash' | 'card' | 'mixed' | 'transfer' | 'invoice';

/** The methods a split payment is made of. */
export type SplitMethod = 'cash' | 'card' | 'transfer' | 'invoice';

/** The seller of a traded-in item. */
export interface TradeInContact {
  first_name?: string;
  last_name?: string;
  phone?: string;
  email?: string;
}

/** The customer of a till order. */
export interface OrderCustomer {
  first_name?: string | null;
  last_name?: string | null;
  email?: string | null;
  phone?: string | null;
  address?: string | null;
}

/** One entry of a sale's `items`, copied from the basket line. */
export interface SaleItem {
  id: string;
  /** The line's receipt name, else its name. */
  name: string;
  product_detail?: string;
  base_name?: string;
  barcode?: string | null;
  qty: number;
  cost_price?: number;
  /** The line's unit price before its line discount. */
  unit_price: number;
  line_discount_type?: 'fixed' | 'percent' | null;
  line_discount_value?: number;
  /** What the customer paid for the line, VAT included; for an ordered item the part paid now. */
  line_total: number;
  source?: 'inventory' | 'service' | 'manual';
  tax_included?: boolean;
  category?: string | null;
  catalog_service_id?: string;
  item_kind?: 'repair' | 'accessory';
  line_role?: string;
  hide_price?: boolean;
  display_amount?: number;
  line_kind?: 'trade_in' | 'refund' | 'exchange_return';
  trade_in_contact?: TradeInContact;
  repair_id?: string;
  repair_inventory_id?: string;
  note?: string;
  to_order?: boolean;
  /** The full line total of an ordered item (its `line_total` is the part paid now). */
  order_full?: number;
  /** True on a line that pays the balance of an earlier order sale. */
  order_balance?: boolean;
  balance_of_transaction_id?: string;
  balance_of_receipt?: string;
  /** Refunds and exchanges: what happened to the returned goods. */
  stock_disposition?: 'restock' | 'faulty' | 'supplier' | string;
}

/** One part of a split payment. */
export interface SplitPart {
  method: SplitMethod;
  amount: number;
}

/** The ledger of goods a customer ordered and part-paid at the till. */
export interface SupplierOrder {
  status: 'open' | 'settled' | 'cancelled';
  lines: Array<{ name: string; qty: number; full_total: number }>;
  order_total: number;
  deposit_paid: number;
  balance_due: number;
  customer?: OrderCustomer | null;
  collected_at?: string | null;
  collected_by_staff_id?: string | null;
  collected_by_staff_name?: string | null;
  cancelled_at?: string | null;
  cancelled_by?: 'user' | string | null;
}

/**
 * `payment_details`: several blocks may be combined in one object.
 * - cash: `cash_received`, `change_due` (cash sale with a total ≥ 0)
 * - split: `cash_amount`, `card_amount`, `splits` (method "mixed")
 * - trade-in: `trade_in`, `payout_method`, `customer_payout`, `trade_in_contact`
 * - customer order: `supplier_order`; order balance: `order_balance_of`
 * - exchange: the `exchange_…` fields, `credit_amount`
 */
export interface PaymentDetails {
  cash_received?: number;
  change_due?: number;
  cash_amount?: number;
  card_amount?: number;
  splits?: SplitPart[];
  trade_in?: boolean;
  payout_method?: string;
  customer_payout?: number;
  trade_in_contact?: TradeInContact;
  supplier_order?: SupplierOrder;
  order_balance_of?: { transaction_id: string; receipt_number: string };
  /** An older form of the order block; such sales are left out of sales lists. */
  order_ledger?: unknown;
  exchange_original_receipt?: string;
  exchange_reason?: string;
  exchange_return_total?: number;
  exchange_new_total?: number;
  credit_amount?: number;
  replaced_sale_id?: string;
  replaced_receipt_number?: string;
  [key: string]: unknown;
}

/** One row of `transactions`, as the device stores and the backend keeps it. */
export interface TransactionRecord {
  id: string;
  shop_id: string;
  created_at: string;
  updated_at?: string;
  type: TransactionType;
  receipt_number: string;
  /** Σ price × qty before any discount (negative for refunds). */
  subtotal: number;
  tax_amount: number;
  tax_rate: number;
  /** Taken from the customer now; negative when money went to the customer. */
  total_amount: number;
  discount_amount: number;
  promo_code_id: string | null;
  promo_discount_amount: number;
  receipt_promo_code_id?: string | null;
  items: SaleItem[];
  repair_id: string | null;
  customer_id?: string | null;
  payment_method: PaymentMethod | 'terminal' | 'bank';
  payment_gateway_id: string | null;
  payment_attempt_id: string | null;
  payment_details: PaymentDetails | null;
  staff_id: string | null;
  staff_name: string | null;
  notes?: string | null;
  original_transaction_id: string | null;
  refund_reason?: string | null;
}

/** The local store's bookkeeping on a record; never sent to the backend. */
export interface LocalBookkeeping {
  _syncStatus?: 'synced' | 'pending';
  _localOnly?: boolean;
  _modifiedAt?: string;
}

/** The payment methods in the order the till offers them, with their labels. */
export const PAYMENT_METHODS: ReadonlyArray<{ method: PaymentMethod; label: string }> = [
  { method: 'card', label: 'Card' },
  { method: 'cash', label: 'Cash' },
  { method: 'mixed', label: 'Split' },
  { method: 'transfer', label: 'Bank' },
  { method: 'invoice', label: 'Invoice' },
];

/** The label of a split part's method. */
export const SPLIT_METHOD_LABELS: Readonly<Record<SplitMethod, string>> = { cash: 'Cash', card: 'Card', transfer: 'Bank', invoice: 'Invoice' };

/** A stored or legacy method name as one of the five: "terminal" is card, "bank" is transfer; anything else unknown is null. */
export function readPaymentMethod(value: unknown): PaymentMethod | null {
  const text = typeof value === 'string' ? value.trim().toLowerCase() : '';
  if (text === 'terminal') return 'card';
  if (text === 'bank') return 'transfer';
  return PAYMENT_METHODS.some((m) => m.method === text) ? (text as PaymentMethod) : null;
}

/** "Card", "Cash", "Split", "Bank", "Invoice" (legacy names read first); an unknown method as it stands. */
export function paymentMethodLabel(value: unknown): string {
  const method = readPaymentMethod(value);
  return PAYMENT_METHODS.find((m) => m.method === method)?.label ?? String(value ?? '');
}

/** Whether a record counts in money totals: warranty claims never do. */
export function countsInMoneyTotals(record: Pick<TransactionRecord, 'type'>): boolean {
  return record.type !== 'warranty_claim';
}

/** A trade-in or otherwise negative line: money the shop gives, not takes. */
export function isCreditItem(item: Pick<SaleItem, 'line_kind' | 'unit_price'>): boolean {
  return item.line_kind === 'trade_in' || Number(item.unit_price) < 0;
}

/** Σ `line_total` of the items, exact to the penny. */
export function itemsTotal(items: readonly Pick<SaleItem, 'line_total'>[]): number {
  return fromPennies(items.reduce((sum, item) => sum + toPennies(item.line_total), 0));
}

/** The split parts of a record: its `splits`, else the cash and card sums of an older split block. */
export function splitPartsOf(details: PaymentDetails | null | undefined): SplitPart[] {
  if (!details) return [];
  if (Array.isArray(details.splits)) {
    return details.splits
      .filter((part): part is SplitPart => Boolean(part) && typeof part.method === 'string')
      .map((part) => ({ method: part.method, amount: Number(part.amount) || 0 }));
  }
  const parts: SplitPart[] = [];
  if (Number(details.cash_amount) > 0) parts.push({ method: 'cash', amount: Number(details.cash_amount) });
  if (Number(details.card_amount) > 0) parts.push({ method: 'card', amount: Number(details.card_amount) });
  return parts;
}

/** "RCP-" + local date as YYMMDD + "-" + the first four hex digits of the id (four digits: numbers repeat within a day). */
export function makeReceiptNumber(id: string, localDate: Date): string {
  return localRecordNumber('RCP', localDate, id);
}

/** The record without the local store's bookkeeping fields, as it is sent and shown. */
export function withoutBookkeeping<T extends object>(record: T & LocalBookkeeping): T {
  const { _syncStatus: _s, _localOnly: _l, _modifiedAt: _m, ...rest } = record;
  return rest as T;
}
