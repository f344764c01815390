/**
 * Every way stock moves, each as one call: the level's delta, the batches,
 * the audit rows and the average cost together, so the till, refunds and the
 * inventory page all record a movement the same way and the audit rows of an
 * item always add up to its level.
 */
import { eq } from '../../core/data/sync-remote';
import { isTimedOut, ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { auditedValues, batchReason, stockReasons } from '../logic/audit-rules';
import type { BatchDeduction } from '../logic/batch-rules';
import { afterStockIncrease, receivedFromOrder, RECEIVE_DEFAULT_REASON } from '../logic/reorder-rules';
import {
  canEditInventory,
  isUntracked,
  metadataOf,
  NO_ADJUST_PERMISSION,
  numberOf,
  stockLevelOf,
  thresholdOf,
  withStockTracking,
  type InventoryItem,
  type InventoryMetadata,
  type StaffStamp,
  type StockAuditSource,
} from '../logic/stock-records';
import { formatMoneyIn } from '../../core/logic/format';
import { pageStockDeps, type StockDeps, type Stored } from './stock-deps';
import { writeInventoryAudit, writeStockAudit } from './stock-audit';
import { createBatch, createReturnBatch, deductFifo, recomputeAverageCost, refreshBatches, refreshStockLevel, setStockLevel } from './stock-levels';

export type MovementResult = { ok: true; message: string; level: number; batchId?: string } | { ok: false; error: string };

/** Options of a movement: `push: false` leaves sending to the caller (the till pushes the sale once). */
export interface MovementOptions {
  push?: boolean;
}

/** The same dependencies without the push, so one movement sends once at its end. */
function withoutPush(deps: StockDeps): StockDeps {
  return { ...deps, pushQueue: async () => {} };
}

async function pushNow(shopId: string, deps: StockDeps): Promise<void> {
  if (deps.isOnline()) await withNetworkTimeout(deps.pushQueue(shopId), ONLINE_WRITE_TIMEOUT_MS);
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

async function itemOf(itemId: string, deps: StockDeps): Promise<Stored<InventoryItem> | undefined> {
  return (await deps.db.inventory.get(itemId)) as Stored<InventoryItem> | undefined;
}

function stamp(staff: StaffStamp | null | undefined): { staff_id: string | null; staff_name: string | null } {
  return { staff_id: staff?.id ?? null, staff_name: staff?.name ?? null };
}

/**
 * One audit row per batch deduction, plus one for what no batch covered, so
 * the rows of a movement always add up to its quantity.
 */
async function auditDeductions(
  item: Stored<InventoryItem>,
  deductions: readonly BatchDeduction[],
  qty: number,
  texts: { plain: (qty: number) => string; batch: (qty: number, cost: number) => string },
  row: { shopId: string; previous: number; level: number; source: StockAuditSource; staff: StaffStamp | null | undefined },
  deps: StockDeps,
): Promise<void> {
  const base = {
    shop_id: row.shopId,
    inventory_id: item.id,
    item_name: item.item_name,
    barcode: item.barcode ?? null,
    previous_stock: row.previous,
    new_stock: row.level,
    source: row.source,
    ...stamp(row.staff),
  };
  let covered = 0;
  for (const d of deductions) {
    covered += d.qtyDeducted;
    await writeStockAudit({ ...base, reason: texts.batch(d.qtyDeducted, d.costPrice), adjustment: -d.qtyDeducted, batch_id: d.batchId }, deps);
  }
  const rest = qty - covered;
  if (rest > 0) await writeStockAudit({ ...base, reason: texts.plain(rest), adjustment: -rest, batch_id: null }, deps);
}

export interface SaleStockLine {
  itemId: string;
  qty: number;
  staff?: StaffStamp | null;
  /** A replacement handed over in an exchange: its audit rows say so. */
  exchange?: boolean;
}

/**
 * A tracked item sold at the till: the level drops by the quantity (shown no
 * lower than 0 here; the backend keeps the true count), the oldest batches
 * give the units, one audit row per batch, and the cost price follows the
 * stock that is left. Untracked and unknown items are left alone (null).
 */
export async function recordSaleStock(shopId: string, line: SaleStockLine, options: MovementOptions = {}, deps: StockDeps = pageStockDeps()): Promise<{ previous: number; level: number; deductions: BatchDeduction[] } | null> {
  const qty = Math.trunc(numberOf(line.qty));
  const item = await itemOf(line.itemId, deps);
  if (!item || isUntracked(item) || qty <= 0) return null;
  const quiet = withoutPush(deps);
  const previous = stockLevelOf(item);
  const level = await setStockLevel(shopId, item.id, Math.max(0, previous - qty), -qty, quiet);
  let deductions: BatchDeduction[] = [];
  try {
    deductions = await deductFifo(item.id, qty, quiet);
  } catch (error) {
    // The sale still lowers the level; its audit row then names no batch.
    deps.logger.warn('[Inventory] Batch deduction failed:', errorText(error));
  }
  const currency = deps.currency();
  await auditDeductions(
    item,
    deductions,
    qty,
    line.exchange
      ? { plain: (n) => stockReasons.exchangeSale(n), batch: (n, cost) => stockReasons.exchangeSaleBatch(n, cost, currency) }
      : { plain: (n) => stockReasons.sale(n), batch: (n, cost) => stockReasons.saleBatch(n, cost, currency) },
    { shopId, previous, level, source: 'sale', staff: line.staff },
    quiet,
  );
  await recomputeAverageCost(item.id, quiet);
  if (options.push !== false) await pushNow(shopId, deps);
  return { previous, level, deductions };
}

export interface RefundStockLine {
  itemId: string;
  qty: number;
  /** The sold line's cost price: the returned units are worth what they cost. */
  costPrice: number;
  reason: string;
  staff?: StaffStamp | null;
  /** Goods taken back in an exchange: the batch and audit row say so. */
  exchange?: boolean;
}

/** Refunded goods put back: +qty, a "return" batch at the sold cost, one audit row. */
export async function restockRefund(shopId: string, line: RefundStockLine, options: MovementOptions = {}, deps: StockDeps = pageStockDeps()): Promise<{ previous: number; level: number; batchId: string } | null> {
  const qty = Math.trunc(numberOf(line.qty));
  const item = await itemOf(line.itemId, deps);
  if (!item || isUntracked(item) || qty <= 0) return null;
  const quiet = withoutPush(deps);
  const previous = stockLevelOf(item);
  const cost = numberOf(line.costPrice);
  const batchId = await createReturnBatch({ shopId, inventoryId: item.id, costPrice: cost, qty, notes: `${line.exchange ? 'Exchange Return' : 'Refund'} - ${line.reason}` }, quiet);
  const level = await setStockLevel(shopId, item.id, previous + qty, qty, quiet);
  await writeStockAudit(
    {
      shop_id: shopId,
      inventory_id: item.id,
      item_name: item.item_name,
      barcode: item.barcode ?? null,
      previous_stock: previous,
      new_stock: level,
      adjustment: qty,
      reason: (line.exchange ? stockReasons.exchangeReturn : stockReasons.refund)(line.reason, cost, deps.currency()),
      source: 'return',
      batch_id: batchId,
      ...stamp(line.staff),
    },
    quiet,
  );
  if (options.push !== false) await pushNow(shopId, deps);
  return { previous, level, batchId };
}

/**
 * A return that does not go back on the shelf — faulty goods, or goods sent
 * back to the supplier: the level stays, one audit row of 0 records it.
 */
export async function recordReturnWithoutRestock(shopId: string, line: { itemId: string; reason: string; kind: 'faulty' | 'supplier'; staff?: StaffStamp | null; exchange?: boolean }, deps: StockDeps = pageStockDeps()): Promise<void> {
  const item = await itemOf(line.itemId, deps);
  if (!item) return;
  const level = stockLevelOf(item);
  await writeStockAudit(
    {
      shop_id: shopId,
      inventory_id: item.id,
      item_name: item.item_name,
      barcode: item.barcode ?? null,
      previous_stock: level,
      new_stock: level,
      adjustment: 0,
      reason: line.kind === 'supplier' ? stockReasons.returnToSupplier(line.reason) : line.exchange ? stockReasons.faultyExchange(line.reason) : stockReasons.faultyReturn(line.reason),
      source: line.kind === 'faulty' ? 'faulty_return' : 'return',
      ...stamp(line.staff),
    },
    deps,
  );
}

/**
 * Writes item fields backend first, then on this device (keeping its sync
 * state). Where `queueWhenUnreachable` allows, an unreachable backend queues
 * the change instead, so stock work goes on offline.
 */
export async function writeItemFields(
  shopId: string,
  item: Stored<InventoryItem>,
  fields: Partial<InventoryItem>,
  deps: StockDeps,
  options: { queueWhenUnreachable?: boolean } = {},
): Promise<{ ok: true } | { ok: false; error: string }> {
  const updatedAt = deps.now().toISOString();
  const patch = { ...fields, updated_at: updatedAt };
  let unreachable = !deps.isOnline();
  if (!unreachable) {
    const answer = await withNetworkTimeout(deps.remote.update('inventory', patch, [eq('id', item.id), eq('shop_id', shopId)]), ONLINE_WRITE_TIMEOUT_MS);
    if (!answer.error) {
      const current = await deps.db.inventory.get(item.id);
      if (current) await deps.db.inventory.put({ ...current, ...patch });
      deps.notify('inventory', shopId);
      return { ok: true };
    }
    unreachable = isTimedOut(answer) || /fetch|network/i.test(answer.error.message);
    if (!unreachable || !options.queueWhenUnreachable) return { ok: false, error: answer.error.message };
  }
  if (!options.queueWhenUnreachable) return { ok: false, error: 'You are offline — reconnect and try again.' };
  const current = (await deps.db.inventory.get(item.id)) ?? item;
  await deps.saveLocal('inventory', 'update', { ...current, ...patch }, { ...patch, shop_id: shopId });
  return { ok: true };
}

/** The inventory audit row of a stock change made on the inventory page. */
function auditStockEdit(
  event: 'stock_add' | 'stock_remove',
  item: Stored<InventoryItem>,
  change: { previous: number; level: number; reason: string; batchId: string | null; staff: StaffStamp | null; fields?: Partial<InventoryItem> },
  deps: StockDeps,
): void {
  writeInventoryAudit(
    {
      shop_id: item.shop_id,
      inventory_id: item.id,
      event_type: event,
      staff_id: change.staff?.id ?? null,
      staff_name: change.staff?.name ?? null,
      staff_role: change.staff?.role ?? null,
      item_name: item.item_name,
      barcode: item.barcode ?? null,
      old_values: auditedValues({ stock_level: change.previous }),
      new_values: auditedValues({ stock_level: change.level, ...(change.fields ?? {}) }),
      reason: change.reason,
      previous_stock: change.previous,
      new_stock: change.level,
      adjustment: change.level - change.previous,
      batch_id: change.batchId,
    },
    deps,
  );
}

/**
 * A count corrected to a new level (an import, a stock take): the difference
 * moves as a delta, more stock arrives as a batch at the item's cost, less is
 * taken from the oldest batches, and the audit rows say why. Not pushed.
 */
export async function recordStockCorrection(shopId: string, itemId: string, targetLevel: number, reason: string, staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<number | null> {
  const item = await itemOf(itemId, deps);
  if (!item) return null;
  const quiet = withoutPush(deps);
  const previous = isUntracked(item) ? 0 : stockLevelOf(item);
  const target = Math.max(0, Math.trunc(targetLevel));
  const change = target - previous;
  if (isUntracked(item)) await writeItemFields(shopId, item, { custom_metadata: withStockTracking(metadataOf(item), 'counted') }, quiet, { queueWhenUnreachable: true });
  if (change === 0) return previous;
  const level = await setStockLevel(shopId, itemId, target, change, quiet);
  const currency = deps.currency();
  if (change > 0) {
    const cost = numberOf(item.cost_price);
    const batchId = await createBatch({ shopId, inventoryId: itemId, costPrice: cost, qty: change, source: 'manual_adjustment', supplierName: item.supplier_name, notes: reason }, quiet);
    await writeStockAudit(
      { shop_id: shopId, inventory_id: itemId, item_name: item.item_name, barcode: item.barcode ?? null, previous_stock: previous, new_stock: target, adjustment: change, reason: batchReason(reason, cost, currency), source: 'manual', batch_id: batchId, ...stamp(staff) },
      quiet,
    );
  } else {
    const deductions = await deductFifo(itemId, -change, quiet);
    await auditDeductions(item, deductions, -change, { plain: () => reason, batch: (_n, cost) => batchReason(reason, cost, currency) }, { shopId, previous, level: target, source: 'manual', staff }, quiet);
  }
  await recomputeAverageCost(itemId, quiet);
  return level;
}

/** What the add-stock and receive dialogs send. */
export interface StockInput {
  qty: number | string;
  reason: string;
  /** Unit cost of the batch; the item's cost price when empty or 0. */
  batchCost?: number | string | null;
  /** Supplier of the batch; the item's supplier when empty. */
  batchSupplier?: string | null;
  /** A new list price, applied when above 0. */
  newRetailPrice?: number | string | null;
}

function wholeQuantity(value: number | string): number | null {
  const n = typeof value === 'string' ? Number(value.trim()) : value;
  return Number.isInteger(n) && n > 0 ? n : null;
}

/** The item fields that go with more stock: a typed price, counted again, a dismissal that replenishing ends. */
function fieldsAfterIncrease(item: InventoryItem, newLevel: number, newPrice: number, meta: InventoryMetadata): Partial<InventoryItem> {
  const fields: Partial<InventoryItem> = {};
  if (newPrice > 0 && newPrice !== numberOf(item.retail_price)) fields.retail_price = newPrice;
  let next = isUntracked(item) ? withStockTracking(meta, 'counted') : meta;
  next = afterStockIncrease(next, newLevel, thresholdOf(item));
  if (JSON.stringify(next) !== JSON.stringify(metadataOf(item))) fields.custom_metadata = next;
  return fields;
}

async function increaseStock(
  shopId: string,
  itemId: string,
  input: StockInput,
  staff: StaffStamp | null,
  kind: 'add' | 'receive',
  deps: StockDeps,
): Promise<MovementResult> {
  if (!canEditInventory(staff?.role)) return { ok: false, error: NO_ADJUST_PERMISSION };
  const reason = input.reason.trim() || (kind === 'receive' ? RECEIVE_DEFAULT_REASON : '');
  if (!reason) return { ok: false, error: 'Please provide a reason for adding stock.' };
  const qty = wholeQuantity(input.qty);
  if (qty === null) return { ok: false, error: 'Enter a quantity before adding stock.' };
  const fallback = kind === 'receive' ? 'Failed to receive stock.' : 'Failed to add stock batch.';
  try {
    const item = await itemOf(itemId, deps);
    if (!item) return { ok: false, error: fallback };
    const untracked = isUntracked(item);
    const previous = untracked ? 0 : ((await refreshStockLevel(shopId, itemId, deps)) ?? stockLevelOf(item));
    const typedCost = numberOf(input.batchCost);
    const cost = typedCost > 0 ? typedCost : numberOf(item.cost_price);
    const typedSupplier = input.batchSupplier?.trim() || null;
    const supplier = typedSupplier ?? item.supplier_name ?? null;
    const meta = kind === 'receive' ? receivedFromOrder(metadataOf(item)) : metadataOf(item);
    // The item's fields go first: when the backend refuses them, no stock has moved yet.
    const fields = fieldsAfterIncrease(item, previous + qty, numberOf(input.newRetailPrice), meta);
    if (Object.keys(fields).length) {
      const written = await writeItemFields(shopId, item, fields, deps, { queueWhenUnreachable: true });
      if (!written.ok) return { ok: false, error: written.error || fallback };
    }
    const quiet = withoutPush(deps);
    const batchId = await createBatch({ shopId, inventoryId: itemId, costPrice: cost, qty, supplierName: supplier, notes: reason }, quiet);
    const level = await setStockLevel(shopId, itemId, previous + qty, qty, quiet);
    await recomputeAverageCost(itemId, quiet);
    const currency = deps.currency();
    await writeStockAudit(
      {
        shop_id: shopId,
        inventory_id: itemId,
        item_name: item.item_name,
        barcode: item.barcode ?? null,
        previous_stock: previous,
        new_stock: previous + qty,
        adjustment: qty,
        reason: kind === 'add' ? stockReasons.added(reason, cost, typedSupplier, currency) : batchReason(reason, cost, currency),
        source: 'purchase',
        batch_id: batchId,
        ...stamp(staff),
      },
      quiet,
    );
    if (kind === 'add') {
      auditStockEdit('stock_add', item, { previous, level: previous + qty, reason, batchId, staff, fields }, deps);
    }
    await pushNow(shopId, deps);
    const known = (await refreshStockLevel(shopId, itemId, deps)) ?? level;
    await refreshBatches(itemId, deps);
    const message = kind === 'add' ? `Stock added: ${item.item_name} +${qty} @ ${formatMoneyIn(cost, currency)}` : `Received ${qty}× ${item.item_name} — on-order flag cleared.`;
    return { ok: true, message, level: known, batchId };
  } catch (error) {
    return { ok: false, error: errorText(error) || fallback };
  }
}

/** Stock added on the inventory page: a "purchase" batch, +qty, the audit rows, and the batch's supplier in the reason. */
export function addStock(shopId: string, itemId: string, input: StockInput, staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<MovementResult> {
  return increaseStock(shopId, itemId, input, staff, 'add', deps);
}

/** An item on order arrived: as adding stock, and the on-order flag goes. */
export function receiveOnOrder(shopId: string, itemId: string, input: StockInput, staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<MovementResult> {
  return increaseStock(shopId, itemId, input, staff, 'receive', deps);
}

/** Stock taken off on the inventory page, oldest batches first; never more than the count holds. */
export async function removeStock(shopId: string, itemId: string, input: { qty: number | string; reason: string }, staff: StaffStamp | null, deps: StockDeps = pageStockDeps()): Promise<MovementResult> {
  if (!canEditInventory(staff?.role)) return { ok: false, error: NO_ADJUST_PERMISSION };
  const reason = input.reason.trim();
  if (!reason) return { ok: false, error: 'Please provide a reason for removing stock.' };
  const qty = wholeQuantity(input.qty);
  if (qty === null) return { ok: false, error: 'Enter a quantity before removing stock.' };
  try {
    const item = await itemOf(itemId, deps);
    if (!item) return { ok: false, error: 'Failed to remove stock from batches.' };
    const previous = isUntracked(item) ? 0 : ((await refreshStockLevel(shopId, itemId, deps)) ?? stockLevelOf(item));
    if (qty > previous) return { ok: false, error: `Cannot remove ${qty} — only ${previous} in stock.` };
    const quiet = withoutPush(deps);
    const deductions = await deductFifo(itemId, qty, quiet);
    const level = await setStockLevel(shopId, itemId, Math.max(0, previous - qty), -qty, quiet);
    await recomputeAverageCost(itemId, quiet);
    const currency = deps.currency();
    await auditDeductions(
      item,
      deductions,
      qty,
      { plain: () => reason, batch: (_n, cost) => batchReason(reason, cost, currency) },
      { shopId, previous, level: previous - qty, source: 'manual', staff },
      quiet,
    );
    auditStockEdit('stock_remove', item, { previous, level: previous - qty, reason, batchId: deductions[0]?.batchId ?? null, staff }, deps);
    await pushNow(shopId, deps);
    const known = (await refreshStockLevel(shopId, itemId, deps)) ?? level;
    await refreshBatches(itemId, deps);
    return { ok: true, message: `Stock removed: ${item.item_name} -${qty}`, level: known };
  } catch (error) {
    return { ok: false, error: errorText(error) || 'Failed to remove stock from batches.' };
  }
}
