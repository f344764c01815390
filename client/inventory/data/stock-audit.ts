/**
 * The two audit trails. Stock audit rows are kept on the device and queued,
 * and also sent at once in the background; inventory audit rows are only sent
 * in the background. Neither ever delays a sale or a page.
 */
import { eq } from '../../core/data/sync-remote';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { changedFields } from '../logic/audit-rules';
import type { InventoryAuditRow, StockAuditRow, StockAuditSource } from '../logic/stock-records';
import { pageStockDeps, type StockDeps } from './stock-deps';

export type NewStockAudit = Omit<StockAuditRow, 'id' | 'created_at' | 'adjustment' | 'batch_id' | 'staff_id' | 'staff_name' | 'item_name' | 'barcode'> &
  Partial<Pick<StockAuditRow, 'id' | 'created_at' | 'adjustment' | 'batch_id' | 'staff_id' | 'staff_name' | 'item_name' | 'barcode'>>;

/**
 * Keeps a stock audit row on the device (pending, queued) and sends it at once
 * in the background. Both carry the same id, so the queued insert that follows
 * a delivered one turns into an update of the same row.
 */
export async function writeStockAudit(row: NewStockAudit, deps: StockDeps = pageStockDeps()): Promise<StockAuditRow> {
  const full: StockAuditRow = {
    id: row.id ?? deps.newId(),
    created_at: row.created_at ?? deps.now().toISOString(),
    shop_id: row.shop_id,
    inventory_id: row.inventory_id,
    item_name: row.item_name ?? null,
    barcode: row.barcode ?? null,
    previous_stock: row.previous_stock,
    new_stock: row.new_stock,
    adjustment: row.adjustment ?? row.new_stock - row.previous_stock,
    reason: row.reason,
    staff_id: row.staff_id ?? null,
    staff_name: row.staff_name ?? null,
    source: row.source as StockAuditSource,
    batch_id: row.batch_id ?? null,
  };
  try {
    await deps.saveLocal('stockAuditLog', 'insert', { ...full });
  } catch (error) {
    deps.logger.warn('[Inventory] Stock audit not stored:', error instanceof Error ? error.message : String(error));
    return full;
  }
  if (deps.isOnline()) {
    deps.background('stock audit', async () => {
      const { error } = await deps.remote.insert('stock_audit_log', { ...full }, { returning: false });
      if (error) throw new Error(error.message);
    });
  }
  return full;
}

/** Sends an inventory audit row in the background; a failure is dropped. */
export function writeInventoryAudit(row: InventoryAuditRow, deps: StockDeps = pageStockDeps()): void {
  const full: InventoryAuditRow = {
    ...row,
    id: row.id ?? deps.newId(),
    created_at: row.created_at ?? deps.now().toISOString(),
    changed_fields: row.changed_fields ?? changedFields(row.old_values, row.new_values),
    source: row.source ?? 'manual',
  };
  deps.background('inventory audit', async () => {
    const { error } = await deps.remote.insert('inventory_audit_log', { ...full }, { returning: false });
    if (error) throw new Error(error.message);
  });
}

/** One entry of an item's audit history, from either trail. */
export interface AuditEntry {
  id: string;
  kind: 'stock' | 'inventory';
  created_at: string;
  row: Record<string, unknown>;
}

const HISTORY_ROWS = 50;

/**
 * The item's newest 50 stock audit rows and newest 50 inventory audit rows
 * from the backend, merged newest first; stock rows this device has not sent
 * yet are included. An error when the backend cannot be read.
 */
export async function loadAuditHistory(itemId: string, deps: StockDeps = pageStockDeps()): Promise<{ entries: AuditEntry[]; error?: string }> {
  const local = (await deps.db.stockAuditLog.where('inventory_id').equals(itemId).toArray()).filter((row) => row._syncStatus === 'pending');
  const entries = new Map<string, AuditEntry>();
  for (const row of local) entries.set(`stock:${row.id}`, { id: row.id, kind: 'stock', created_at: String(row.created_at ?? ''), row });
  let error: string | undefined;
  if (deps.isOnline()) {
    const query = { filters: [eq('inventory_id', itemId)], order: [{ column: 'created_at', ascending: false }], limit: HISTORY_ROWS };
    const [stock, edits] = await Promise.all([
      withNetworkTimeout(deps.remote.select('stock_audit_log', query), ONLINE_WRITE_TIMEOUT_MS),
      withNetworkTimeout(deps.remote.select('inventory_audit_log', query), ONLINE_WRITE_TIMEOUT_MS),
    ]);
    error = stock.error?.message ?? edits.error?.message;
    for (const row of stock.data ?? []) entries.set(`stock:${String(row.id)}`, { id: String(row.id), kind: 'stock', created_at: String(row.created_at ?? ''), row });
    for (const row of edits.data ?? []) entries.set(`inventory:${String(row.id)}`, { id: String(row.id), kind: 'inventory', created_at: String(row.created_at ?? ''), row });
  } else if (!local.length) {
    error = 'Audit history needs a connection.';
  }
  const sorted = [...entries.values()].sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));
  return error ? { entries: sorted, error } : { entries: sorted };
}
