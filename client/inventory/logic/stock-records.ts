/**
 * The stock records as the client reads them — stock items, batches, the two
 * audit trails, till buttons and their links — and the rules that read a
 * stock item's state: counted or untracked, low, out, on order.
 */

/** What the shop keeps in a stock item's `custom_metadata`. */
export interface InventoryMetadata {
  cost_price_includes_vat?: boolean;
  retail_price_includes_vat?: boolean;
  stock_tracking?: StockTracking;
  /** Written by older versions; `stock_tracking` replaces it. */
  stock_untracked?: boolean;
  display_category?: string;
  reorder?: ReorderMark;
  reorder_dismissed?: boolean;
  reorder_dismissed_at?: string;
  [key: string]: unknown;
}

export type StockTracking = 'counted' | 'untracked';

/** An item on order with a supplier. */
export interface ReorderMark {
  on_order: boolean;
  ordered_at: string;
  ordered_qty: number;
  ordered_by_staff_id: string | null;
  ordered_by_staff_name: string | null;
  note: string | null;
}

/** A stock item (`inventory`). */
export interface InventoryItem {
  id: string;
  shop_id: string;
  created_at?: string;
  updated_at?: string;
  barcode: string | null;
  item_name: string;
  category: string;
  condition: string | null;
  cost_price: number;
  retail_price: number;
  tax_included: boolean;
  is_variable_price: boolean;
  stock_level: number;
  low_stock_threshold: number;
  supplier_name: string | null;
  supplier_sku: string | null;
  description: string | null;
  image_url: string | null;
  pos_service_id: string | null;
  commissionable: boolean;
  commission_type: 'percent' | 'fixed';
  commission_rate: number;
  commission_fixed_amount: number;
  custom_metadata: InventoryMetadata;
}

export type BatchSource = 'purchase' | 'return' | 'manual_adjustment';

/** A delivery of stock with its cost and what is left of it (`stock_batches`). */
export interface StockBatch {
  id: string;
  shop_id: string;
  inventory_id: string;
  created_at: string;
  received_at: string;
  cost_price: number;
  qty_received: number;
  qty_remaining: number;
  source: BatchSource;
  supplier_name: string | null;
  notes: string | null;
}

export type StockAuditSource = 'sale' | 'purchase' | 'manual' | 'return' | 'faulty_return';

/** One quantity change (`stock_audit_log`). */
export interface StockAuditRow {
  id: string;
  created_at: string;
  shop_id: string;
  inventory_id: string;
  item_name: string | null;
  barcode: string | null;
  previous_stock: number;
  new_stock: number;
  adjustment: number;
  reason: string;
  staff_id: string | null;
  staff_name: string | null;
  source: StockAuditSource;
  batch_id: string | null;
}

export type InventoryAuditEvent = 'create' | 'update' | 'delete' | 'stock_add' | 'stock_remove';

/** One edit of a stock item (`inventory_audit_log`); never read back into the local store. */
export interface InventoryAuditRow {
  id?: string;
  created_at?: string;
  shop_id: string;
  inventory_id: string;
  event_type: InventoryAuditEvent;
  staff_id: string | null;
  staff_name: string | null;
  staff_role: string | null;
  item_name: string | null;
  barcode: string | null;
  old_values: Record<string, unknown> | null;
  new_values: Record<string, unknown> | null;
  changed_fields?: string[] | null;
  reason: string | null;
  previous_stock?: number | null;
  new_stock?: number | null;
  adjustment?: number | null;
  batch_id?: string | null;
  source?: string;
}

/** A till button: a folder or an item (`pos_services`). */
export interface PosService {
  id: string;
  shop_id: string;
  created_at?: string;
  updated_at?: string;
  name: string;
  type: 'folder' | 'item';
  parent_id: string | null;
  sort_order: number;
  price: number | null;
  cost_price: number | null;
  sku: string | null;
  barcode: string | null;
  tax_included: boolean;
  staff_commission_rate: number;
  commissionable: boolean;
  commission_type: 'percent' | 'fixed';
  commission_fixed_amount: number;
  image_url: string | null;
  tile_border_color: string | null;
  tile_bg_color: string | null;
  tile_icon_color: string | null;
  tile_icon: string | null;
  is_active: boolean;
  is_hidden: boolean;
}

