/**
 * The reorder workflow on a stock item: low → on order → received, or
 * dismissed from the to-order list until the stock is replenished.
 */
import { oldestFirst } from './batch-rules';
import { fieldOf, isLowStock, metadataOf, stockLevelOf, thresholdOf, type InventoryMetadata, type RecordLike, type ReorderMark, type StaffStamp, type StockView } from './stock-records';

export type { ReorderMark };

/** Units needed to reach the warning level: max(0, threshold − level). */
export function deficitOf(item: RecordLike<'stock_level' | 'low_stock_threshold'>): number {
  return Math.max(0, thresholdOf(item) - stockLevelOf(item));
}

export function isOnOrder(item: RecordLike<'custom_metadata'>): boolean {
  return metadataOf(item).reorder?.on_order === true;
}

export function isReorderDismissed(item: RecordLike<'custom_metadata'>): boolean {
  return metadataOf(item).reorder_dismissed === true;
}

/** Low, not on order and not dismissed: the "Needs reorder" filter and the "Needs order" tab. */
export function needsReorder(item: StockView): boolean {
  return isLowStock(item) && !isOnOrder(item) && !isReorderDismissed(item);
}

/** The quantity a "Mark ordered" records: the deficit, at least 1. */
export function reorderQuantity(item: StockView): number {
  return Math.max(1, deficitOf(item) || 1);
}

/** Metadata of an item marked on order now. */
export function markedOrdered(meta: InventoryMetadata, item: StockView, now: Date, staff: StaffStamp | null): InventoryMetadata {
  const reorder: ReorderMark = {
    on_order: true,
    ordered_at: now.toISOString(),
    ordered_qty: reorderQuantity(item),
    ordered_by_staff_id: staff?.id ?? null,
    ordered_by_staff_name: staff?.name ?? null,
    note: null,
  };
  return { ...meta, reorder };
}

/** Metadata of an item taken off the to-order list by hand. */
export function dismissedFromReorder(meta: InventoryMetadata, now: Date): InventoryMetadata {
  const { reorder: _r, ...rest } = meta;
  return { ...rest, reorder_dismissed: true, reorder_dismissed_at: now.toISOString() };
}

/** Metadata once an order arrived: no longer on order. */
export function receivedFromOrder(meta: InventoryMetadata): InventoryMetadata {
  const { reorder: _r, ...rest } = meta;
  return rest;
}

/**
 * A dismissal lasts until the stock is replenished: a level at or above the
 * warning level clears it, so the item comes back when it next runs low.
 */
export function afterStockIncrease(meta: InventoryMetadata, newLevel: number, threshold: number): InventoryMetadata {
  if (newLevel < threshold || (meta.reorder_dismissed === undefined && meta.reorder_dismissed_at === undefined)) return meta;
  const { reorder_dismissed: _d, reorder_dismissed_at: _a, ...rest } = meta;
  return rest;
}

/** The two tabs of the "Low stock" panel: tracked low items that were not dismissed. */
export function lowStockPanel<T extends StockView>(items: readonly T[]): { needsOrder: T[]; onOrder: T[] } {
  const shown = items.filter((item) => isLowStock(item) && !isReorderDismissed(item));
  const byName = (a: T, b: T) => String(fieldOf(a, 'item_name') ?? '').localeCompare(String(fieldOf(b, 'item_name') ?? ''));
  return { needsOrder: shown.filter((item) => !isOnOrder(item)).sort(byName), onOrder: shown.filter(isOnOrder).sort(byName) };
}

export function lowStockHeader(needs: number, onOrder: number): string {
  return `Low stock (${needs} to order · ${onOrder} on order)`;
}

export function markedOrderedMessage(n: number): string {
  return `Marked ${n} ${n === 1 ? 'item' : 'items'} as on order.`;
}

export const RECEIVE_DEFAULT_REASON = 'Stock received (was on order)';

/** What the "Receive" dialog starts with. */
export interface ReceiveDefaults {
  qty: number;
  reason: string;
  cost: number;
  supplier: string;
}

/**
 * Quantity: the ordered quantity, else the deficit, else 1. Supplier: that of
 * the newest batch still holding stock, else the item's.
 */
export function receiveDefaults(
  item: StockView,
  batches: readonly { id: string; received_at?: string | null; qty_remaining: unknown; supplier_name?: unknown; cost_price: unknown }[],
): ReceiveDefaults {
  const ordered = metadataOf(item).reorder?.ordered_qty;
  const qty = typeof ordered === 'number' && ordered > 0 ? ordered : deficitOf(item) || 1;
  const withStock = oldestFirst(batches).filter((b) => Number(b.qty_remaining) > 0);
  const newest = withStock[withStock.length - 1];
  const batchSupplier = typeof newest?.supplier_name === 'string' ? newest.supplier_name.trim() : '';
  const itemSupplier = fieldOf(item, 'supplier_name');
  return { qty, reason: RECEIVE_DEFAULT_REASON, cost: Number(fieldOf(item, 'cost_price')) || 0, supplier: batchSupplier || (typeof itemSupplier === 'string' ? itemSupplier : '') };
}

/** The question before an item leaves the to-order list. */
export function dismissQuestion(name: string): string {
  return `Remove "${name}" from the to-order list? It will stay low stock but won't appear here until stock is replenished.`;
}
