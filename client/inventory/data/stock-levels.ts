/**
 * Stock quantities on this device and on the backend. Levels and batch
 * remainders change only by signed deltas: the local record shows the new
 * number at once, the delta is queued, and the synchroniser applies it through
 * `adjust_inventory_stock` / `adjust_batch_remaining` under an operation id the
 * server applies at most once — so a delta whose answer was lost, or that two
 * tabs push at the same moment, is never counted twice.
 */
import { eq } from '../../core/data/sync-remote';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { averageCost, oldestFirst, planAlignment, planFifo, type BatchDeduction } from '../logic/batch-rules';
import { numberOf, stockLevelOf, type BatchSource, type InventoryItem, type StockBatch } from '../logic/stock-records';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';

/**
 * Sets an item's level on this device and sends the change as a delta.
 * With a delta, the local level is the current one plus the delta (never shown
 * below 0); without one, the delta is the difference to the new level. When
 * online the queue is pushed at once and the level the backend answered is
 * returned; otherwise (or after the standard time bound) the local level.
 */
export async function setStockLevel(shopId: string, itemId: string, newLevel: number, delta?: number, deps: StockDeps = pageStockDeps()): Promise<number> {
  const item = await localItem(itemId, deps);
  const current = item ? stockLevelOf(item) : 0;
  const change = delta !== undefined ? Math.trunc(delta) : Math.trunc(newLevel) - current;
  const level = delta !== undefined ? Math.max(0, current + change) : Math.trunc(newLevel);
  const updatedAt = deps.now().toISOString();
  const record = { ...(item ?? {}), id: itemId, shop_id: shopId, stock_level: level, updated_at: updatedAt };
  if (change === 0) {
    // Nothing to send: the record keeps its sync state.
    if (item && stockLevelOf(item) !== level) await deps.db.inventory.put({ ...item, stock_level: level });
    return level;
  }
  await deps.saveLocal('inventory', 'update', record, { shop_id: shopId, stock_delta: change, updated_at: updatedAt });
  if (!deps.isOnline()) return level;
  await withNetworkTimeout(deps.pushQueue(shopId), ONLINE_WRITE_TIMEOUT_MS);
  const after = await localItem(itemId, deps);
  return after ? stockLevelOf(after) : level;
}

/**
 * The level as the backend has it, written locally (synced) unless this
 * device holds a change not yet sent; the local level when the backend cannot
 * say. Null when neither knows the item.
 */
export async function refreshStockLevel(shopId: string, itemId: string, deps: StockDeps = pageStockDeps()): Promise<number | null> {
  const local = await localItem(itemId, deps);
  const localLevel = local ? stockLevelOf(local) : null;
  if (!deps.isOnline()) return localLevel;
  const answer = await withNetworkTimeout(
    deps.remote.select('inventory', { columns: 'stock_level,updated_at', filters: [eq('id', itemId), eq('shop_id', shopId)], limit: 1 }),
    ONLINE_WRITE_TIMEOUT_MS,
  );
  const row = answer.data?.[0];
  if (answer.error || !row) return localLevel;
  const serverLevel = Math.trunc(numberOf(row.stock_level));
  const written = await deps.db.transaction('rw', deps.db.inventory, async () => {
    const current = await deps.db.inventory.get(itemId);
    // A pending local value is this device's own change on its way: never overwrite it.
    if (!current || current._syncStatus === 'pending') return false;
    await deps.db.inventory.put({ ...current, stock_level: serverLevel, updated_at: row.updated_at ?? current.updated_at, _syncStatus: 'synced' });
    return true;
  });
  if (!written) return localLevel;
  if (serverLevel !== localLevel) deps.notify('inventory', shopId);
  return serverLevel;
}

/** Changes a batch's remaining quantity here (never below 0) and queues the delta. */
export async function changeBatchRemaining(batchId: string, delta: number, deps: StockDeps = pageStockDeps()): Promise<number | null> {
  const batch = await deps.db.stockBatches.get(batchId);
  if (!batch) return null;
  const change = Math.trunc(delta);
  const remaining = Math.max(0, Math.trunc(numberOf(batch.qty_remaining)) + change);
  if (change === 0) return remaining;
  await deps.saveLocal('stockBatches', 'update', { ...batch, qty_remaining: remaining }, { shop_id: batch.shop_id, qty_delta: change });
  return remaining;
}

export interface NewBatch {
  shopId: string;
  inventoryId: string;
  costPrice: number;
  qty: number;
  source?: BatchSource;
  supplierName?: string | null;
  notes?: string | null;
}

/** Records a delivery of stock as a batch (pending, queued); answers its id. */
export async function createBatch(batch: NewBatch, deps: StockDeps = pageStockDeps()): Promise<string> {
  const id = deps.newId();
  const now = deps.now().toISOString();
  const qty = Math.max(0, Math.trunc(numberOf(batch.qty)));
  const supplier = batch.supplierName?.trim() || null;
  const record: StockBatch = {
    id,
    shop_id: batch.shopId,
    inventory_id: batch.inventoryId,
    created_at: now,
    received_at: now,
    cost_price: numberOf(batch.costPrice),
    qty_received: qty,
    qty_remaining: qty,
    source: batch.source ?? 'purchase',
    supplier_name: supplier,
    notes: batch.notes?.trim() || null,
  };
  await deps.saveLocal('stockBatches', 'insert', { ...record });
  return id;
}

