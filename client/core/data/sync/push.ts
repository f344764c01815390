/**
 * Pushing the queue: every queued change goes to the backend oldest first.
 * Inserts are idempotent, unknown columns are stripped and retried, stock and
 * batch quantities move only by deltas the server applies at most once, and a
 * failed item stays queued for the next round.
 */
import { writeStrippingMissingColumns } from '../../logic/missing-column';
import { backendTableOf, carriesQuantity, CURSOR_COLUMN, isServerNewer, PULLED_TABLES, withoutBookkeeping, type SyncedStore } from '../../logic/sync-rules';
import type { DeltaOperation, StoredRecord, SyncQueueItem } from '../local-db';
import { eq, type Filter, type Row } from '../sync-remote';
import { insertIdempotent } from './backend-writes';
import { errorText, type SyncContext } from './context';
import type { SyncQueue } from './queue';
import type { RepairSync } from './repairs';

const BOOKKEEPING = ['_syncStatus', '_localOnly', '_modifiedAt'];
/** Failed pushes after which an item of a table other than sales, repairs and customers is reported at error level. */
const GIVE_UP_REPORT_ATTEMPTS = 3;
const NEVER_GIVEN_UP = new Set(['transactions', 'repairs', 'customers']);
/** Sent queue items whose bookkeeping is written in one transaction. */
const FINISH_BATCH = 50;

/** `sent` is the payload as applied, when a delta went out other than as queued. */
type ItemOutcome = { ok: true; row?: Row | null; notify?: boolean; sent?: Record<string, unknown> } | { ok: false; error: string };

/** A pushed queue item as it was read, with the payload as applied when that differed. */
type PushedItem = SyncQueueItem & { sent?: Record<string, unknown> };

/** Whether two payloads carry the same stock and batch deltas. */
function sameDeltas(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  return a.stock_delta === b.stock_delta && a.qty_delta === b.qty_delta;
}

/**
 * What is left of a queued payload once the deltas of an earlier send have
 * been applied; null when nothing is left to send.
 */
export function withoutAppliedDeltas(current: Record<string, unknown>, sent: Record<string, unknown>): Record<string, unknown> | null {
  const rest = { ...current };
  let hadDelta = false;
  for (const field of ['stock_delta', 'qty_delta']) {
    if (typeof sent[field] === 'number' && typeof rest[field] === 'number') {
      hadDelta = true;
      rest[field] = (rest[field] as number) - (sent[field] as number);
      if (rest[field] === 0) delete rest[field];
    }
  }
  if (!hadDelta) return rest;
  const meaningful = Object.keys(rest).filter((key) => key !== 'shop_id' && key !== 'id');
  return meaningful.length ? rest : null;
}

export class Pusher {
  constructor(
    private readonly ctx: SyncContext,
    private readonly queue: SyncQueue,
    private readonly repairs: RepairSync,
  ) {}

  /** One push of the whole queue for the shop. */
  async pushSyncQueue(shopId: string): Promise<void> {
    const { db, logger } = this.ctx;
    if (!this.ctx.online()) return;
    await this.repairs.reconcileRepairs(shopId);
    await this.queue.requeuePendingTransactions(shopId);
    const items = await db.syncQueue.orderBy('createdAt').toArray();
    if (!items.length) return;
    logger.log(`[Sync] Pushing ${items.length} queued items...`);
    const changed = new Set<string>();
    // Sales are sent as their current local record: read them all at once. A sale
    // edited after this read is re-queued by the edit, and the finish step sees it.
    const saleIds = items.filter((item) => item.table === 'transactions').map((item) => item.recordId);
    const sales = new Map((await db.transactions.bulkGet(saleIds)).filter((r): r is StoredRecord => !!r).map((r) => [r.id, r]));
    let done: PushedItem[] = [];
    for (const item of items) {
      let outcome: ItemOutcome;
      try {
        outcome = await this.pushItem(item, shopId, sales);
      } catch (error) {
        outcome = { ok: false, error: errorText(error) };
      }
      if (outcome.ok) {
        done.push(outcome.sent ? { ...item, sent: outcome.sent } : item);
        if (outcome.notify !== false && (item.table === 'transactions' || item.table === 'repairs')) changed.add(item.table);
        // The bookkeeping of sent items is written in batches; a page closed before
        // a batch is written only re-sends those items, which is harmless.
        if (done.length >= FINISH_BATCH) {
          await this.finishItems(done, sales);
          done = [];
        }
      } else {
        await this.failItem(item, outcome.error);
      }
    }
    await this.finishItems(done, sales);
    const pushedAt = this.ctx.nowIso();
    for (const table of PULLED_TABLES) {
      const meta = await db.syncMeta.get(table);
      if (meta) await db.syncMeta.put({ ...meta, lastPushedAt: pushedAt });
    }
    for (const table of changed) this.ctx.notifyLocalDataChanged(table, shopId);
  }

