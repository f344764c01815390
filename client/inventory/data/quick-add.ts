/**
 * The quick-add editor's product saves: a stock item with item buttons in the
 * chosen till folders, linked to it. The till opens it for an unknown
 * barcode; the inventory page for a scanned code it does not know.
 */
import { eq } from '../../core/data/sync-remote';
import { isTimedOut, NEW_STOCK_ITEM_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { writeStrippingMissingColumns } from '../../core/logic/missing-column';
import { auditedValues, INVENTORY_AUDIT_REASONS, inventoryUpdateFields } from '../logic/audit-rules';
import { formRecord, itemFormError, type ItemFormValues } from '../logic/item-form';
import { stockLevelOf, type InventoryItem, type PosService, type StaffStamp } from '../logic/stock-records';
import { categoryNotAllowedMessage, describeSaveError, isCategoryCheckError, nameKey, newButtonBase } from '../logic/till-buttons';
import { moveItemPhotos } from './inventory-photos';
import { auditItemCreated, saveNewInventoryItem, setItemLinks } from './inventory-items';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';
import { writeInventoryAudit } from './stock-audit';
import { createBatch } from './stock-levels';

export const QUICK_ADD_OFFLINE_MESSAGE = 'Saved on this device — will sync to the cloud when you are back online.';

export interface QuickProductRequest {
  shopId: string;
  staff: StaffStamp | null;
  values: ItemFormValues;
  /** The till folders the product's buttons go in. */
  folderIds: readonly string[];
  /** Opened for a scanned barcode: the barcode is required and the opening batch says so. */
  fromScan?: boolean;
  requireFolder?: boolean;
  tempPhotoOwner?: string | null;
  /** Editing the product behind this item button. */
  existingItemId?: string | null;
}

export type QuickProductResult = { ok: true; item: InventoryItem; buttons: PosService[]; message: string; warning?: string } | { ok: false; error: string };

async function shopButtons(shopId: string, deps: StockDeps): Promise<PosService[]> {
  return (await deps.db.posServices.where('shop_id').equals(shopId).toArray()) as unknown as PosService[];
}

/** The checks of the quick-add product form, in order; null when it may be saved. */
export async function quickProductError(request: QuickProductRequest, deps: StockDeps = pageStockDeps()): Promise<string | null> {
  const v = request.values;
  if (!v.item_name.trim()) return 'Item name is required.';
  if (!v.category.trim()) return 'Choose a category.';
  if (!v.condition.trim()) return 'Choose a condition.';
  if (request.fromScan && !v.barcode.trim()) return 'Barcode is required.';
  if (request.requireFolder && !request.folderIds.length) return 'Select at least one POS folder where this product should appear on the till.';
  const items = (await deps.db.inventory.where('shop_id').equals(request.shopId).toArray()) as Stored<InventoryItem>[];
  const editing = request.existingItemId ? (items.find((i) => i.id === request.existingItemId) ?? null) : null;
  return itemFormError(v, { role: request.staff?.role, items, editing, checkPermission: false });
}

/** A stock item of the same name (trimmed, ignoring case) that the restore offer names. */
export async function sameNamedItem(shopId: string, name: string, exceptId: string | null, deps: StockDeps = pageStockDeps()): Promise<InventoryItem | null> {
  const key = nameKey(name);
  if (!key) return null;
  const item = await deps.db.inventory.where('shop_id').equals(shopId).filter((i) => i.id !== exceptId && nameKey(String(i.item_name ?? '')) === key).first();
  return (item as unknown as InventoryItem | undefined) ?? null;
}

export function restoreQuestion(name: string): string {
  return `"${name.trim()}" is already in inventory but may not be visible on the till in the selected folder.\nRestore it to the till instead of creating a duplicate?`;
}

function productButton(item: InventoryItem, folderId: string, id: string, stamp: string, existing?: PosService): PosService {
  const meta = item.custom_metadata ?? {};
  return {
    ...(existing ?? newButtonBase(id, item.shop_id, stamp)),
    name: item.item_name,
    type: 'item',
    parent_id: folderId,
    price: item.retail_price,
    cost_price: item.cost_price,
    barcode: item.barcode,
    image_url: item.image_url,
    tax_included: meta.retail_price_includes_vat !== false,
    is_active: true,
    is_hidden: false,
    updated_at: stamp,
  };
}

/**
 * Puts a product on the till in each chosen folder: its own button there
 * (found through its links, or an inactive or hidden button of the same
 * name) is updated and shown again, else a button is inserted. With
 * `retireOthers`, buttons of the product in folders no longer chosen are
 * taken off the till. Answers
 * the buttons, the first folder's first.
 */
async function placeOnTill(item: InventoryItem, folderIds: readonly string[], deps: StockDeps, retireOthers = false): Promise<{ buttons: PosService[]; warning?: string }> {
  const stamp = deps.now().toISOString();
  const all = await shopButtons(item.shop_id, deps);
  const linkedIds = new Set((await deps.db.inventoryPosServices.where('[shop_id+inventory_id]').equals([item.shop_id, item.id]).toArray()).map((l) => String(l.pos_service_id)));
  const own = all.filter((b) => b.type === 'item' && (linkedIds.has(b.id) || b.id === item.pos_service_id));
  const buttons: PosService[] = [];
  let warning: string | undefined;
  for (const folderId of folderIds) {
    const existing =
      own.find((b) => b.parent_id === folderId) ??
      all.find((b) => b.type === 'item' && b.parent_id === folderId && nameKey(b.name) === nameKey(item.item_name) && (b.is_active === false || b.is_hidden));
    const button = productButton(item, folderId, existing?.id ?? deps.newId(), stamp, existing);
    const row = { ...button } as unknown as Record<string, unknown>;
    const write = existing
      ? writeStrippingMissingColumns((({ id: _i, created_at: _c, ...rest }) => rest)(row), (p) => deps.remote.update('pos_services', p, [eq('id', button.id), eq('shop_id', item.shop_id)]))
      : writeStrippingMissingColumns(row, (p) => deps.remote.insert('pos_services', p, { returning: false }));
    const answer = deps.isOnline() ? await withNetworkTimeout(write as Promise<{ ok: boolean; error?: { message: string } }>, NEW_STOCK_ITEM_TIMEOUT_MS) : null;
    if (!answer || isTimedOut(answer) || !answer.ok) {
      warning = !answer || isTimedOut(answer)
        ? 'Product saved to inventory, but failed to create a POS tile (timed out). Link it to a POS folder from the product edit screen.'
        : `Product saved to inventory, but failed to create a POS tile: ${answer.error?.message ?? ''}`;
      continue;
    }
    await deps.db.posServices.put({ ...row, id: button.id, _syncStatus: 'synced', _localOnly: false, _modifiedAt: stamp });
    buttons.push(button);
  }
  const keep = new Set(buttons.map((b) => b.id));
  for (const old of retireOthers ? own : []) {
    if (keep.has(old.id) || old.is_active === false || folderIds.includes(old.parent_id ?? '')) continue;
    if (!deps.isOnline()) continue;
    const { error } = await deps.remote.update('pos_services', { is_active: false, updated_at: stamp }, [eq('id', old.id), eq('shop_id', item.shop_id)]);
    if (!error) await deps.db.posServices.put({ ...(old as unknown as Record<string, unknown>), id: old.id, is_active: false, updated_at: stamp, _syncStatus: 'synced' });
  }
  deps.notify('posServices', item.shop_id);
  return warning ? { buttons, warning } : { buttons };
}

async function linkButtons(item: InventoryItem, buttons: readonly PosService[], deps: StockDeps): Promise<void> {
  if (!buttons.length) return;
  await setItemLinks(item.shop_id, item.id, buttons.map((b) => b.id), deps);
  const first = buttons[0]?.id ?? null;
  const local = await deps.db.inventory.get(item.id);
  if (local && local.pos_service_id !== first) {
    const stamp = deps.now().toISOString();
    await deps.saveLocal('inventory', 'update', { ...local, pos_service_id: first, updated_at: stamp }, { pos_service_id: first, shop_id: item.shop_id, updated_at: stamp });
  }
}

/** Saves a new product (or the one behind a button) with its till buttons and links. */
export async function saveQuickProduct(request: QuickProductRequest, deps: StockDeps = pageStockDeps()): Promise<QuickProductResult> {
  const problem = await quickProductError(request, deps);
  if (problem) return { ok: false, error: problem };
  if (request.existingItemId) return updateQuickProduct(request, request.existingItemId, deps);
  const { record } = formRecord(request.values, request.shopId);
  const saved = await saveNewInventoryItem(record, deps);
  if (!saved.ok) {
    if (isCategoryCheckError(saved.error)) return { ok: false, error: categoryNotAllowedMessage(record.category, saved.error) };
    return { ok: false, error: describeSaveError(saved.error) };
  }
  const item = saved.item;
  if (stockLevelOf(item) > 0) {
    await createBatch({ shopId: request.shopId, inventoryId: item.id, costPrice: item.cost_price, qty: stockLevelOf(item), supplierName: item.supplier_name, notes: request.fromScan ? 'Initial stock from POS barcode scan' : 'Initial stock from POS quick add' }, deps).catch(
      (error: unknown) => deps.logger.warn('[Inventory] Opening batch not created:', error instanceof Error ? error.message : String(error)),
    );
  }
  const placed = await placeOnTill(item, request.folderIds, deps);
  await linkButtons(item, placed.buttons, deps);
  if (request.tempPhotoOwner) await moveItemPhotos(request.shopId, request.tempPhotoOwner, item.id, deps);
  auditItemCreated(request.shopId, item, request.staff, deps);
  if (deps.isOnline()) void deps.pushQueue(request.shopId).catch(() => undefined);
  return { ok: true, item, buttons: placed.buttons, message: saved.queuedOffline ? QUICK_ADD_OFFLINE_MESSAGE : 'Item added to inventory.', ...(placed.warning ? { warning: placed.warning } : {}) };
}

async function updateQuickProduct(request: QuickProductRequest, itemId: string, deps: StockDeps): Promise<QuickProductResult> {
  const before = (await deps.db.inventory.get(itemId)) as Stored<InventoryItem> | undefined;
  if (!before) return { ok: false, error: 'This item is no longer on this device.' };
  if (!deps.isOnline()) return { ok: false, error: 'You are offline — item details are saved to the cloud first. Reconnect and try again.' };
  const { record } = formRecord(request.values, request.shopId, before);
  const { shop_id: _s, ...changes } = inventoryUpdateFields(record as unknown as Record<string, unknown>);
  const fields = { ...changes, updated_at: deps.now().toISOString() };
  const answer = await withNetworkTimeout(writeStrippingMissingColumns(fields, (p) => deps.remote.update('inventory', p, [eq('shop_id', request.shopId), eq('id', itemId)])), NEW_STOCK_ITEM_TIMEOUT_MS);
  if (isTimedOut(answer) || !answer.ok) return { ok: false, error: describeSaveError(answer.error) };
  const item = { ...before, ...fields } as Stored<InventoryItem>;
  await deps.db.inventory.put(item);
  const placed = await placeOnTill(item, request.folderIds, deps, true);
  await linkButtons(item, placed.buttons, deps);
  writeInventoryAudit(
    {
      shop_id: request.shopId,
      inventory_id: itemId,
      event_type: 'update',
      staff_id: request.staff?.id ?? null,
      staff_name: request.staff?.name ?? null,
      staff_role: request.staff?.role ?? null,
      item_name: item.item_name,
      barcode: item.barcode,
      old_values: auditedValues(before),
      new_values: auditedValues(item),
      reason: INVENTORY_AUDIT_REASONS.update,
    },
    deps,
  );
  return { ok: true, item, buttons: placed.buttons, message: 'Item updated.', ...(placed.warning ? { warning: placed.warning } : {}) };
}

/** Puts an existing stock item back on the till in the chosen folders (the restore offer). */
export async function restoreItemToTill(shopId: string, itemId: string, folderIds: readonly string[], deps: StockDeps = pageStockDeps()): Promise<QuickProductResult> {
  const item = (await deps.db.inventory.get(itemId)) as unknown as InventoryItem | undefined;
  if (!item) return { ok: false, error: 'This item is no longer on this device.' };
  if (!deps.isOnline()) return { ok: false, error: 'You are offline — till buttons are saved to the cloud first. Reconnect and try again.' };
  const placed = await placeOnTill(item, folderIds, deps);
  await linkButtons(item, placed.buttons, deps);
  return { ok: true, item, buttons: placed.buttons, message: `Restored ${item.item_name} to the till.`, ...(placed.warning ? { warning: placed.warning } : {}) };
}