/** Refunded goods put back on the shelf: a batch of source "return" unless another is given. */
export function createReturnBatch(batch: NewBatch, deps: StockDeps = pageStockDeps()): Promise<string> {
  return createBatch({ ...batch, source: batch.source ?? 'return' }, deps);
}

/** The item's batches on this device, oldest delivery first. */
export async function listBatches(itemId: string, deps: StockDeps = pageStockDeps()): Promise<Stored<StockBatch>[]> {
  const batches = (await deps.db.stockBatches.where('inventory_id').equals(itemId).toArray()) as Stored<StockBatch>[];
  return oldestFirst(batches);
}

/**
 * Online, caches the backend's batches of the item (synced) — except local
 * ones with changes not yet sent — and drops synced local batches the backend
 * no longer has; then lists them.
 */
export async function refreshBatches(itemId: string, deps: StockDeps = pageStockDeps()): Promise<Stored<StockBatch>[]> {
  if (deps.isOnline()) {
    const answer = await withNetworkTimeout(
      deps.remote.select('stock_batches', { filters: [eq('inventory_id', itemId)], order: [{ column: 'received_at', ascending: true }] }),
      ONLINE_WRITE_TIMEOUT_MS,
    );
    if (!answer.error && answer.data) {
      const rows = answer.data;
      await deps.db.transaction('rw', deps.db.stockBatches, async () => {
        const local = await deps.db.stockBatches.where('inventory_id').equals(itemId).toArray();
        const byId = new Map(local.map((batch) => [batch.id, batch]));
        const onServer = new Set(rows.map((row) => String(row.id)));
        for (const row of rows) {
          if (byId.get(String(row.id))?._syncStatus === 'pending') continue;
          await deps.db.stockBatches.put({ ...(row as Stored<StockBatch>), _syncStatus: 'synced', _localOnly: false, _modifiedAt: deps.now().toISOString() });
        }
        const gone = local.filter((batch) => batch._syncStatus === 'synced' && !batch._localOnly && !onServer.has(batch.id)).map((batch) => batch.id);
        if (gone.length) await deps.db.stockBatches.bulkDelete(gone);
      });
    }
  }
  return listBatches(itemId, deps);
}

/**
 * Takes a quantity from the item's batches, oldest first. What the batches
 * cannot cover is taken from none (and logged); the item's count is its
 * stock level, which the caller changes separately.
 */
export async function deductFifo(itemId: string, qty: number, deps: StockDeps = pageStockDeps()): Promise<BatchDeduction[]> {
  const batches = await listBatches(itemId, deps);
  const plan = planFifo(batches, qty);
  for (const deduction of plan.deductions) await changeBatchRemaining(deduction.batchId, -deduction.qtyDeducted, deps);
  if (plan.shortfall > 0) {
    const item = await deps.db.inventory.get(itemId);
    deps.logger.warn(`FIFO deduction shortfall for ${String(item?.item_name ?? itemId)}: needed ${Math.trunc(qty)}, short ${plan.shortfall}`);
  }
  return plan.deductions;
}

/**
 * The item's cost price becomes the average cost of the stock its batches
 * still hold (0 once they hold none). An item that never had a batch — made
 * before batches were kept, or imported — keeps its typed cost price.
 */
export async function recomputeAverageCost(itemId: string, deps: StockDeps = pageStockDeps()): Promise<number | null> {
  const item = await localItem(itemId, deps);
  if (!item) return null;
  const batches = await listBatches(itemId, deps);
  if (!batches.length) return numberOf(item.cost_price);
  const cost = averageCost(batches);
  if (numberOf(item.cost_price) === cost) return cost;
  const updatedAt = deps.now().toISOString();
  await deps.saveLocal('inventory', 'update', { ...item, cost_price: cost, updated_at: updatedAt }, { cost_price: cost, updated_at: updatedAt });
  return cost;
}

export interface AlignRequest {
  shopId: string;
  inventoryId: string;
  targetQty: number;
  costPrice: number;
  supplierName?: string | null;
  notes?: string | null;
}

export interface AlignResult {
  previousRemaining: number;
  newRemaining: number;
  deductions: BatchDeduction[];
  createdBatchId?: string;
}

/**
 * Brings the batches' remaining total to a count: the surplus is taken newest
 * batch first; a gap becomes a "manual_adjustment" batch.
 */
export async function alignBatchesToCount(request: AlignRequest, deps: StockDeps = pageStockDeps()): Promise<AlignResult> {
  const batches = await listBatches(request.inventoryId, deps);
  const plan = planAlignment(batches, request.targetQty);
  for (const deduction of plan.deductions) await changeBatchRemaining(deduction.batchId, -deduction.qtyDeducted, deps);
  let createdBatchId: string | undefined;
  if (plan.createQty > 0) {
    createdBatchId = await createBatch(
      {
        shopId: request.shopId,
        inventoryId: request.inventoryId,
        costPrice: request.costPrice,
        qty: plan.createQty,
        source: 'manual_adjustment',
        supplierName: request.supplierName,
        notes: request.notes || `Aligned to on-hand qty ${plan.target}`,
      },
      deps,
    );
  }
  return { previousRemaining: plan.previousRemaining, newRemaining: plan.target, deductions: plan.deductions, ...(createdBatchId ? { createdBatchId } : {}) };
}

/** An item of the local store as a stock item. */
export async function localItem(itemId: string, deps: StockDeps = pageStockDeps()): Promise<Stored<InventoryItem> | undefined> {
  return (await deps.db.inventory.get(itemId)) as Stored<InventoryItem> | undefined;
}
