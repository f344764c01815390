/**
 * Stock items: adding (backend first, this device's queue when offline),
 * updating (backend first, visibly failing offline), deleting with
 * everything that hangs on an item, and the item's till links.
 */
import { eq } from '../../core/data/sync-remote';
import { writeStrippingMissingColumns } from '../../core/logic/missing-column';
import { isTimedOut, NEW_STOCK_ITEM_TIMEOUT_MS, ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { auditedValues, INVENTORY_AUDIT_REASONS, inventoryUpdateFields, inventoryWritableFields } from '../logic/audit-rules';
import { formRecord, itemFormError, type ItemFormValues } from '../logic/item-form';
import { canEditInventory, NO_DELETE_PERMISSION, stockLevelOf, type InventoryItem, type InventoryLink, type StaffStamp } from '../logic/stock-records';
import { describeSaveError } from '../logic/till-buttons';
import { moveItemPhotos, removeItemPhotos } from './inventory-photos';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';
import { writeInventoryAudit, writeStockAudit } from './stock-audit';
import { createBatch, setStockLevel } from './stock-levels';

export const OFFLINE_SAVED_MESSAGE = 'Item saved on this device — will sync when you are back online.';

export type SaveNewResult = { ok: true; item: InventoryItem; queuedOffline: boolean } | { ok: false; error: unknown };

function now(deps: StockDeps): string {
  return deps.now().toISOString();
}

/**
 * Inserts a new stock item on the backend (waited for at most 20 s) and keeps
 * the row read back, synced. When the insert fails or times out while the
 * device is offline, the item is kept here (pending, made here) and queued.
 * The id is made on the device and never changes: a timed-out insert that
 * did land is met by the queued one as an update of the same row, never a
 * second item.
 */
export async function saveNewInventoryItem(record: Omit<InventoryItem, 'id'> & { id?: string }, deps: StockDeps = pageStockDeps()): Promise<SaveNewResult> {
  const stamp = now(deps);
  const full = { ...record, id: record.id ?? deps.newId(), created_at: record.created_at ?? stamp, updated_at: stamp } as InventoryItem;
  const payload = { ...inventoryWritableFields(full as unknown as Record<string, unknown>), id: full.id, created_at: full.created_at, updated_at: full.updated_at };
  let failure: unknown = null;
  if (deps.isOnline()) {
    const answer = await withNetworkTimeout(
      writeStrippingMissingColumns(payload, (p) => deps.remote.insert('inventory', p, { returning: true })),
      NEW_STOCK_ITEM_TIMEOUT_MS,
    );
    if (!isTimedOut(answer) && answer.ok) {
      if (!answer.data) return { ok: false, error: new Error('No data returned from save.') };
      const row = { ...(answer.data as unknown as InventoryItem), custom_metadata: (answer.data as { custom_metadata?: unknown }).custom_metadata ?? full.custom_metadata } as InventoryItem;
      await deps.db.inventory.put({ ...(row as unknown as Record<string, unknown>), id: row.id, _syncStatus: 'synced', _localOnly: false, _modifiedAt: stamp });
      deps.notify('inventory', full.shop_id);
      return { ok: true, item: row, queuedOffline: false };
    }
    failure = answer.error;
  }
  if (deps.isOnline()) return { ok: false, error: failure };
  await deps.saveLocal('inventory', 'insert', { ...(full as unknown as Record<string, unknown>), id: full.id });
  return { ok: true, item: full, queuedOffline: true };
}

/** What adding or updating an item from the inventory page needs besides the form. */
export interface ItemSaveContext {
  shopId: string;
  staff: StaffStamp | null;
  /** The chosen till folders, the first one first. */
  folderIds: readonly string[];
  /** The id photos were uploaded under while the form was new. */
  tempPhotoOwner?: string | null;
}

export type ItemSaveResult = { ok: true; item: InventoryItem; message: string } | { ok: false; error: string };

async function shopItems(shopId: string, deps: StockDeps): Promise<Stored<InventoryItem>[]> {
  return (await deps.db.inventory.where('shop_id').equals(shopId).toArray()) as Stored<InventoryItem>[];
}

/** Adds an item from the inventory page: checks, save, opening batch, links, photos, audit. */
export async function addInventoryItem(values: ItemFormValues, context: ItemSaveContext, deps: StockDeps = pageStockDeps()): Promise<ItemSaveResult> {
  const items = await shopItems(context.shopId, deps);
  const problem = itemFormError(values, { role: context.staff?.role, items, folderCount: context.folderIds.length, requireFolder: true });
  if (problem) return { ok: false, error: problem };
  const { record } = formRecord(values, context.shopId);
  const saved = await saveNewInventoryItem({ ...record, pos_service_id: context.folderIds[0] ?? null }, deps);
  if (!saved.ok) return { ok: false, error: describeSaveError(saved.error) };
  const item = saved.item;
  if (stockLevelOf(item) > 0) {
    try {
      await createBatch({ shopId: context.shopId, inventoryId: item.id, costPrice: item.cost_price, qty: stockLevelOf(item), supplierName: item.supplier_name, notes: 'Initial stock' }, deps);
    } catch (error) {
      deps.logger.warn('[Inventory] Opening batch not created:', error instanceof Error ? error.message : String(error));
    }
  }
  await replaceItemLinks(context.shopId, item.id, context.folderIds, deps);
  if (context.tempPhotoOwner) await moveItemPhotos(context.shopId, context.tempPhotoOwner, item.id, deps);
  auditItemCreated(context.shopId, item, context.staff, deps);
  if (deps.isOnline()) void deps.pushQueue(context.shopId).catch(() => undefined);
  return { ok: true, item, message: saved.queuedOffline ? OFFLINE_SAVED_MESSAGE : 'Item added to inventory.' };
}

/**
 * Updates an item from the inventory page, backend first: an error shows and
 * nothing changes here. The form never sends the stock level; switching an
 * item to "not counted" brings its level to 0 by an audited delta.
 */
export async function updateInventoryItem(itemId: string, values: ItemFormValues, context: ItemSaveContext, deps: StockDeps = pageStockDeps()): Promise<ItemSaveResult> {
  const items = await shopItems(context.shopId, deps);
  const before = items.find((item) => item.id === itemId);
  if (!before) return { ok: false, error: 'This item is no longer on this device.' };
  const problem = itemFormError(values, { role: context.staff?.role, items, editing: before });
  if (problem) return { ok: false, error: problem };
  const { record, tracking } = formRecord(values, context.shopId, before);
  const { shop_id: _shop, ...changes } = inventoryUpdateFields({ ...record, pos_service_id: context.folderIds[0] ?? null });
  const fields: Record<string, unknown> = { ...changes, updated_at: now(deps) };
  if (!deps.isOnline()) return { ok: false, error: 'You are offline — item details are saved to the cloud first. Reconnect and try again.' };
  const answer = await withNetworkTimeout(
    writeStrippingMissingColumns(fields, (p) => deps.remote.update('inventory', p, [eq('shop_id', context.shopId), eq('id', itemId)])),
    ONLINE_WRITE_TIMEOUT_MS,
  );
  if (isTimedOut(answer) || !answer.ok) return { ok: false, error: describeSaveError(answer.error) };
  await deps.db.transaction('rw', deps.db.inventory, async () => {
    const current = await deps.db.inventory.get(itemId);
    if (current) await deps.db.inventory.put({ ...current, ...fields });
  });
  deps.notify('inventory', context.shopId);
  if (tracking === 'untracked' && stockLevelOf(before) !== 0) {
    const previous = stockLevelOf(before);
    await setStockLevel(context.shopId, itemId, 0, -previous, deps);
    await writeStockAudit(
      { shop_id: context.shopId, inventory_id: itemId, item_name: record.item_name, barcode: record.barcode, previous_stock: previous, new_stock: 0, reason: 'Stock tracking turned off', source: 'manual', staff_id: context.staff?.id ?? null, staff_name: context.staff?.name ?? null },
      deps,
    );
  }
  await replaceItemLinks(context.shopId, itemId, context.folderIds, deps);
  const after = { ...before, ...fields } as InventoryItem;
  writeInventoryAudit(
    {
      shop_id: context.shopId,
      inventory_id: itemId,
      event_type: 'update',
      staff_id: context.staff?.id ?? null,
      staff_name: context.staff?.name ?? null,
      staff_role: context.staff?.role ?? null,
      item_name: after.item_name,
      barcode: after.barcode,
      old_values: auditedValues(before as unknown as Record<string, unknown>),
      new_values: auditedValues(after as unknown as Record<string, unknown>),
      reason: INVENTORY_AUDIT_REASONS.update,
    },
    deps,
  );
  return { ok: true, item: after, message: 'Item updated.' };
}

/**
 * Deletes an item and what hangs on it — photos, batches, stock audit rows,
 * till links. Online the backend goes first and is checked; offline the
 * delete is queued. The caller has had the deletion authorised.
 */
export async function deleteInventoryItem(shopId: string, itemId: string, authorisedBy: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<{ ok: true; message: string } | { ok: false; error: string }> {
  if (!canEditInventory(authorisedBy?.role)) return { ok: false, error: NO_DELETE_PERMISSION };
  const item = (await deps.db.inventory.get(itemId)) as Stored<InventoryItem> | undefined;
  if (!item) return { ok: false, error: 'Delete failed' };
  try {
    if (deps.isOnline()) {
      await removeItemPhotos(shopId, itemId, deps);
      for (const table of ['stock_batches', 'stock_audit_log', 'inventory_pos_services']) {
        const { error } = await deps.remote.remove(table, [eq('inventory_id', itemId)]);
        if (error) return { ok: false, error: error.message || 'Delete failed' };
      }
      const removed = await deps.remote.remove('inventory', [eq('id', itemId), eq('shop_id', shopId)]);
      if (removed.error) return { ok: false, error: removed.error.message || 'Delete failed' };
      const check = await deps.remote.select('inventory', { columns: 'id', filters: [eq('id', itemId)], limit: 1 });
      if (check.data?.length) return { ok: false, error: 'The server did not delete this item. Check your permissions and try again.' };
    } else {
      await deps.saveLocal('inventory', 'delete', { id: itemId, shop_id: shopId });
    }
    await deps.db.transaction('rw', deps.db.inventory, deps.db.stockBatches, deps.db.inventoryPosServices, deps.db.syncQueue, async () => {
      await deps.db.inventory.delete(itemId);
      const batchIds = await deps.db.stockBatches.where('inventory_id').equals(itemId).primaryKeys();
      await deps.db.stockBatches.bulkDelete(batchIds);
      await deps.db.inventoryPosServices.where('inventory_id').equals(itemId).delete();
      // Queued stock and batch changes of the item would fail against a row that is gone.
      const stale = await deps.db.syncQueue.filter((q) => (q.recordId === itemId && q.operation !== 'delete') || batchIds.includes(q.recordId)).primaryKeys();
      await deps.db.syncQueue.bulkDelete(stale);
    });
    deps.notify('inventory', shopId);
    writeInventoryAudit(
      {
        shop_id: shopId,
        inventory_id: itemId,
        event_type: 'delete',
        staff_id: authorisedBy?.id ?? null,
        staff_name: authorisedBy?.name ?? null,
        staff_role: authorisedBy?.role ?? null,
        item_name: item.item_name,
        barcode: item.barcode,
        old_values: auditedValues(item),
        new_values: null,
        reason: INVENTORY_AUDIT_REASONS.delete,
      },
      deps,
    );
    return { ok: true, message: `Deleted: ${item.item_name}` };
  } catch (error) {
    return { ok: false, error: (error instanceof Error && error.message) || 'Delete failed' };
  }
}

// ------------------------------------------------------------------ till links

function linkRecord(shopId: string, inventoryId: string, posServiceId: string, id: string, created: string): InventoryLink {
  return { id, shop_id: shopId, inventory_id: inventoryId, pos_service_id: posServiceId, created_at: created };
}

/** The till buttons an item is linked to: local links, the backend's (online), and its older single link. */
export async function getLinkedPosServiceIds(shopId: string, itemId: string, deps: StockDeps = pageStockDeps()): Promise<string[]> {
  const ids = new Set<string>();
  for (const link of await deps.db.inventoryPosServices.where('[shop_id+inventory_id]').equals([shopId, itemId]).toArray()) ids.add(String(link.pos_service_id));
  if (deps.isOnline()) {
    const answer = await withNetworkTimeout(deps.remote.select('inventory_pos_services', { columns: 'pos_service_id', filters: [eq('shop_id', shopId), eq('inventory_id', itemId)] }), ONLINE_WRITE_TIMEOUT_MS);
    for (const row of answer.data ?? []) ids.add(String(row.pos_service_id));
  }
  const item = await deps.db.inventory.get(itemId);
  if (typeof item?.pos_service_id === 'string' && item.pos_service_id) ids.add(item.pos_service_id);
  return [...ids];
}

/**
 * Makes the item's local links exactly the given buttons: links not listed go
 * (each delete queued by its pair), listed ones are written (an existing
 * link keeps its id) and queued.
 */
export async function setItemLinks(shopId: string, itemId: string, posServiceIds: readonly string[], deps: StockDeps = pageStockDeps()): Promise<void> {
  const wanted = [...new Set(posServiceIds)];
  const current = await deps.db.inventoryPosServices.where('[shop_id+inventory_id]').equals([shopId, itemId]).toArray();
  for (const link of current) {
    if (wanted.includes(String(link.pos_service_id))) continue;
    await deps.saveLocal('inventoryPosServices', 'delete', { id: link.id, shop_id: shopId }, { shop_id: shopId, inventory_id: itemId, pos_service_id: link.pos_service_id });
  }
  for (const posServiceId of wanted) {
    const existing = current.find((link) => link.pos_service_id === posServiceId);
    const record = linkRecord(shopId, itemId, posServiceId, existing?.id ?? deps.newId(), String(existing?.created_at ?? now(deps)));
    await deps.saveLocal('inventoryPosServices', 'insert', { ...record });
  }
}

/**
 * The inventory page's link replacement: the backend's links of the item are
 * replaced by one per chosen folder and `pos_service_id` is the first. When
 * the backend cannot be reached the same change is queued here.
 */
export async function replaceItemLinks(shopId: string, itemId: string, folderIds: readonly string[], deps: StockDeps = pageStockDeps()): Promise<void> {
  const wanted = [...new Set(folderIds)];
  const first = wanted[0] ?? null;
  const stamp = now(deps);
  if (deps.isOnline()) {
    const removed = await withNetworkTimeout(deps.remote.remove('inventory_pos_services', [eq('inventory_id', itemId)]), ONLINE_WRITE_TIMEOUT_MS);
    const rows = wanted.map((id) => linkRecord(shopId, itemId, id, deps.newId(), stamp));
    const inserted = removed.error ? removed : rows.length ? await withNetworkTimeout(deps.remote.upsert('inventory_pos_services', rows.map((r) => ({ ...r })), 'inventory_id,pos_service_id'), ONLINE_WRITE_TIMEOUT_MS) : { error: null };
    const pointed = inserted.error ? inserted : await withNetworkTimeout(deps.remote.update('inventory', { pos_service_id: first }, [eq('id', itemId), eq('shop_id', shopId)]), ONLINE_WRITE_TIMEOUT_MS);
    if (!pointed.error) {
      await deps.db.transaction('rw', deps.db.inventoryPosServices, deps.db.inventory, async () => {
        await deps.db.inventoryPosServices.where('inventory_id').equals(itemId).delete();
        await deps.db.inventoryPosServices.bulkPut(rows.map((r) => ({ ...r, _syncStatus: 'synced' as const, _localOnly: false, _modifiedAt: stamp })));
        const item = await deps.db.inventory.get(itemId);
        if (item) await deps.db.inventory.put({ ...item, pos_service_id: first });
      });
      deps.notify('inventoryPosServices', shopId);
      return;
    }
  }
  await setItemLinks(shopId, itemId, wanted, deps);
  const item = await deps.db.inventory.get(itemId);
  if (item && item.pos_service_id !== first) await deps.saveLocal('inventory', 'update', { ...item, pos_service_id: first }, { pos_service_id: first, shop_id: shopId, updated_at: stamp });
}

/** The first stock item a till button stands for: local links, the items' single link, then the backend. */
export async function getItemForPosService(shopId: string, posServiceId: string, deps: StockDeps = pageStockDeps()): Promise<string | null> {
  const link = await deps.db.inventoryPosServices.where('[shop_id+pos_service_id]').equals([shopId, posServiceId]).first();
  if (link) return String(link.inventory_id);
  const item = await deps.db.inventory.where('shop_id').equals(shopId).filter((i) => i.pos_service_id === posServiceId).first();
  if (item) return item.id;
  if (!deps.isOnline()) return null;
  const answer = await withNetworkTimeout(deps.remote.select('inventory_pos_services', { columns: 'inventory_id', filters: [eq('shop_id', shopId), eq('pos_service_id', posServiceId)], limit: 1 }), ONLINE_WRITE_TIMEOUT_MS);
  const row = answer.data?.[0];
  return row ? String(row.inventory_id) : null;
}

/** Button id → the stock items linked to it, from this device's links and single links. */
export async function linksByPosService(shopId: string, deps: StockDeps = pageStockDeps()): Promise<Map<string, string[]>> {
  const map = new Map<string, string[]>();
  const add = (button: unknown, item: string) => {
    if (typeof button !== 'string' || !button) return;
    const list = map.get(button) ?? [];
    if (!list.includes(item)) list.push(item);
    map.set(button, list);
  };
  for (const link of await deps.db.inventoryPosServices.where('shop_id').equals(shopId).toArray()) add(link.pos_service_id, String(link.inventory_id));
  for (const item of await deps.db.inventory.where('shop_id').equals(shopId).toArray()) add(item.pos_service_id, item.id);
  return map;
}

const LINK_PAGE = 1000;

/** Online, caches every backend link of the shop as synced (links pending here stay). */
export async function refreshItemLinks(shopId: string, deps: StockDeps = pageStockDeps()): Promise<number> {
  if (!deps.isOnline()) return 0;
  const rows: Record<string, unknown>[] = [];
  for (let page = 0; ; page++) {
    const answer = await withNetworkTimeout(
      deps.remote.select('inventory_pos_services', { filters: [eq('shop_id', shopId)], order: [{ column: 'created_at', ascending: true }, { column: 'id', ascending: true }], range: [page * LINK_PAGE, page * LINK_PAGE + LINK_PAGE - 1] }),
      ONLINE_WRITE_TIMEOUT_MS,
    );
    if (answer.error || !answer.data) return 0;
    rows.push(...answer.data);
    if (answer.data.length < LINK_PAGE) break;
  }
  const stamp = now(deps);
  await deps.db.transaction('rw', deps.db.inventoryPosServices, async () => {
    for (const row of rows) {
      const id = typeof row.id === 'string' && row.id ? row.id : `${String(row.inventory_id)}:${String(row.pos_service_id)}`;
      const local = await deps.db.inventoryPosServices.get(id);
      if (local?._syncStatus === 'pending') continue;
      await deps.db.inventoryPosServices.put({ ...row, id, _syncStatus: 'synced', _localOnly: false, _modifiedAt: stamp });
    }
  });
  deps.notify('inventoryPosServices', shopId);
  return rows.length;
}

/** Every link to a till button goes: here (queued) and, online, on the backend. */
export async function removePosServiceInventoryLinks(shopId: string, posServiceId: string, deps: StockDeps = pageStockDeps()): Promise<void> {
  const links = await deps.db.inventoryPosServices.where('[shop_id+pos_service_id]').equals([shopId, posServiceId]).toArray();
  for (const link of links) {
    await deps.saveLocal('inventoryPosServices', 'delete', { id: link.id, shop_id: shopId }, { shop_id: shopId, inventory_id: link.inventory_id, pos_service_id: posServiceId });
  }
  if (deps.isOnline()) await withNetworkTimeout(deps.remote.remove('inventory_pos_services', [eq('shop_id', shopId), eq('pos_service_id', posServiceId)]), ONLINE_WRITE_TIMEOUT_MS);
}

/** The audit row of a new item: its stored values and opening stock, by whoever added it. */
export function auditItemCreated(shopId: string, item: InventoryItem, staff: StaffStamp | null, deps: StockDeps): void {
  writeInventoryAudit(
    {
      shop_id: shopId,
      inventory_id: item.id,
      event_type: 'create',
      staff_id: staff?.id ?? null,
      staff_name: staff?.name ?? null,
      staff_role: staff?.role ?? null,
      item_name: item.item_name,
      barcode: item.barcode,
      old_values: null,
      new_values: auditedValues(item as unknown as Record<string, unknown>),
      reason: INVENTORY_AUDIT_REASONS.create,
      new_stock: stockLevelOf(item),
    },
    deps,
  );
}
