/**
 * What a stock item's form may write, what the audit trails record of it, and
 * the reasons each stock movement writes into the stock audit.
 */
import { formatMoneyIn } from '../../core/logic/format';

/** The fields a form may send for a stock item; everything else is the server's or the device's. */
export const WRITABLE_FIELDS = [
  'shop_id',
  'barcode',
  'item_name',
  'category',
  'condition',
  'cost_price',
  'retail_price',
  'stock_level',
  'low_stock_threshold',
  'supplier_name',
  'supplier_sku',
  'description',
  'custom_metadata',
  'tax_included',
  'pos_service_id',
  'is_variable_price',
  'commissionable',
  'commission_type',
  'commission_rate',
  'commission_fixed_amount',
  'image_url',
] as const;

/** A barcode as stored: trimmed, and null when empty. */
export function cleanBarcode(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

/** Only the writable fields of a form, leaving out undefined ones; the barcode trimmed (empty → null). */
export function inventoryWritableFields(form: Record<string, unknown>): Record<string, unknown> {
  const record: Record<string, unknown> = {};
  for (const field of WRITABLE_FIELDS) {
    if (form[field] === undefined) continue;
    record[field] = field === 'barcode' ? cleanBarcode(form[field]) : form[field];
  }
  return record;
}

/**
 * The fields of an item update: the writable fields without `stock_level`.
 * An absolute level sent from a form would erase the sales other tills made
 * since the form was opened; levels move only by deltas.
 */
export function inventoryUpdateFields(form: Record<string, unknown>): Record<string, unknown> {
  const { stock_level: _level, ...rest } = inventoryWritableFields(form);
  return rest;
}

/** The fields the inventory audit records in `old_values` and `new_values`. */
export const AUDITED_FIELDS = [
  'barcode',
  'item_name',
  'category',
  'condition',
  'cost_price',
  'retail_price',
  'stock_level',
  'low_stock_threshold',
  'supplier_name',
  'supplier_sku',
  'description',
  'tax_included',
  'pos_service_id',
  'is_variable_price',
  'custom_metadata',
] as const;

/** The audited fields present on a record. */
export function auditedValues(record: Record<string, unknown> | null | undefined): Record<string, unknown> | null {
  if (!record) return null;
  const values: Record<string, unknown> = {};
  for (const field of AUDITED_FIELDS) if (field in record) values[field] = record[field];
  return values;
}

/** The names whose JSON text differs between old and new values. */
export function changedFields(oldValues: Record<string, unknown> | null | undefined, newValues: Record<string, unknown> | null | undefined): string[] {
  const names = new Set([...Object.keys(oldValues ?? {}), ...Object.keys(newValues ?? {})]);
  return [...names].filter((name) => JSON.stringify(oldValues?.[name] ?? null) !== JSON.stringify(newValues?.[name] ?? null));
}

/** "<reason> (batch @ <cost>)". */
export function batchReason(reason: string, cost: number, currency?: string | null): string {
  return `${reason} (batch @ ${formatMoneyIn(cost, currency)})`;
}

/** The stock audit reasons of the movements. */
export const stockReasons = {
  sale: (qty: number) => `POS Sale - ${qty} sold`,
  saleBatch: (qty: number, cost: number, currency?: string | null) => batchReason(`POS Sale - ${qty} sold`, cost, currency),
  refund: (reason: string, cost: number, currency?: string | null) => batchReason(`Refund - ${reason}`, cost, currency),
  faultyReturn: (reason: string) => `Faulty Return - ${reason}`,
  exchangeSale: (qty: number) => `POS Exchange - ${qty} sold`,
  exchangeSaleBatch: (qty: number, cost: number, currency?: string | null) => batchReason(`POS Exchange - ${qty} sold`, cost, currency),
  exchangeReturn: (reason: string, cost: number, currency?: string | null) => batchReason(`Exchange Return - ${reason}`, cost, currency),
  faultyExchange: (reason: string) => `Faulty Exchange - ${reason}`,
  returnToSupplier: (reason: string) => `Return to supplier - ${reason}`,
  /** Stock added on the inventory page, naming the supplier when one was typed for the batch. */
  added: (reason: string, cost: number, supplier: string | null, currency?: string | null) =>
    batchReason(reason, cost, currency) + (supplier ? ` from ${supplier}` : ''),
} as const;

export const INVENTORY_AUDIT_REASONS = {
  create: 'New inventory item created',
  update: 'Item details updated',
  delete: 'Inventory item deleted',
} as const;
