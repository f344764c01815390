/**
 * CSV import of stock items. New items go to the backend in chunks (one
 * request per chunk) and are kept here as synced; without a connection they
 * are kept here and queued. Changed items are updated on the backend and
 * here; a different count moves as an audited delta. Progress is reported
 * as rows are done, so a long file shows how far it got.
 */
import { eq } from '../../core/data/sync-remote';
import { isTimedOut, ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { importMessage, parseCsv, planCsvImport, type CsvUpdate } from '../logic/inventory-csv';
import { canEditInventory, NO_EDIT_PERMISSION, type InventoryItem, type StaffStamp } from '../logic/stock-records';
import { saveNewRecordsLocally, storeSyncedRecords } from './local-bulk';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';
import { recordStockCorrection } from './stock-movements';

/** New items sent per request. */
const CREATE_CHUNK = 250;
/** Item updates in flight at once. */
const UPDATE_PARALLEL = 4;
export const IMPORT_STOCK_REASON = 'CSV import';

export interface ImportOptions {
  categories: readonly string[];
  staff: StaffStamp | null;
  onProgress?: (done: number, total: number) => void;
}

export type ImportResult = { ok: true; message: string; created: number; updated: number; errors: number } | { ok: false; error: string };

function unreachable(error: { message?: string } | null | undefined, timedOut: boolean): boolean {
  return timedOut || /fetch|network|offline/i.test(error?.message ?? '');
}

export async function importInventoryCsv(shopId: string, text: string, options: ImportOptions, deps: StockDeps = pageStockDeps()): Promise<ImportResult> {
  if (!canEditInventory(options.staff?.role)) return { ok: false, error: NO_EDIT_PERMISSION };
  try {
    const rows = await parseCsv(text);
    const items = (await deps.db.inventory.where('shop_id').equals(shopId).toArray()) as Stored<InventoryItem>[];
    const planned = planCsvImport(rows, new Map(items.map((item) => [item.id, item])), options.categories, shopId, deps.now());
    if (!planned.ok) return planned;
    const { plan } = planned;
    const total = plan.creates.length + plan.updates.length + plan.unchanged;
    let done = plan.unchanged;
    let errors = plan.errors;
    let created = 0;
    let updated = plan.unchanged;
    options.onProgress?.(done, total);

    let online = deps.isOnline();
    for (let i = 0; i < plan.creates.length; i += CREATE_CHUNK) {
      const stamp = deps.now().toISOString();
      const chunk = plan.creates.slice(i, i + CREATE_CHUNK).map((record) => ({ ...record, id: deps.newId(), created_at: stamp }) as unknown as Record<string, unknown> & { id: string });
      if (online) {
        const answer = await withNetworkTimeout(deps.remote.upsert('inventory', chunk, 'id'), ONLINE_WRITE_TIMEOUT_MS * 4);
        if (!answer.error) {
          await storeSyncedRecords('inventory', chunk, deps);
          created += chunk.length;
        } else if (unreachable(answer.error, isTimedOut(answer))) {
          online = false;
        } else {
          // The backend refused the chunk: find the rows it refuses, one by one.
          for (const record of chunk) {
            const one = await deps.remote.insert('inventory', record, { returning: false });
            if (one.error) errors++;
            else {
              await storeSyncedRecords('inventory', [record], deps);
              created++;
            }
          }
        }
      }
      if (!online) {
        // Unreachable: kept here and queued; a chunk that did land meets its queued inserts as updates.
        await saveNewRecordsLocally('inventory', chunk, deps);
        created += chunk.length;
      }
      done += chunk.length;
      options.onProgress?.(done, total);
    }

    const queue = [...plan.updates];
    const worker = async () => {
      for (let next = queue.shift(); next; next = queue.shift()) {
        const ok = await applyUpdate(shopId, next, options.staff, deps);
        if (ok) updated++;
        else errors++;
        done++;
        options.onProgress?.(done, total);
      }
    };
    await Promise.all(Array.from({ length: UPDATE_PARALLEL }, worker));

    deps.notify('inventory', shopId);
    if (deps.isOnline()) void deps.pushQueue(shopId).catch(() => undefined);
    return { ok: true, message: importMessage(created, updated, errors), created, updated, errors };
  } catch (error) {
    return { ok: false, error: `Import failed: ${error instanceof Error ? error.message : String(error)}` };
  }
}

async function applyUpdate(shopId: string, update: CsvUpdate, staff: StaffStamp | null, deps: StockDeps): Promise<boolean> {
  const fields = update.fields as Record<string, unknown>;
  if (Object.keys(fields).length) {
    let queued = !deps.isOnline();
    if (!queued) {
      const answer = await withNetworkTimeout(deps.remote.update('inventory', fields, [eq('id', update.id), eq('shop_id', shopId)]), ONLINE_WRITE_TIMEOUT_MS);
      if (answer.error) {
        if (!unreachable(answer.error, isTimedOut(answer))) return false;
        queued = true;
      }
    }
    const current = await deps.db.inventory.get(update.id);
    if (!current) return false;
    if (queued) await deps.saveLocal('inventory', 'update', { ...current, ...fields }, { ...fields, shop_id: shopId });
    else await deps.db.inventory.put({ ...current, ...fields });
  }
  if (update.stockLevel !== null) await recordStockCorrection(shopId, update.id, update.stockLevel, IMPORT_STOCK_REASON, staff, deps);
  return true;
}
