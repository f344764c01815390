/**
 * The reorder marks of the "Low stock" panel: marking items on order and
 * taking them off the to-order list. Both go to the backend first; when it
 * refuses or cannot be reached the error is shown and nothing changes here.
 */
import { dismissedFromReorder, markedOrdered, markedOrderedMessage } from '../logic/reorder-rules';
import { canEditInventory, metadataOf, NO_EDIT_PERMISSION, type InventoryItem, type StaffStamp } from '../logic/stock-records';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';
import { writeItemFields } from './stock-movements';

export type ReorderResult = { ok: true; message: string; marked: number } | { ok: false; error: string; marked: number };

/** Marks items as on order with their deficit (at least 1), one by one; stops at the first refusal. */
export async function markItemsOrdered(shopId: string, itemIds: readonly string[], staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<ReorderResult> {
  if (!canEditInventory(staff?.role)) return { ok: false, error: NO_EDIT_PERMISSION, marked: 0 };
  let marked = 0;
  for (const id of itemIds) {
    const item = (await deps.db.inventory.get(id)) as Stored<InventoryItem> | undefined;
    if (!item) continue;
    const meta = markedOrdered(metadataOf(item), item, deps.now(), staff);
    const written = await writeItemFields(shopId, item, { custom_metadata: meta }, deps);
    if (!written.ok) return { ok: false, error: written.error, marked };
    marked++;
  }
  return { ok: true, message: markedOrderedMessage(marked), marked };
}

/** Takes a low item off the to-order list until its stock is replenished. */
export async function dismissFromReorder(shopId: string, itemId: string, staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<ReorderResult> {
  if (!canEditInventory(staff?.role)) return { ok: false, error: NO_EDIT_PERMISSION, marked: 0 };
  const item = (await deps.db.inventory.get(itemId)) as Stored<InventoryItem> | undefined;
  if (!item) return { ok: false, error: 'Item not found.', marked: 0 };
  const written = await writeItemFields(shopId, item, { custom_metadata: dismissedFromReorder(metadataOf(item), deps.now()) }, deps);
  if (!written.ok) return { ok: false, error: written.error, marked: 0 };
  return { ok: true, message: `Removed ${item.item_name} from to-order list.`, marked: 1 };
}