  /** Drops pushed items — keeping what was folded into them meanwhile — and marks their records synced. */
  private async finishItems(items: readonly PushedItem[], sent: ReadonlyMap<string, StoredRecord> = new Map()): Promise<void> {
    if (!items.length) return;
    const { db } = this.ctx;
    const stores = [...new Set(items.map((item) => item.table))].map((name) => this.ctx.store(name));
    await db.transaction('rw', [db.syncQueue, ...stores], async () => {
      const currents = await db.syncQueue.bulkGet(items.map((item) => item.id));
      const settled: SyncQueueItem[] = [];
      for (const [i, item] of items.entries()) {
        const current = currents[i];
        const sentPayload = item.sent ?? item.payload;
        if (current && (current.createdAt !== item.createdAt || !sameDeltas(sentPayload, item.payload))) {
          // A newer change was folded into this item while it was being sent, or an
          // earlier unanswered delta went out alone. The delta just applied must not
          // be applied again: only the rest stays queued, under no operation id yet.
          const rest = withoutAppliedDeltas(current.payload, sentPayload);
          if (rest) {
            const { op: _applied, ...next } = current;
            await db.syncQueue.put({ ...next, payload: rest });
          } else {
            await db.syncQueue.delete(item.id);
          }
          continue;
        }
        settled.push(item);
      }
      await db.syncQueue.bulkDelete(settled.map((item) => item.id));
      for (const item of settled) {
        if (item.operation === 'delete' || item.table === 'inventoryPosServices') continue;
        const others = await db.syncQueue.where('recordId').equals(item.recordId).filter((i) => i.table === item.table).count();
        if (others > 0) continue;
        const store = this.ctx.store(item.table);
        const record = await store.get(item.recordId);
        // A sale changed locally after it was read for sending stays pending for the next round.
        const sentSale = item.table === 'transactions' ? sent.get(item.recordId) : undefined;
        if (sentSale && record && record._modifiedAt !== sentSale._modifiedAt) continue;
        if (record) await store.put({ ...record, _syncStatus: 'synced', _localOnly: false });
      }
    });
  }

  private async failItem(item: SyncQueueItem, error: string): Promise<void> {
    const { logger } = this.ctx;
    logger.warn(`[Sync] Push failed for ${item.table}/${item.operation}:`, error);
    const attempts = item.attempts + 1;
    await this.ctx.db.syncQueue.update(item.id, { attempts, error });
    if (attempts >= GIVE_UP_REPORT_ATTEMPTS && !NEVER_GIVEN_UP.has(item.table)) {
      logger.error(`[Sync] Giving up on ${item.table}/${item.recordId} after ${GIVE_UP_REPORT_ATTEMPTS} attempts`);
    }
  }

  private pushItem(item: SyncQueueItem, shopId: string, sales: ReadonlyMap<string, StoredRecord>): Promise<ItemOutcome> {
    if (item.table === 'repairs') return this.repairs.inTurn(item.recordId, () => this.pushItemNow(item, shopId, sales));
    return this.pushItemNow(item, shopId, sales);
  }

