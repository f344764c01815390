/**
 * Keeping stock fresh on the pages that show it: the stock pull through the
 * serial runner, the prune of items deleted on the server, the live-stock
 * watcher and the online barcode lookup.
 */
import { withNetworkTimeout, STOCK_ID_PAGE_TIMEOUT_MS, BARCODE_LOOKUP_TIMEOUT_MS } from '../../logic/network-timeout';
import type { StoredRecord } from '../local-db';
import { eq } from '../sync-remote';
import type { SyncContext } from './context';
import type { Puller } from './pull';

const STOCK_ID_PAGE_SIZE = 1000;
const STOCK_ID_MAX_PAGES = 50;
const STOCK_PRUNE_INTERVAL_MS = 120_000;
export const LIVE_STOCK_INTERVAL_MS = 30_000;

export class StockSync {
  private readonly lastStockPrune = new Map<string, number>();

  constructor(
    private readonly ctx: SyncContext,
    private readonly puller: Puller,
  ) {}

  /** Pulls the shop's stock items alone, through the serial runner. */
  pullInventory(shopId: string): Promise<void | undefined> {
    return this.ctx.runSerial(`inventory:${shopId}`, () => this.puller.pullTables(shopId, 'inventory'));
  }

  /** Deletes local stock items the server no longer has (with their batches and till-button links). */
  async pruneDeletedInventory(shopId: string, options: { force?: boolean } = {}): Promise<number> {
    const { db } = this.ctx;
    const nowMs = this.ctx.now().getTime();
    if (!options.force && nowMs - (this.lastStockPrune.get(shopId) ?? -Infinity) < STOCK_PRUNE_INTERVAL_MS) return 0;
    if (!this.ctx.online() || !shopId) return 0;
    this.lastStockPrune.set(shopId, nowMs);
    const serverIds = new Set<string>();
    for (let page = 0; ; page++) {
      if (page >= STOCK_ID_MAX_PAGES) return 0;
      const answer = await withNetworkTimeout(
        this.ctx.remote.select('inventory', { columns: 'id', filters: [eq('shop_id', shopId)], order: [{ column: 'id', ascending: true }], range: [page * STOCK_ID_PAGE_SIZE, page * STOCK_ID_PAGE_SIZE + STOCK_ID_PAGE_SIZE - 1] }),
        STOCK_ID_PAGE_TIMEOUT_MS,
      );
      if (answer.error) return 0;
      const rows = answer.data ?? [];
      for (const row of rows) serverIds.add(String(row.id));
      if (rows.length < STOCK_ID_PAGE_SIZE) break;
      if (page === STOCK_ID_MAX_PAGES - 1) return 0;
    }
    const gone = (await db.inventory.where('shop_id').equals(shopId).toArray()).filter((item) => item._syncStatus === 'synced' && !serverIds.has(item.id)).map((item) => item.id);
    if (!gone.length) return 0;
    await db.transaction('rw', db.inventory, db.stockBatches, db.inventoryPosServices, async () => {
      await db.inventory.bulkDelete(gone);
      await db.stockBatches.where('inventory_id').anyOf(gone).delete();
      await db.inventoryPosServices.where('inventory_id').anyOf(gone).delete();
    });
    this.ctx.notifyLocalDataChanged('inventory', shopId);
    return gone.length;
  }

  /** Keeps a page's stock fresh: every 30 s, on focus and when visible again. Returns the stop function. */
  watchLiveStock(shopId: string, target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window, visibility: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'> | null = typeof document === 'undefined' ? null : document): () => void {
    const refresh = () => {
      if (!this.ctx.online() || this.ctx.isPosSaleBusy()) return;
      void this.pullInventory(shopId).then(() => this.pruneDeletedInventory(shopId));
    };
    const onVisible = () => {
      if (visibility?.visibilityState === 'visible') refresh();
    };
    const timer = setInterval(refresh, LIVE_STOCK_INTERVAL_MS);
    target?.addEventListener('focus', refresh);
    visibility?.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      target?.removeEventListener('focus', refresh);
      visibility?.removeEventListener('visibilitychange', onVisible);
    };
  }

  /** The first server item of the shop with exactly this barcode, merged into the store. */
  async findInventoryByBarcodeOnline(shopId: string, barcode: string): Promise<StoredRecord | null> {
    const code = barcode.trim();
    if (!code || !shopId || !this.ctx.online()) return null;
    try {
      const answer = await withNetworkTimeout(this.ctx.remote.select('inventory', { filters: [eq('shop_id', shopId), eq('barcode', code)], limit: 1 }), BARCODE_LOOKUP_TIMEOUT_MS);
      const row = answer.data?.[0];
      if (answer.error || !row) return null;
      if (await this.puller.mergeServerRows('inventory', [row])) this.ctx.notifyLocalDataChanged('inventory', shopId, [String(row.id)]);
      return (await this.ctx.db.inventory.get(String(row.id))) ?? (row as StoredRecord);
    } catch {
      return null;
    }
  }
}