/** A link between a stock item and a till button (`inventory_pos_services`). */
export interface InventoryLink {
  id: string;
  shop_id: string;
  inventory_id: string;
  pos_service_id: string;
  created_at?: string;
}

/** The person doing the work, as stamped on audit rows. */
export interface StaffStamp {
  id: string;
  name: string;
  role: string;
}

/**
 * A typed record or a record of the local store (plain fields plus the
 * device's bookkeeping): the rules below read both the same way.
 */
export type RecordLike<K extends string> = { [P in K]?: unknown } | Record<string, unknown>;

/** One field of a record-like value. */
export function fieldOf<K extends string>(record: RecordLike<K>, key: K): unknown {
  return (record as Record<string, unknown>)[key];
}

/** A record field read as a number; anything unreadable is the fallback. */
export function numberOf(value: unknown, fallback = 0): number {
  const n = typeof value === 'string' ? Number(value.trim()) : Number(value);
  return value !== null && value !== undefined && value !== '' && Number.isFinite(n) ? n : fallback;
}

/** A stock item's metadata as an object (a missing or malformed one reads as empty). */
export function metadataOf(item: RecordLike<'custom_metadata'>): InventoryMetadata {
  const meta = fieldOf(item, 'custom_metadata');
  return meta && typeof meta === 'object' && !Array.isArray(meta) ? (meta as InventoryMetadata) : {};
}

/** Untracked: sellable, never counted — never low, never out, never reduced by a sale. */
export function isUntracked(item: RecordLike<'custom_metadata'>): boolean {
  const meta = metadataOf(item);
  if (meta.stock_tracking === 'untracked') return true;
  if (meta.stock_tracking === 'counted') return false;
  return meta.stock_untracked === true;
}

export function stockLevelOf(item: RecordLike<'stock_level'>): number {
  return Math.trunc(numberOf(fieldOf(item, 'stock_level')));
}

/** The warning level; 5 when the item has none. */
export function thresholdOf(item: RecordLike<'low_stock_threshold'>): number {
  return Math.trunc(numberOf(fieldOf(item, 'low_stock_threshold'), 5));
}

/** What the stock-state rules read of an item. */
export type StockView = RecordLike<'custom_metadata' | 'stock_level' | 'low_stock_threshold'>;

/** Tracked and below its warning level (out of stock included). */
export function isLowStock(item: StockView): boolean {
  return !isUntracked(item) && stockLevelOf(item) < thresholdOf(item);
}

/** Tracked and at most 0. */
export function isOutOfStock(item: StockView): boolean {
  return !isUntracked(item) && stockLevelOf(item) <= 0;
}

/** Metadata with the tracking state written; the older flag goes whenever the state is written. */
export function withStockTracking(meta: InventoryMetadata, tracking: StockTracking): InventoryMetadata {
  const { stock_untracked: _old, ...rest } = meta;
  return { ...rest, stock_tracking: tracking };
}

/**
 * A stock level as typed in a form: empty means "not counted" (untracked, 0);
 * digits only otherwise. Null for anything else (a sign, a decimal, letters).
 */
export function parseTypedStockLevel(text: string): { level: number; tracking: StockTracking } | null {
  const trimmed = text.trim();
  if (trimmed === '') return { level: 0, tracking: 'untracked' };
  if (!/^\d+$/.test(trimmed)) return null;
  return { level: Number(trimmed), tracking: 'counted' };
}

/** The roles that may edit, add, delete and adjust stock. */
export const STOCK_EDITOR_ROLES: readonly string[] = ['manager', 'admin', 'director'];

export function canEditInventory(role: string | null | undefined): boolean {
  return !!role && STOCK_EDITOR_ROLES.includes(role);
}

export const VIEW_ONLY_NOTICE = 'View-only mode. Managers can edit inventory items.';
export const NO_EDIT_PERMISSION = 'You do not have permission to edit inventory.';
export const NO_DELETE_PERMISSION = 'You do not have permission to delete inventory items.';
export const NO_ADJUST_PERMISSION = 'You do not have permission to adjust stock.';