  private async pushItemNow(item: SyncQueueItem, shopId: string, sales: ReadonlyMap<string, StoredRecord>): Promise<ItemOutcome> {
    const { db, remote } = this.ctx;
    const table = backendTableOf(item.table);
    const id = item.recordId;
    let payload: Record<string, unknown> = item.payload;
    let repair: StoredRecord | undefined;

    if (item.table === 'repairs') {
      if (this.repairs.isRepairTombstoned(id) && item.operation !== 'delete') {
        const { error } = await remote.remove(table, [eq('id', id)]);
        if (error) return { ok: false, error: error.message };
        await db.repairs.delete(id);
        return { ok: true };
      }
      repair = await db.repairs.get(id);
      if (repair) payload = this.repairs.repairPayload(repair);
    }
    if (item.table === 'transactions') payload = withoutBookkeeping(sales.get(id) ?? payload);
    payload = Object.fromEntries(Object.entries(payload).filter(([key]) => !BOOKKEEPING.includes(key)));

    if (item.table === 'inventoryPosServices') return this.pushLinkRows(item, payload);

    if (item.table === 'inventory' && typeof payload.stock_delta === 'number') return this.pushStockDelta(item, payload, shopId);

    if (item.table === 'stockBatches' && typeof payload.qty_delta === 'number') {
      const op = await this.deltaOperation(item, 'qty_delta');
      if (!op) return { ok: true };
      const { data, error } = await remote.rpc('adjust_batch_remaining', { p_id: id, p_delta: op.delta, p_op_id: op.id });
      if (error) return { ok: false, error: error.message };
      if (typeof data !== 'number') return { ok: false, error: `adjust_batch_remaining matched no row for ${id}` };
      const batch = await db.stockBatches.get(id);
      if (batch) await db.stockBatches.put({ ...batch, qty_remaining: data });
      return { ok: true, sent: { ...item.payload, qty_delta: op.delta } };
    }

    switch (item.operation) {
      case 'insert': {
        // Only repairs keep the row read back; other tables save the server the work.
        const result = await insertIdempotent(remote, table, { ...payload, id: payload.id ?? id }, item.table === 'transactions', item.table === 'repairs');
        if (!result.ok) return result;
        if (item.table === 'repairs' && result.row) await this.repairs.adoptServerRow(repair, result.row);
        return { ok: true };
      }
      case 'update':
        return this.pushUpdate(item, table, payload, shopId);
      case 'delete': {
        const { error } = await remote.remove(table, [eq('id', id)]);
        return error ? { ok: false, error: error.message } : { ok: true };
      }
    }
  }

  private async pushLinkRows(item: SyncQueueItem, payload: Record<string, unknown>): Promise<ItemOutcome> {
    const table = 'inventory_pos_services';
    if (item.operation === 'delete') {
      const filters: Filter[] =
        typeof payload.inventory_id === 'string' && typeof payload.pos_service_id === 'string'
          ? [eq('inventory_id', payload.inventory_id), eq('pos_service_id', payload.pos_service_id)]
          : [eq('id', item.recordId)];
      const { error } = await this.ctx.remote.remove(table, filters);
      return error ? { ok: false, error: error.message } : { ok: true };
    }
    const rows = Array.isArray(payload.rows) ? (payload.rows as Row[]) : [payload];
    const { error } = await this.ctx.remote.upsert(table, rows.map(withoutBookkeeping), 'inventory_id,pos_service_id');
    return error ? { ok: false, error: error.message } : { ok: true };
  }

  private async pushStockDelta(item: SyncQueueItem, payload: Record<string, unknown>, shopId: string): Promise<ItemOutcome> {
    const { db, remote } = this.ctx;
    const id = item.recordId;
    const itemShop = typeof payload.shop_id === 'string' ? payload.shop_id : shopId || '';
    const op = await this.deltaOperation(item, 'stock_delta');
    if (!op) return { ok: true };
    const { data, error } = await remote.rpc('adjust_inventory_stock', { p_id: id, p_shop_id: itemShop, p_delta: op.delta, p_op_id: op.id });
    if (error) return { ok: false, error: error.message };
    if (typeof data !== 'number') return { ok: false, error: `adjust_inventory_stock matched no row for ${id}` };
    // The absolute count is never sent with a delta: the server's count plus the delta wins.
    const { stock_delta: _d, stock_level: _l, shop_id: _s, ...rest } = payload;
    delete rest.id;
    if (Object.keys(rest).length) {
      const filters = itemShop ? [eq('id', id), eq('shop_id', itemShop)] : [eq('id', id)];
      const result = await writeStrippingMissingColumns(rest, (p) => remote.update('inventory', p, filters));
      if (!result.ok) return { ok: false, error: result.error.message };
    }
    const record = await db.inventory.get(id);
    if (record) await db.inventory.put({ ...record, stock_level: data });
    return { ok: true, sent: { ...item.payload, stock_delta: op.delta } };
  }

  /**
   * The operation under which a queued delta goes out: the unanswered one of an
   * earlier push, sent again unchanged so that the server applies it at most
   * once, or a new one for the delta queued now, written to the queue item
   * before it is sent. Read afresh in one transaction, because another tab of
   * the same store may be pushing the same item: both then send one operation.
   * Null when the item is gone (pushed meanwhile) or holds no delta any more.
   */
  private async deltaOperation(item: SyncQueueItem, field: DeltaOperation['field']): Promise<DeltaOperation | null> {
    const { db } = this.ctx;
    return db.transaction('rw', db.syncQueue, async () => {
      const current = await db.syncQueue.get(item.id);
      if (!current) return null;
      if (current.op && current.op.field === field) return current.op;
      const delta = current.payload[field];
      if (typeof delta !== 'number') return null;
      const op: DeltaOperation = { id: this.ctx.makeId(), field, delta };
      await db.syncQueue.put({ ...current, op });
      return op;
    });
  }

  private async pushUpdate(item: SyncQueueItem, table: string, payload: Record<string, unknown>, shopId: string): Promise<ItemOutcome> {
    const { remote, logger } = this.ctx;
    const id = item.recordId;
    const cursor = CURSOR_COLUMN[item.table as SyncedStore];
    if (cursor === 'updated_at' && !carriesQuantity(payload)) {
      const { data } = await remote.select(table, { filters: [eq('id', id)], limit: 1 });
      const server = data?.[0];
      if (server && isServerNewer(server.updated_at, payload, item.createdAt)) {
        logger.log(`[Sync] Skipping update ${item.table}/${id} — server has newer data`);
        // The local change is discarded: the record shows the server's version again.
        await this.ctx.storeSynced(item.table, server);
        return { ok: true, notify: false };
      }
    }
    const { id: _id, ...patch } = payload;
    const recordShop = typeof payload.shop_id === 'string' ? payload.shop_id : shopId;
    const strict = item.table === 'repairs' || (item.table === 'inventory' && 'stock_level' in payload);
    const filters = strict && recordShop ? [eq('id', id), eq('shop_id', recordShop)] : [eq('id', id)];
    if (!Object.keys(patch).length) return { ok: true };
    const result = await writeStrippingMissingColumns(patch, (p) => remote.update(table, p, filters));
    if (!result.ok) return { ok: false, error: result.error.message };
    if (strict && !result.emptied && !(result.data && result.data.length)) return { ok: false, error: `Update ${item.table}/${id} matched no row` };
    return { ok: true };
  }

  /** Pushes until the queue, the pending repairs and the pending sales are all empty. */
  async pushSyncWithRetryNow(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean> {
    const { db } = this.ctx;
    for (let round = 0; round < rounds; round++) {
      const shops = shopId ? [shopId] : await this.queuedShops();
      for (const shop of shops) {
        await this.repairs.reconcileRepairs(shop);
        await this.queue.requeuePendingTransactions(shop);
        await this.pushSyncQueue(shop);
      }
      const queued = await db.syncQueue.count();
      const repairs = await db.repairs.where('_syncStatus').equals('pending').filter((r) => !shopId || r.shop_id === shopId).count();
      const sales = await db.transactions.where('_syncStatus').equals('pending').filter((r) => !shopId || r.shop_id === shopId).count();
      if (queued === 0 && repairs === 0 && sales === 0) return true;
      if (round < rounds - 1) await new Promise((resolve) => setTimeout(resolve, delayMs));
    }
    return false;
  }

  /** The serialised twin of `pushSyncWithRetryNow`. */
  pushSyncWithRetry(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean | undefined> {
    return this.ctx.runSerial(`push-retry:${shopId ?? 'all'}`, () => this.pushSyncWithRetryNow(rounds, delayMs, shopId));
  }

  private async queuedShops(): Promise<string[]> {
    const shops = new Set<string>();
    const active = this.ctx.local.getItem('tillora-pos-shop-id');
    if (active) shops.add(active);
    for (const sale of await this.ctx.db.transactions.where('_syncStatus').equals('pending').toArray()) if (sale.shop_id) shops.add(sale.shop_id);
    return shops.size ? [...shops] : [''];
  }
}
