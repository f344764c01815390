/**
 * The synchroniser: every local write is queued and pushed to the backend; the
 * backend's changes are pulled into the local store. Sales get extra care: a
 * pending sale is re-queued on every push, sales missing on the server are
 * found and re-sent, and a till in the middle of a sale is never disturbed.
 *
 * Failures never raise to a page: they are logged and left for the next round.
 */
import type { Table } from 'dexie';
import { newId as randomId } from '../logic/ids';
import {
  isDuplicateKey,
  isForeignKeyError,
  RECORD_WRITE_MAX_RETRIES,
  writeStrippingMissingColumns,
  type BackendError,
} from '../logic/missing-column';
import { withNetworkTimeout, STOCK_ID_PAGE_TIMEOUT_MS, BARCODE_LOOKUP_TIMEOUT_MS } from '../logic/network-timeout';
import {
  addTombstone,
  backendTableOf,
  carriesQuantity,
  chunk,
  coalescePayload,
  CURSOR_COLUMN,
  hasSupplierOrder,
  isFullSeedDue,
  isRecoveryDue,
  isServerNewer,
  largestTime,
  mergeDecision,
  overlayPaymentDetails,
  prunableIds,
  PULLED_TABLES,
  pullDecision,
  recentSalesRange,
  recoveryDecision,
  repairServerCopyWins,
  SEED_TABLES,
  sinceLocalDay,
  timeOf,
  withoutBookkeeping,
  type ServerSaleKey,
  type SyncedStore,
  type SyncOperation,
} from '../logic/sync-rules';
import { CLEARED_ON_USER_CHANGE, type LocalDb, type PendingPhoto, type QueuedEmail, type StoredRecord, type SyncQueueItem, type DeltaOperation } from './local-db';
import { eq, type Filter, type Row, type SyncRemote } from './sync-remote';

/** A key-value store with the shape of Web Storage. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SyncLogger {
  log: (...args: unknown[]) => void;
  warn: (...args: unknown[]) => void;
  error: (...args: unknown[]) => void;
}

/** A date range of sales, ISO times, both ends inclusive. */
export interface DateRange {
  from: string;
  to: string;
}

/** The hooks that later features fill in; each has a safe default. */
export interface SyncHooks {
  /** The repair record as the backend takes it (the repairs feature owns the column filter). */
  repairPayload?: (record: StoredRecord) => Record<string, unknown>;
  /** Reconciles supplier orders after the till-order refresh (the stock feature's work). */
  reconcileSupplierOrders?: (shopId: string) => Promise<void>;
}

/** The result of sending one queued e-mail through the send-email route. */
export type EmailSendResult = { ok: true } | { ok: false; error: string };

export interface SyncDeps {
  db: LocalDb;
  remote: SyncRemote;
  local: KeyValueStore;
  session: KeyValueStore;
  isOnline: () => boolean;
  now?: () => Date;
  newId?: () => string;
  /** Raises a window event. */
  emit?: (name: string, detail: unknown) => void;
  logger?: SyncLogger;
  sendEmail?: (email: QueuedEmail) => Promise<EmailSendResult>;
  hooks?: SyncHooks;
}

const BOOKKEEPING = ['_syncStatus', '_localOnly', '_modifiedAt'];
/** Failed pushes after which an item of a table other than sales, repairs and customers is reported at error level. */
const GIVE_UP_REPORT_ATTEMPTS = 3;
const NEVER_GIVEN_UP = new Set(['transactions', 'repairs', 'customers']);
/** Page sizes and caps of the reads. */
const PULL_PAGE_SIZE = 500;
const PULL_MAX_PAGES_LARGE = 50;
const PULL_MAX_PAGES = 10;
const SEED_PAGE_SIZE = 1000;
const SEED_MAX_PAGES = 50;
const SEED_SINGLE_LIMIT = 2000;
const REPAIR_PAGE_SIZE = 1000;
const REPAIR_MAX_PAGES = 25;
const REPAIR_INCREMENTAL_LIMIT = 1000;
const REPAIR_CATCH_UP_LIMIT = 40;
const REPAIR_CATCH_UP_MS = 8 * 60 * 60 * 1000;
const RECOVERY_PAGE_SIZE = 1000;
const RECOVERY_MAX_PAGES = 20;
const RECENT_PAGE_SIZE = 500;
const RECENT_MAX_PAGES = 20;
const STOCK_ID_PAGE_SIZE = 1000;
const STOCK_ID_MAX_PAGES = 50;
const STOCK_PRUNE_INTERVAL_MS = 120_000;
const REPAIR_STRAY_CLEAN_INTERVAL_MS = 10 * 60 * 1000;
const EMAIL_MAX_ATTEMPTS = 5;
/** Sent queue items whose bookkeeping is written in one transaction. */
const FINISH_BATCH = 50;
const PHOTO_REPORT_ATTEMPTS = 3;
/** Timers of the live sync. */
export const PERIODIC_SYNC_MS = 120_000;
export const PENDING_FLUSH_MS = 12_000;
export const BACK_ONLINE_DELAY_MS = 3000;
export const SALE_PUSH_DEBOUNCE_MS = 400;
export const LIVE_STOCK_INTERVAL_MS = 30_000;
const TILL_ORDER_DAYS = 119;

/** What recovery compares of the server's sales. */
const RECOVERY_COLUMNS = 'id,receipt_number,created_at,total_amount';
/** The recent-sales pull's columns. */
const RECENT_SALE_COLUMNS =
  'id,shop_id,created_at,type,total_amount,subtotal,tax_amount,tax_rate,discount_amount,promo_code_id,promo_discount_amount,items,receipt_number,repair_id,customer_id,payment_method,payment_gateway_id,payment_attempt_id,payment_details,staff_id,staff_name,notes,original_transaction_id,refund_reason';

const keys = {
  fullSeed: (shopId: string) => `tillora-full-seed-${shopId}`,
  seedSession: (shopId: string) => `tillora-seed-session-${shopId}`,
  txRecover: (shopId: string) => `tillora-tx-recover-${shopId}`,
  tombstones: 'tillora-repair-tombstones',
  deletedSales: (shopId: string) => `tillora-pos-deleted-tx:${shopId}`,
};

/** `sent` is the payload as applied, when a delta went out other than as queued. */
type ItemOutcome = { ok: true; row?: Row | null; notify?: boolean; sent?: Record<string, unknown> } | { ok: false; error: string };

/** A pushed queue item as it was read, with the payload as applied when that differed. */
type PushedItem = SyncQueueItem & { sent?: Record<string, unknown> };

function errorText(error: unknown): string {
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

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

/** The synchroniser of one page: the local store, the backend seam and the page's timers. */
export class SyncEngine {
  readonly db: LocalDb;
  private readonly remote: SyncRemote;
  private readonly local: KeyValueStore;
  private readonly session: KeyValueStore;
  private readonly online: () => boolean;
  private readonly now: () => Date;
  private readonly makeId: () => string;
  private readonly emit: (name: string, detail: unknown) => void;
  private readonly logger: SyncLogger;
  private readonly sendEmail: (email: QueuedEmail) => Promise<EmailSendResult>;
  private readonly hooks: SyncHooks;

  private chain: Promise<unknown> = Promise.resolve();
  private busyCount = 0;
  private salePushTimer: ReturnType<typeof setTimeout> | undefined;
  private tillOrdersTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly lastStockPrune = new Map<string, number>();
  private readonly lastStrayClean = new Map<string, number>();

  constructor(deps: SyncDeps) {
    this.db = deps.db;
    this.remote = deps.remote;
    this.local = deps.local;
    this.session = deps.session;
    this.online = deps.isOnline;
    this.now = deps.now ?? (() => new Date());
    this.makeId = deps.newId ?? (() => randomId());
    this.emit = deps.emit ?? (() => {});
    this.logger = deps.logger ?? console;
    this.sendEmail = deps.sendEmail ?? (async () => ({ ok: false, error: 'API unavailable' }));
    this.hooks = deps.hooks ?? {};
  }

  private nowIso(): string {
    return this.now().toISOString();
  }

  private store(name: string): Table<StoredRecord, string> {
    return this.db.recordStore(name);
  }

  // ------------------------------------------------------------ serial runner and busy counter

  /** Appends a task to the one chain of background work; a failure is logged and the chain goes on. */
  runSerial<T>(label: string, task: () => Promise<T>): Promise<T | undefined> {
    const run = this.chain.then(task).catch((error: unknown) => {
      this.logger.warn(`[Sync] ${label} failed:`, errorText(error));
      return undefined;
    });
    this.chain = run;
    return run;
  }

  /** Waits, then appends the task. */
  runSerialLater<T>(label: string, task: () => Promise<T>, delayMs = 1500): Promise<T | undefined> {
    return new Promise((resolve) => setTimeout(() => resolve(this.runSerial(label, task)), delayMs));
  }

  beginPosSale(): void {
    this.busyCount++;
  }

  endPosSale(): void {
    this.busyCount = Math.max(0, this.busyCount - 1);
  }

  isPosSaleBusy(): boolean {
    return this.busyCount > 0;
  }

  /** Tells the page's views that a table of a shop changed. */
  notifyLocalDataChanged(table: string, shopId: string | null): void {
    this.emit('tillora-db-updated', { table, shopId });
  }

  // ------------------------------------------------------------ local writes and the queue

  /** Adds a change to the queue, or folds it into the queued change of the same record and operation. */
  async enqueueSync(table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>): Promise<void> {
    await this.db.transaction('rw', this.db.syncQueue, async () => {
      await this.enqueueInTransaction(table, operation, recordId, payload);
    });
  }

  private async enqueueInTransaction(table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>): Promise<void> {
    const matches = (await this.db.syncQueue.where('recordId').equals(recordId).toArray())
      .filter((item) => item.table === table && item.operation === operation)
      .sort((a, b) => a.createdAt.localeCompare(b.createdAt));
    const [first, ...rest] = matches;
    if (first) {
      const next: SyncQueueItem = {
        ...first,
        payload: coalescePayload(operation, first.payload, payload),
        createdAt: this.nowIso(),
        attempts: 0,
      };
      delete next.error;
      await this.db.syncQueue.put(next);
      if (rest.length) await this.db.syncQueue.bulkDelete(rest.map((item) => item.id));
      this.logger.log(`[Sync] Updated queued ${operation} on ${table}/${recordId}`);
      return;
    }
    await this.db.syncQueue.add({ id: this.makeId(), table, operation, payload, recordId, createdAt: this.nowIso(), attempts: 0 });
    this.logger.log(`[Sync] Queued ${operation} on ${table}/${recordId}`);
  }

  /**
   * Writes a record locally as pending and queues its change, in one
   * transaction; the change notice follows the commit. Deletes remove the
   * local record and queue the delete.
   */
  async saveLocal(table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>): Promise<void> {
    const store = this.store(table);
    const existing = await store.get(record.id);
    await this.db.transaction('rw', store, this.db.syncQueue, async () => {
      if (operation === 'delete') {
        await store.delete(record.id);
      } else {
        await store.put({
          ...(existing ?? {}),
          ...record,
          _syncStatus: 'pending',
          _localOnly: operation === 'insert' ? true : (existing?._localOnly ?? false),
          _modifiedAt: this.nowIso(),
        });
      }
      await this.enqueueInTransaction(table, operation, record.id, payload ?? withoutBookkeeping(record));
    });
    this.notifyLocalDataChanged(table, (record.shop_id as string | undefined) ?? (existing?.shop_id as string | undefined) ?? null);
  }

  // ------------------------------------------------------------ push

  /** Queues every pending sale of the shop (or of every shop) that has no queue item. */
  async requeuePendingTransactions(shopId?: string): Promise<number> {
    const pending = await this.db.transactions.where('_syncStatus').equals('pending').toArray();
    if (!pending.length) return 0;
    const queuedSales = new Set((await this.db.syncQueue.where('table').equals('transactions').toArray()).map((item) => item.recordId));
    let queued = 0;
    for (const sale of pending) {
      if (shopId && sale.shop_id !== shopId) continue;
      if (queuedSales.has(sale.id)) continue;
      await this.enqueueSync('transactions', sale._localOnly ? 'insert' : 'update', sale.id, withoutBookkeeping(sale));
      queued++;
    }
    return queued;
  }

  private repairPayload(record: StoredRecord): Record<string, unknown> {
    return this.hooks.repairPayload ? this.hooks.repairPayload(record) : withoutBookkeeping(record);
  }

  /** Repairs before the queue: queued payloads follow the local record, the server's copy wins where it has it. */
  async reconcileRepairs(shopId: string): Promise<void> {
    const nowMs = this.now().getTime();
    if (nowMs - (this.lastStrayClean.get(shopId) ?? 0) >= REPAIR_STRAY_CLEAN_INTERVAL_MS) {
      this.lastStrayClean.set(shopId, nowMs);
      await this.db.repairs
        .where('shop_id')
        .equals(shopId)
        .modify((record) => {
          delete record.repair_contacts;
          delete record.repair_contact;
        });
    }
    const queued = await this.db.syncQueue.where('table').equals('repairs').toArray();
    for (const item of queued) {
      const record = await this.db.repairs.get(item.recordId);
      if (record && item.operation !== 'delete') await this.db.syncQueue.update(item.id, { payload: this.repairPayload(record) });
    }
    const pending = (await this.db.repairs.where('_syncStatus').equals('pending').toArray()).filter((r) => r.shop_id === shopId);
    if (!pending.length) return;
    const onServer = new Map<string, Row>();
    for (const ids of chunk(pending.map((r) => r.id))) {
      const { data, error } = await this.remote.select('repairs', { filters: [{ column: 'id', op: 'in', value: ids }] });
      if (error) return;
      for (const row of data ?? []) onServer.set(String(row.id), row);
    }
    for (const record of pending) {
      const server = onServer.get(record.id);
      if (server && repairServerCopyWins(record, server)) {
        await this.storeSynced('repairs', server);
        await this.dropQueueItems('repairs', record.id);
        continue;
      }
      const items = await this.db.syncQueue.where('recordId').equals(record.id).filter((i) => i.table === 'repairs').count();
      if (!items) await this.enqueueSync('repairs', record._localOnly ? 'insert' : 'update', record.id, this.repairPayload(record));
    }
  }

  private async storeSynced(table: string, row: Row): Promise<void> {
    await this.store(table).put({ ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.nowIso() });
  }

  private async dropQueueItems(table: string, recordId: string): Promise<void> {
    const ids = await this.db.syncQueue.where('recordId').equals(recordId).filter((item) => item.table === table).primaryKeys();
    await this.db.syncQueue.bulkDelete(ids);
  }

  /** One push of the whole queue for the shop. */
  async pushSyncQueue(shopId: string): Promise<void> {
    if (!this.online()) return;
    await this.reconcileRepairs(shopId);
    await this.requeuePendingTransactions(shopId);
    const items = await this.db.syncQueue.orderBy('createdAt').toArray();
    if (!items.length) return;
    this.logger.log(`[Sync] Pushing ${items.length} queued items...`);
    const changed = new Set<string>();
    // Sales are sent as their current local record: read them all at once. A sale
    // edited after this read is re-queued by the edit, and the finish step sees it.
    const saleIds = items.filter((item) => item.table === 'transactions').map((item) => item.recordId);
    const sales = new Map((await this.db.transactions.bulkGet(saleIds)).filter((r): r is StoredRecord => !!r).map((r) => [r.id, r]));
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
    const pushedAt = this.nowIso();
    for (const table of PULLED_TABLES) {
      const meta = await this.db.syncMeta.get(table);
      if (meta) await this.db.syncMeta.put({ ...meta, lastPushedAt: pushedAt });
    }
    for (const table of changed) this.notifyLocalDataChanged(table, shopId);
  }

  /** Drops pushed items — keeping what was folded into them meanwhile — and marks their records synced. */
  private async finishItems(items: readonly PushedItem[], sent: ReadonlyMap<string, StoredRecord> = new Map()): Promise<void> {
    if (!items.length) return;
    const stores = [...new Set(items.map((item) => item.table))].map((name) => this.store(name));
    await this.db.transaction('rw', [this.db.syncQueue, ...stores], async () => {
      const currents = await this.db.syncQueue.bulkGet(items.map((item) => item.id));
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
            await this.db.syncQueue.put({ ...next, payload: rest });
          } else {
            await this.db.syncQueue.delete(item.id);
          }
          continue;
        }
        settled.push(item);
      }
      await this.db.syncQueue.bulkDelete(settled.map((item) => item.id));
      for (const item of settled) {
        if (item.operation === 'delete' || item.table === 'inventoryPosServices') continue;
        const others = await this.db.syncQueue.where('recordId').equals(item.recordId).filter((i) => i.table === item.table).count();
        if (others > 0) continue;
        const store = this.store(item.table);
        const record = await store.get(item.recordId);
        // A sale changed locally after it was read for sending stays pending for the next round.
        const sentSale = item.table === 'transactions' ? sent.get(item.recordId) : undefined;
        if (sentSale && record && record._modifiedAt !== sentSale._modifiedAt) continue;
        if (record) await store.put({ ...record, _syncStatus: 'synced', _localOnly: false });
      }
    });
  }

  private async failItem(item: SyncQueueItem, error: string): Promise<void> {
    this.logger.warn(`[Sync] Push failed for ${item.table}/${item.operation}:`, error);
    const attempts = item.attempts + 1;
    await this.db.syncQueue.update(item.id, { attempts, error });
    if (attempts >= GIVE_UP_REPORT_ATTEMPTS && !NEVER_GIVEN_UP.has(item.table)) {
      this.logger.error(`[Sync] Giving up on ${item.table}/${item.recordId} after ${GIVE_UP_REPORT_ATTEMPTS} attempts`);
    }
  }

  private tombstones(): string[] {
    try {
      const list = JSON.parse(this.local.getItem(keys.tombstones) ?? '[]') as unknown;
      return Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : [];
    } catch {
      return [];
    }
  }

  /** Remembers a repair deleted on this device so that pulls never bring it back. */
  addRepairTombstone(id: string): void {
    this.local.setItem(keys.tombstones, JSON.stringify(addTombstone(this.tombstones(), id)));
  }

  isRepairTombstoned(id: string): boolean {
    return this.tombstones().includes(id);
  }

  private async pushItem(item: SyncQueueItem, shopId: string, sales: ReadonlyMap<string, StoredRecord>): Promise<ItemOutcome> {
    const table = backendTableOf(item.table);
    const id = item.recordId;
    let payload: Record<string, unknown> = item.payload;

    if (item.table === 'repairs') {
      if (this.isRepairTombstoned(id) && item.operation !== 'delete') {
        const { error } = await this.remote.remove(table, [eq('id', id)]);
        if (error) return { ok: false, error: error.message };
        await this.db.repairs.delete(id);
        return { ok: true };
      }
      const record = await this.db.repairs.get(id);
      if (record) payload = this.repairPayload(record);
    }
    if (item.table === 'transactions') payload = withoutBookkeeping(sales.get(id) ?? payload);
    payload = Object.fromEntries(Object.entries(payload).filter(([key]) => !BOOKKEEPING.includes(key)));

    if (item.table === 'inventoryPosServices') return this.pushLinkRows(item, payload);

    if (item.table === 'inventory' && typeof payload.stock_delta === 'number') return this.pushStockDelta(item, payload, shopId);

    if (item.table === 'stockBatches' && typeof payload.qty_delta === 'number') {
      const op = await this.deltaOperation(item, 'qty_delta');
      if (!op) return { ok: true };
      const { data, error } = await this.remote.rpc('adjust_batch_remaining', { p_id: id, p_delta: op.delta, p_op_id: op.id });
      if (error) return { ok: false, error: error.message };
      if (typeof data !== 'number') return { ok: false, error: `adjust_batch_remaining matched no row for ${id}` };
      const batch = await this.db.stockBatches.get(id);
      if (batch) await this.db.stockBatches.put({ ...batch, qty_remaining: data });
      return { ok: true, sent: { ...item.payload, qty_delta: op.delta } };
    }

    switch (item.operation) {
      case 'insert': {
        // Only repairs keep the row read back; other tables save the server the work.
        const result = await this.insertIdempotent(table, { ...payload, id: payload.id ?? id }, item.table === 'transactions', item.table === 'repairs');
        if (!result.ok) return result;
        if (item.table === 'repairs' && result.row) await this.storeSynced('repairs', result.row);
        return { ok: true };
      }
      case 'update':
        return this.pushUpdate(item, table, payload, shopId);
      case 'delete': {
        const { error } = await this.remote.remove(table, [eq('id', id)]);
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
      const { error } = await this.remote.remove(table, filters);
      return error ? { ok: false, error: error.message } : { ok: true };
    }
    const rows = Array.isArray(payload.rows) ? (payload.rows as Row[]) : [payload];
    const { error } = await this.remote.upsert(table, rows.map(withoutBookkeeping), 'inventory_id,pos_service_id');
    return error ? { ok: false, error: error.message } : { ok: true };
  }

  private async pushStockDelta(item: SyncQueueItem, payload: Record<string, unknown>, shopId: string): Promise<ItemOutcome> {
    const id = item.recordId;
    const itemShop = typeof payload.shop_id === 'string' ? payload.shop_id : shopId || '';
    const op = await this.deltaOperation(item, 'stock_delta');
    if (!op) return { ok: true };
    const { data, error } = await this.remote.rpc('adjust_inventory_stock', { p_id: id, p_shop_id: itemShop, p_delta: op.delta, p_op_id: op.id });
    if (error) return { ok: false, error: error.message };
    if (typeof data !== 'number') return { ok: false, error: `adjust_inventory_stock matched no row for ${id}` };
    // The absolute count is never sent with a delta: the server's count plus the delta wins.
    const { stock_delta: _d, stock_level: _l, shop_id: _s, ...rest } = payload;
    delete rest.id;
    if (Object.keys(rest).length) {
      const filters = itemShop ? [eq('id', id), eq('shop_id', itemShop)] : [eq('id', id)];
      const result = await writeStrippingMissingColumns(rest, (p) => this.remote.update('inventory', p, filters));
      if (!result.ok) return { ok: false, error: result.error.message };
    }
    const record = await this.db.inventory.get(id);
    if (record) await this.db.inventory.put({ ...record, stock_level: data });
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
    return this.db.transaction('rw', this.db.syncQueue, async () => {
      const current = await this.db.syncQueue.get(item.id);
      if (!current) return null;
      if (current.op && current.op.field === field) return current.op;
      const delta = current.payload[field];
      if (typeof delta !== 'number') return null;
      const op: DeltaOperation = { id: this.makeId(), field, delta };
      await this.db.syncQueue.put({ ...current, op });
      return op;
    });
  }

  private async pushUpdate(item: SyncQueueItem, table: string, payload: Record<string, unknown>, shopId: string): Promise<ItemOutcome> {
    const id = item.recordId;
    const cursor = CURSOR_COLUMN[item.table as SyncedStore];
    if (cursor === 'updated_at' && !carriesQuantity(payload)) {
      const { data } = await this.remote.select(table, { filters: [eq('id', id)], limit: 1 });
      const server = data?.[0];
      if (server && isServerNewer(server.updated_at, payload, item.createdAt)) {
        this.logger.log(`[Sync] Skipping update ${item.table}/${id} — server has newer data`);
        // The local change is discarded: the record shows the server's version again.
        await this.storeSynced(item.table, server);
        return { ok: true, notify: false };
      }
    }
    const { id: _id, ...patch } = payload;
    const recordShop = typeof payload.shop_id === 'string' ? payload.shop_id : shopId;
    const strict = item.table === 'repairs' || (item.table === 'inventory' && 'stock_level' in payload);
    const filters = strict && recordShop ? [eq('id', id), eq('shop_id', recordShop)] : [eq('id', id)];
    if (!Object.keys(patch).length) return { ok: true };
    const result = await writeStrippingMissingColumns(patch, (p) => this.remote.update(table, p, filters));
    if (!result.ok) return { ok: false, error: result.error.message };
    if (strict && !result.emptied && !(result.data && result.data.length)) return { ok: false, error: `Update ${item.table}/${id} matched no row` };
    return { ok: true };
  }

  /**
   * Inserts a row so that sending it twice is harmless: a duplicate id turns
   * into an update of that row; for sales a missing referenced repair or staff
   * row is dropped from the sale rather than losing the sale.
   */
  async insertIdempotent(table: string, row: Record<string, unknown>, foreignKeyRetry: boolean, returning = true): Promise<{ ok: true; row: Row | null } | { ok: false; error: string }> {
    const attempt = async (payload: Record<string, unknown>): Promise<{ ok: true; row: Row | null } | { ok: false; error: BackendError }> => {
      const inserted = await writeStrippingMissingColumns(payload, (p) => this.remote.insert(table, p, { returning }), RECORD_WRITE_MAX_RETRIES);
      if (inserted.ok) return { ok: true, row: inserted.data };
      if (!isDuplicateKey(inserted.error)) return { ok: false, error: inserted.error };
      const remaining = Object.fromEntries(Object.entries(payload).filter(([key]) => !inserted.stripped.includes(key) && key !== 'id'));
      const updated = await writeStrippingMissingColumns(remaining, (p) => this.remote.update(table, p, [eq('id', payload.id)]));
      if (!updated.ok) return { ok: false, error: updated.error };
      return { ok: true, row: updated.data?.[0] ?? null };
    };
    const first = await attempt(row);
    if (first.ok) return first;
    if (foreignKeyRetry && isForeignKeyError(first.error)) {
      const retried = await attempt({ ...row, repair_id: null, staff_id: row.staff_id ?? null });
      if (retried.ok) return retried;
      return { ok: false, error: retried.error.message };
    }
    return { ok: false, error: first.error.message };
  }

  /** Sends every pending sale of the shop now, outside the queue order. */
  async forcePushPendingTransactions(shopId: string): Promise<{ synced: number; errors: string[] }> {
    if (!this.online() || !shopId) return { synced: 0, errors: [] };
    await this.requeuePendingTransactions(shopId);
    const pending = (await this.db.transactions.where('_syncStatus').equals('pending').toArray()).filter((sale) => sale.shop_id === shopId);
    let synced = 0;
    const errors = new Set<string>();
    for (const sale of pending) {
      const result = await this.insertIdempotent('transactions', withoutBookkeeping(sale), true);
      if (!result.ok) {
        errors.add(`${(sale.receipt_number as string | undefined) || sale.id}: ${result.error}`);
        continue;
      }
      await this.db.transaction('rw', this.db.transactions, this.db.syncQueue, async () => {
        const current = await this.db.transactions.get(sale.id);
        // A sale edited while it was being sent stays pending for the next round.
        if (current && current._modifiedAt !== sale._modifiedAt) return;
        await this.db.transactions.put({ ...((result.row as StoredRecord | null) ?? sale), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.nowIso() });
        await this.dropQueueItems('transactions', sale.id);
      });
      synced++;
    }
    return { synced, errors: [...errors] };
  }

  /** Pushes until the queue, the pending repairs and the pending sales are all empty. */
  async pushSyncWithRetryNow(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean> {
    for (let round = 0; round < rounds; round++) {
      const shops = shopId ? [shopId] : await this.queuedShops();
      for (const shop of shops) {
        await this.reconcileRepairs(shop);
        await this.requeuePendingTransactions(shop);
        await this.pushSyncQueue(shop);
      }
      const queued = await this.db.syncQueue.count();
      const repairs = await this.db.repairs.where('_syncStatus').equals('pending').filter((r) => !shopId || r.shop_id === shopId).count();
      const sales = await this.db.transactions.where('_syncStatus').equals('pending').filter((r) => !shopId || r.shop_id === shopId).count();
      if (queued === 0 && repairs === 0 && sales === 0) return true;
      if (round < rounds - 1) await new Promise((resolve) => setTimeout(resolve, delayMs));
    }
    return false;
  }

  /** The serialised twin of `pushSyncWithRetryNow`. */
  pushSyncWithRetry(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean | undefined> {
    return this.runSerial(`push-retry:${shopId ?? 'all'}`, () => this.pushSyncWithRetryNow(rounds, delayMs, shopId));
  }

  private async queuedShops(): Promise<string[]> {
    const shops = new Set<string>();
    const active = this.local.getItem('tillora-pos-shop-id');
    if (active) shops.add(active);
    for (const sale of await this.db.transactions.where('_syncStatus').equals('pending').toArray()) if (sale.shop_id) shops.add(sale.shop_id);
    return shops.size ? [...shops] : [''];
  }

  // ------------------------------------------------------------ pull

  /** Pulls one table or every pulled table of the shop, forward from its cursor. */
  async pullTables(shopId: string, table?: SyncedStore, options: { pageLimit?: number; incrementalOnly?: boolean } = {}): Promise<void> {
    if (!this.online() || !shopId) return;
    for (const name of table ? [table] : PULLED_TABLES) {
      try {
        await this.pullTable(shopId, name, options.pageLimit ?? PULL_PAGE_SIZE, options.incrementalOnly ?? false);
      } catch (error) {
        this.logger.warn(`[Sync] Pull exception for ${name}:`, errorText(error));
      }
    }
  }

  private async pullTable(shopId: string, name: SyncedStore, pageLimit: number, incrementalOnly: boolean): Promise<void> {
    const meta = await this.db.syncMeta.get(name);
    const cursorColumn = CURSOR_COLUMN[name] ?? null;
    if (incrementalOnly && meta?.lastPulledAt && !cursorColumn) return;
    const pageColumn = cursorColumn ?? 'created_at';
    const maxPages = name === 'transactions' || name === 'customers' ? PULL_MAX_PAGES_LARGE : PULL_MAX_PAGES;
    const backend = backendTableOf(name);
    let cursor: string | null = cursorColumn ? (meta?.lastPulledAt ?? null) : null;
    // Many rows written in one statement share one time. After a full page the
    // next one starts at that time again ("gte") and skips the rows already
    // taken; a full page of nothing new is walked by id within that time.
    let seenAtCursor = new Set<string>();
    let nextOp: 'gt' | 'gte' = 'gt';
    let tieWalkFrom: string | null = null;
    let fetched = 0;
    let updated = 0;
    let skipped = 0;
    let pages = 0;
    let largest: string | null = null;
    while (pages < maxPages) {
      const filters: Filter[] = [eq('shop_id', shopId)];
      let order = [{ column: pageColumn, ascending: true }, { column: 'id', ascending: true }];
      if (tieWalkFrom !== null && cursor !== null) {
        filters.push(eq(pageColumn, cursor), { column: 'id', op: 'gt', value: tieWalkFrom });
        order = [{ column: 'id', ascending: true }];
      } else if (cursor !== null) {
        filters.push({ column: pageColumn, op: nextOp, value: cursor });
      }
      const { data, error } = await this.remote.select(backend, { filters, order, limit: pageLimit });
      if (error) {
        this.logger.warn(`[Sync] Pull failed for ${name}:`, error.message);
        break;
      }
      const rows = data ?? [];
      pages++;
      const cursorTime = cursor === null ? NaN : timeOf(cursor);
      const fresh = rows.filter((row) => !(timeOf(row[pageColumn]) === cursorTime && seenAtCursor.has(String(row.id))));
      fetched += fresh.length;
      const result = await this.storePulledRows(name, fresh);
      updated += result.updated;
      skipped += result.skipped;
      const pageLargest = largestTime(rows, pageColumn);
      if (pageLargest !== null) {
        if (timeOf(pageLargest) !== cursorTime) seenAtCursor = new Set();
        for (const row of rows) if (timeOf(row[pageColumn]) === timeOf(pageLargest)) seenAtCursor.add(String(row.id));
        if (largest === null || timeOf(pageLargest) > timeOf(largest)) largest = pageLargest;
        cursor = pageLargest;
      }
      if (tieWalkFrom !== null) {
        if (rows.length < pageLimit) {
          // The whole group at this time is taken: go on strictly after it.
          tieWalkFrom = null;
          nextOp = 'gt';
        } else {
          tieWalkFrom = String(rows[rows.length - 1]!.id);
        }
        continue;
      }
      if (rows.length < pageLimit) break;
      nextOp = 'gte';
      if (!fresh.length) tieWalkFrom = [...seenAtCursor].sort().at(-1) ?? '';
    }
    if (largest !== null) {
      await this.db.syncMeta.put({ table: name, lastPulledAt: largest, lastPushedAt: meta?.lastPushedAt ?? null });
    } else if (!meta && !cursorColumn) {
      // Remember that the table has been pulled once, even when it was empty.
      await this.db.syncMeta.put({ table: name, lastPulledAt: this.nowIso(), lastPushedAt: null });
    }
    if (fetched) {
      this.logger.log(`[Sync] Pulled ${fetched} from ${name} across ${pages} page(s) (${updated} updated, ${skipped} skipped)`);
      if (updated) this.notifyLocalDataChanged(name, shopId);
    }
  }

  /** Stores one pulled page by the pending-wins rule, in one transaction. */
  private async storePulledRows(name: string, rows: readonly Row[]): Promise<{ updated: number; skipped: number }> {
    if (!rows.length) return { updated: 0, skipped: 0 };
    const store = this.store(name);
    return this.db.transaction('rw', store, async () => {
      const locals = await store.bulkGet(rows.map((row) => String(row.id)));
      const now = this.nowIso();
      const writes: StoredRecord[] = [];
      rows.forEach((row, i) => {
        const local = locals[i];
        const decision = pullDecision(local, row);
        if (decision === 'skip') return;
        const pending = decision === 'store-pending';
        writes.push({ ...(row as StoredRecord), _syncStatus: pending ? 'pending' : 'synced', _localOnly: pending ? (local?._localOnly ?? false) : false, _modifiedAt: now });
      });
      await store.bulkPut(writes);
      return { updated: writes.length, skipped: rows.length - writes.length };
    });
  }

  /** Writes server rows into a store by the merge rules; returns how many were written. */
  async mergeServerRows(storeName: string, rows: readonly Row[]): Promise<number> {
    const store = this.store(storeName);
    const tombstones = storeName === 'repairs' ? new Set(this.tombstones()) : null;
    let written = 0;
    const candidates = rows.filter((row): row is Row & { id: string } => typeof row.id === 'string' && row.id !== '' && !tombstones?.has(row.id));
    await this.db.transaction('rw', store, async () => {
      const locals = await store.bulkGet(candidates.map((row) => row.id));
      const now = this.nowIso();
      const writes = candidates
        .filter((row, i) => mergeDecision(locals[i], row) === 'take')
        .map((row): StoredRecord => ({ ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: now }));
      await store.bulkPut(writes);
      written = writes.length;
    });
    return written;
  }

  /** Pulls the shop's repairs (their own routine: catch-up queries, tombstones). */
  async syncRepairsFromServer(shopId: string): Promise<number> {
    if (!this.online() || !shopId) return 0;
    const startedAt = this.nowIso();
    let meta = await this.db.syncMeta.get('repairs');
    if (meta?.lastPulledAt && (await this.db.repairs.where('shop_id').equals(shopId).count()) === 0) {
      this.logger.log('[Sync] Local repairs empty — resetting cursor for full pull');
      meta = { ...meta, lastPulledAt: null };
    }
    const byId = new Map<string, Row>();
    let nextCursor: string | null;
    if (meta?.lastPulledAt) {
      const incremental = await this.remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'updated_at', op: 'gt', value: meta.lastPulledAt }],
        order: [{ column: 'updated_at', ascending: true }],
        limit: REPAIR_INCREMENTAL_LIMIT,
      });
      if (incremental.error) {
        this.logger.warn('[Sync] Repairs incremental fetch failed:', incremental.error.message);
        return 0;
      }
      for (const row of incremental.data ?? []) byId.set(String(row.id), row);
      nextCursor = largestTime(incremental.data ?? [], 'updated_at');
      const since = new Date(this.now().getTime() - REPAIR_CATCH_UP_MS).toISOString();
      const created = await this.remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'created_at', op: 'gte', value: since }],
        order: [{ column: 'created_at', ascending: false }],
        limit: REPAIR_CATCH_UP_LIMIT,
      });
      if (created.error) this.logger.warn('[Sync] Repairs recent catch-up failed:', created.error.message);
      for (const row of created.data ?? []) byId.set(String(row.id), row);
      const touched = await this.remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'updated_at', op: 'gte', value: since }],
        order: [{ column: 'updated_at', ascending: false }],
        limit: REPAIR_CATCH_UP_LIMIT,
      });
      if (touched.error) this.logger.warn('[Sync] Repairs recent-updated catch-up failed:', touched.error.message);
      for (const row of touched.data ?? []) byId.set(String(row.id), row);
    } else {
      for (let page = 0; page < REPAIR_MAX_PAGES; page++) {
        const { data, error } = await this.remote.select('repairs', {
          filters: [eq('shop_id', shopId)],
          order: [{ column: 'created_at', ascending: false }, { column: 'id', ascending: true }],
          range: [page * REPAIR_PAGE_SIZE, page * REPAIR_PAGE_SIZE + REPAIR_PAGE_SIZE - 1],
        });
        if (error) {
          this.logger.warn('[Sync] Repair page fetch failed:', error.message);
          break;
        }
        for (const row of data ?? []) byId.set(String(row.id), row);
        if ((data ?? []).length < REPAIR_PAGE_SIZE) break;
      }
      nextCursor = largestTime([...byId.values()], 'updated_at') ?? startedAt;
    }
    const written = await this.mergeServerRows('repairs', [...byId.values()]);
    if (nextCursor) await this.db.syncMeta.put({ table: 'repairs', lastPulledAt: nextCursor, lastPushedAt: meta?.lastPushedAt ?? null });
    if (written) this.notifyLocalDataChanged('repairs', shopId);
    return byId.size;
  }

  // ------------------------------------------------------------ seed

  /** The first full load of a shop: at most once per browser session and per 24 hours unless forced. */
  async seedFromSupabase(shopId: string, options: { force?: boolean } = {}): Promise<void> {
    if (!this.online() || !shopId) return;
    const sessionKey = keys.seedSession(shopId);
    const lastSeed = Number(this.local.getItem(keys.fullSeed(shopId)) ?? NaN);
    if (!options.force && !isFullSeedDue(this.session.getItem(sessionKey) === '1', Number.isFinite(lastSeed) ? lastSeed : null, this.now().getTime())) {
      this.logger.log('[Seed] Skipping full seed — running incremental sync only');
      await this.syncRepairsFromServer(shopId);
      await this.pullTables(shopId, undefined, { incrementalOnly: true });
      this.session.setItem(sessionKey, '1');
      return;
    }
    this.logger.log('[Seed] Running full seed from Supabase…');
    for (const name of SEED_TABLES) {
      try {
        const count = name === 'repairs' ? await this.syncRepairsFromServer(shopId) : await this.seedTable(shopId, name);
        this.notifyLocalDataChanged(name, shopId);
        this.logger.log(`[Seed] ${count} records from ${name}`);
      } catch (error) {
        this.logger.warn(`[Seed] Exception ${name}:`, errorText(error));
      }
    }
    this.local.setItem(keys.fullSeed(shopId), String(this.now().getTime()));
    this.session.setItem(sessionKey, '1');
  }

  private async seedTable(shopId: string, name: SyncedStore): Promise<number> {
    const backend = backendTableOf(name);

    let complete = true;
    if (name === 'transactions' || name === 'customers') {
      // Each page is merged as it arrives: a big shop's sales never sit in memory all at once.
      const seen = new Set<string>();
      let largest: string | null = null;
      for (let page = 0; page < SEED_MAX_PAGES; page++) {
        const { data, error } = await this.remote.select(backend, {
          filters: [eq('shop_id', shopId)],
          order: [{ column: 'created_at', ascending: false }, { column: 'id', ascending: true }],
          range: [page * SEED_PAGE_SIZE, page * SEED_PAGE_SIZE + SEED_PAGE_SIZE - 1],
        });
        if (error) {
          complete = false;
          break;
        }
        const pageRows = data ?? [];
        await this.mergeServerRows(name, pageRows);
        for (const row of pageRows) seen.add(String(row.id));
        const pageLargest = largestTime(pageRows, 'created_at');
        if (pageLargest && (largest === null || timeOf(pageLargest) > timeOf(largest))) largest = pageLargest;
        if (pageRows.length < SEED_PAGE_SIZE) break;
        if (page === SEED_MAX_PAGES - 1) complete = false;
      }
      if (!seen.size) {
        this.logger.log(`[Seed] ${name}: no remote records (keeping local)`);
        return 0;
      }
      if (name === 'transactions') this.logger.log(`[Seed] ${seen.size} transactions cached (prune skipped for sales safety)`);
      else if (!complete) this.logger.log(`[Seed] ${name}: incomplete fetch — skipped prune`);
      else await this.prune(shopId, name, [...seen].map((id) => ({ id })));
      const meta = await this.db.syncMeta.get(name);
      if (largest) await this.db.syncMeta.put({ table: name, lastPulledAt: largest, lastPushedAt: meta?.lastPushedAt ?? null });
      return seen.size;
    }
    const { data, error } = await this.remote.select(backend, {
      filters: [eq('shop_id', shopId)],
      order: [{ column: 'created_at', ascending: false }],
      limit: SEED_SINGLE_LIMIT,
    });
    if (error) {
      this.logger.warn(`[Seed] Failed ${name}:`, error.message);
      return 0;
    }
    const rows = data ?? [];
    if (!rows.length) return 0;
    await this.mergeServerRows(name, rows);
    if (rows.length >= SEED_SINGLE_LIMIT) this.logger.log(`[Seed] ${name}: hit ${SEED_SINGLE_LIMIT}-row limit — skipped prune`);
    else await this.prune(shopId, name, rows);
    return rows.length;
  }

  private async prune(shopId: string, name: string, serverRows: readonly Row[]): Promise<void> {
    const store = this.store(name);
    const local = await store.where('shop_id').equals(shopId).toArray();
    const ids = prunableIds(local, new Set(serverRows.map((row) => String(row.id))));
    if (!ids.length) return;
    await store.bulkDelete(ids);
    this.logger.log(`[Seed] Pruned ${ids.length} deleted records from ${name}`);
  }

  // ------------------------------------------------------------ sales: recovery, recent pull, debounced push

  /** Finds sales this device recorded that the server lacks and queues them again. */
  async recoverMissingTransactions(shopId: string, range?: DateRange): Promise<number> {
    let sales = await this.db.transactions.where('shop_id').equals(shopId).toArray();
    if (range) sales = sales.filter((sale) => typeof sale.created_at === 'string' && sale.created_at >= range.from && sale.created_at <= range.to);
    if (!sales.length) return 0;
    const serverIds = new Set<string>();
    const receipts = new Map<string, ServerSaleKey[]>();
    const collect = (rows: Row[] | null) => {
      for (const row of rows ?? []) {
        serverIds.add(String(row.id));
        if (typeof row.receipt_number !== 'string' || !row.receipt_number) continue;
        const list = receipts.get(row.receipt_number) ?? [];
        list.push({ time: timeOf(row.created_at), total: Number(row.total_amount ?? 0) });
        receipts.set(row.receipt_number, list);
      }
    };
    let lookupFailed = false;
    for (const ids of chunk(sales.map((sale) => sale.id))) {
      const { data, error } = await this.remote.select('transactions', { columns: RECOVERY_COLUMNS, filters: [{ column: 'id', op: 'in', value: ids }] });
      if (error) {
        this.logger.warn('[Sync] transaction recover lookup failed:', error.message);
        lookupFailed = true;
        break;
      }
      collect(data);
    }
    // WARNING: without an answer from the server nothing can be called missing.
    if (lookupFailed) return 0;
    if (range) {
      for (let page = 0; page < RECOVERY_MAX_PAGES; page++) {
        const { data, error } = await this.remote.select('transactions', {
          columns: RECOVERY_COLUMNS,
          filters: [eq('shop_id', shopId), { column: 'created_at', op: 'gte', value: range.from }, { column: 'created_at', op: 'lte', value: range.to }],
          order: [{ column: 'created_at', ascending: true }, { column: 'id', ascending: true }],
          range: [page * RECOVERY_PAGE_SIZE, page * RECOVERY_PAGE_SIZE + RECOVERY_PAGE_SIZE - 1],
        });
        if (error) break;
        collect(data);
        if ((data ?? []).length < RECOVERY_PAGE_SIZE) break;
      }
    }
    let requeued = 0;
    for (const sale of sales) {
      const decision = recoveryDecision(sale, serverIds, receipts);
      if (decision === 'on-server') continue;
      await this.db.transaction('rw', this.db.transactions, this.db.syncQueue, async () => {
        await this.dropQueueItems('transactions', sale.id);
        if (decision === 'same-receipt') {
          await this.db.transactions.put({ ...sale, _syncStatus: 'synced', _localOnly: false });
          return;
        }
        await this.db.transactions.put({ ...sale, _syncStatus: 'pending', _localOnly: true });
        await this.enqueueInTransaction('transactions', 'insert', sale.id, withoutBookkeeping(sale));
      });
      if (decision === 'requeue') requeued++;
    }
    if (requeued) this.logger.log(`[Sync] Re-queued ${requeued} local transaction(s) missing from CRM`);
    return requeued;
  }

  /** Recovery at most every 6 hours per shop, then a forced push of pending sales. */
  async rateLimitedRecovery(shopId: string, range: DateRange): Promise<void> {
    const key = keys.txRecover(shopId);
    const last = Number(this.local.getItem(key) ?? NaN);
    const nowMs = this.now().getTime();
    if (!isRecoveryDue(Number.isFinite(last) ? last : null, nowMs)) return;
    this.local.setItem(key, String(nowMs));
    try {
      await this.recoverMissingTransactions(shopId, range);
      await this.forcePushPendingTransactions(shopId);
    } catch (error) {
      this.logger.warn('[Sync] transaction recover/flush failed:', errorText(error));
    }
  }

  /** Recover (not rate-limited), force push, push: before a sales list is loaded with a forced flush. */
  async recoverAndPushTransactions(shopId: string, range: DateRange): Promise<void> {
    await this.recoverMissingTransactions(shopId, range);
    await this.forcePushPendingTransactions(shopId);
    await this.pushSyncQueue(shopId);
  }

  scheduleTransactionRecovery(shopId: string, range: DateRange): Promise<void | undefined> {
    return this.runSerial(`tx-recover:${shopId}`, async () => {
      await this.rateLimitedRecovery(shopId, range);
      await this.pushSyncQueue(shopId);
    });
  }

  /** Caches the shop's sales of the last days; pending local sales only take the supplier-order block. */
  async pullRecentTransactions(shopId: string, options: { days?: number } = {}): Promise<number> {
    if (!this.online() || !shopId) return 0;
    const range = recentSalesRange(options.days ?? 14, this.now());
    let cached = 0;
    for (let page = 0; page < RECENT_MAX_PAGES; page++) {
      const { data, error } = await this.remote.select('transactions', {
        columns: RECENT_SALE_COLUMNS,
        filters: [eq('shop_id', shopId), { column: 'created_at', op: 'gte', value: range.from }, { column: 'created_at', op: 'lte', value: range.to }],
        order: [{ column: 'created_at', ascending: true }, { column: 'id', ascending: true }],
        range: [page * RECENT_PAGE_SIZE, page * RECENT_PAGE_SIZE + RECENT_PAGE_SIZE - 1],
      });
      if (error) {
        this.logger.warn('[Sync] pull recent transactions failed:', error.message);
        break;
      }
      const rows = data ?? [];
      for (const row of rows) cached += await this.cacheRecentSale(shopId, row);
      if (rows.length < RECENT_PAGE_SIZE) break;
    }
    if (cached) {
      this.logger.log(`[Sync] Cached ${cached} transaction row(s) from CRM (${range.days}d)`);
      this.notifyLocalDataChanged('transactions', shopId);
    }
    return cached;
  }

  private async cacheRecentSale(shopId: string, row: Row): Promise<number> {
    const id = String(row.id);
    let counted = 0;
    return this.db.transaction('rw', this.db.transactions, async () => {
      const local = await this.db.transactions.get(id);
      if (local?._syncStatus === 'pending') {
        if (!hasSupplierOrder(row.payment_details)) return 0;
        await this.db.transactions.put({ ...local, payment_details: overlayPaymentDetails(local.payment_details, row.payment_details) });
        return 1;
      }
      if (hasSupplierOrder(row.payment_details) && typeof row.receipt_number === 'string' && row.receipt_number) {
        const twins = await this.db.transactions
          .where('receipt_number')
          .equals(row.receipt_number)
          .filter((sale) => sale.id !== id && sale.shop_id === shopId && sale._syncStatus === 'pending')
          .toArray();
        for (const twin of twins) {
          await this.db.transactions.put({ ...twin, payment_details: overlayPaymentDetails(twin.payment_details, row.payment_details) });
          counted++;
        }
      }
      // The recent pull selects only some columns: keep the others the device has.
      await this.db.transactions.put({ ...(local ?? {}), ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.nowIso() });
      return counted + 1;
    });
  }

  /** The till's push after each sale: 400 ms after the last call, never while a sale is being completed. */
  schedulePushTransactions(shopId: string): void {
    if (this.salePushTimer !== undefined) clearTimeout(this.salePushTimer);
    this.salePushTimer = setTimeout(() => {
      this.salePushTimer = undefined;
      if (this.isPosSaleBusy()) return this.schedulePushTransactions(shopId);
      void this.forcePushPendingTransactions(shopId)
        .then(() => {
          if (this.isPosSaleBusy()) return this.schedulePushTransactions(shopId);
          this.notifyLocalDataChanged('transactions', shopId);
        })
        .catch((error: unknown) => this.logger.warn('[Sync] transaction push failed:', errorText(error)));
    }, SALE_PUSH_DEBOUNCE_MS);
  }

  // ------------------------------------------------------------ the syncs the timers run

  async quickSync(shopId: string, options: { transactionDays?: number } = {}): Promise<void> {
    await this.syncRepairsFromServer(shopId);
    await this.pullTables(shopId, undefined, { incrementalOnly: true });
    await this.pullRecentTransactions(shopId, { days: options.transactionDays ?? 1 });
    await this.pushSyncQueue(shopId);
  }

  async periodicSync(shopId: string): Promise<void> {
    await this.syncRepairsFromServer(shopId);
    await this.pullTables(shopId, undefined, { incrementalOnly: true });
    await this.rateLimitedRecovery(shopId, sinceLocalDay(this.now(), 0));
    await this.pullRecentTransactions(shopId, { days: 1 });
    await this.pushSyncQueue(shopId);
    await this.uploadPendingPhotos(shopId);
    await this.flushEmailQueue();
  }

  async backOnlineSync(shopId: string): Promise<void> {
    await this.syncRepairsFromServer(shopId);
    await this.pullTables(shopId, undefined, { incrementalOnly: true, pageLimit: 2000 });
    await this.rateLimitedRecovery(shopId, sinceLocalDay(this.now(), 7));
    await this.pushSyncQueue(shopId);
    await this.uploadPendingPhotos(shopId);
  }

  async pendingFlush(shopId: string): Promise<void> {
    const pendingRepair = await this.db.repairs.where('_syncStatus').equals('pending').filter((r) => r.shop_id === shopId).count();
    const queued = await this.db.syncQueue.count();
    const pendingSales = await this.db.transactions.where('_syncStatus').equals('pending').filter((r) => r.shop_id === shopId).count();
    if (!pendingRepair && !queued && !pendingSales) return;
    await this.reconcileRepairs(shopId);
    await this.pushSyncQueue(shopId);
  }

  /**
   * The live feed of the shop's sales and the timers (periodic sync, pending
   * flush, the sync after the network returns). Returns the stop function.
   */
  startLiveSync(shopId: string, events: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window): () => void {
    const unsubscribe = this.remote.subscribeTransactions(shopId, (change) => {
      void this.applyLiveChange(shopId, change).catch((error: unknown) => this.logger.warn('[Sync] transaction realtime apply failed:', errorText(error)));
    });
    const onOnline = () => {
      this.logger.log('[Sync] Back online — scheduling sync...');
      void this.runSerialLater(`online-full:${shopId}`, () => this.backOnlineSync(shopId), BACK_ONLINE_DELAY_MS);
      void this.flushEmailQueue();
    };
    events?.addEventListener('online', onOnline);
    const periodic = setInterval(() => {
      if (this.online()) void this.runSerial(`periodic:${shopId}`, () => this.periodicSync(shopId));
    }, PERIODIC_SYNC_MS);
    const flush = setInterval(() => {
      if (this.online()) void this.runSerial(`pending-flush:${shopId}`, () => this.pendingFlush(shopId));
    }, PENDING_FLUSH_MS);
    return () => {
      unsubscribe();
      events?.removeEventListener('online', onOnline);
      clearInterval(periodic);
      clearInterval(flush);
    };
  }

  private async applyLiveChange(shopId: string, change: { eventType: string; new: Row; old: Row }): Promise<void> {
    if (change.eventType === 'DELETE') {
      if (typeof change.old.id === 'string') await this.db.transactions.delete(change.old.id);
    } else {
      const row = change.new;
      if (typeof row.id !== 'string') return;
      const written = await this.db.transaction('rw', this.db.transactions, async () => {
        const local = await this.db.transactions.get(row.id as string);
        if (local?._syncStatus === 'pending') return false;
        await this.storeSynced('transactions', row);
        return true;
      });
      if (!written) return;
    }
    this.notifyLocalDataChanged('transactions', shopId);
  }

  // ------------------------------------------------------------ photos and e-mails

  /** Uploads the photos taken offline; each stays queued until its upload and record succeed. */
  async uploadPendingPhotos(shopId: string): Promise<void> {
    if (!this.online() || !shopId) return;
    const photos = (await this.db.pendingPhotos.toArray()).filter((p) => p.shop_id === shopId || (p.bucket === 'shop-assets' && p.repair_id === 'logo'));
    if (!photos.length) return;
    this.logger.log(`[Sync] Processing ${photos.length} pending photo uploads...`);
    for (const photo of photos) {
      try {
        await this.uploadPhoto(photo, shopId);
      } catch (error) {
        const attempts = photo.attempts + 1;
        await this.db.pendingPhotos.update(photo.id, { attempts, error: errorText(error) });
        this.logger.warn('[Sync] Photo upload failed:', errorText(error));
        if (attempts > PHOTO_REPORT_ATTEMPTS) this.logger.error(`[Sync] Giving up on photo ${photo.id} after ${PHOTO_REPORT_ATTEMPTS} attempts`);
      }
    }
  }

  private async uploadPhoto(photo: PendingPhoto, shopId: string): Promise<void> {
    const path = photo.storage_path || `${photo.repair_id}/${this.now().getTime()}-${Math.random().toString(36).slice(2, 10)}.png`;
    const { publicUrl, error } = await this.remote.upload(photo.bucket, path, photo.blob);
    if (error || !publicUrl) throw new Error(error?.message ?? 'Upload failed');
    // Keep the chosen path, so a retry after a failed record write does not upload a second copy.
    await this.db.pendingPhotos.update(photo.id, { storage_path: path, url: publicUrl });
    if (photo.bucket === 'shop-assets' && photo.repair_id === 'logo') {
      const { error: saveError } = await this.remote.update('shop_settings', { logo_url: publicUrl }, [eq('shop_id', shopId)]);
      if (saveError) throw new Error(saveError.message);
      await this.db.shopSettings.where('shop_id').equals(shopId).modify({ logo_url: publicUrl });
    } else if (photo.bucket === 'inventory-photos') {
      const { error: saveError } = await this.remote.insert('inventory_photos', { shop_id: photo.shop_id, inventory_id: photo.repair_id, storage_path: path, url: publicUrl, filename: photo.filename });
      if (saveError) throw new Error(saveError.message);
    } else {
      const { error: saveError } = await this.remote.insert('repair_photos', { shop_id: photo.shop_id, repair_id: photo.repair_id, storage_path: path, url: publicUrl, filename: photo.filename });
      if (saveError) throw new Error(saveError.message);
    }
    await this.db.pendingPhotos.delete(photo.id);
    this.logger.log(`[Sync] Photo uploaded: ${path}`);
  }

  /** Puts an e-mail in the local queue. */
  async queueEmailForSend(email: { to: string; subject: string; html: string; shop_id?: string | null; from_name?: string | null; from_address?: string | null; purpose?: string }): Promise<QueuedEmail> {
    const record: QueuedEmail = {
      id: this.makeId(),
      to: email.to,
      subject: email.subject,
      html: email.html,
      shop_id: email.shop_id ?? null,
      from_name: email.from_name ?? null,
      from_address: email.from_address ?? null,
      purpose: email.purpose ?? 'generic',
      created_at: this.nowIso(),
      attempts: 0,
      error: null,
      sent_at: null,
    };
    await this.db.emailQueue.add(record);
    this.logger.log(`[EmailQueue] Queued email to ${record.to} — ${record.subject}`);
    return record;
  }

  /** Sends the queued e-mails that have not failed five times. */
  async flushEmailQueue(): Promise<void> {
    if (!this.online()) return;
    const due = (await this.db.emailQueue.toArray()).filter((email) => !email.sent_at && email.attempts < EMAIL_MAX_ATTEMPTS);
    if (!due.length) return;
    this.logger.log(`[EmailQueue] Processing ${due.length} pending emails...`);
    for (const email of due) {
      let result: EmailSendResult;
      try {
        result = await this.sendEmail(email);
      } catch (error) {
        result = { ok: false, error: errorText(error) || 'Network error' };
      }
      if (result.ok) {
        await this.db.emailQueue.update(email.id, { sent_at: this.nowIso(), error: null });
        this.logger.log(`[EmailQueue] Sent: ${email.to} — ${email.subject}`);
      } else {
        await this.db.emailQueue.update(email.id, { attempts: email.attempts + 1, error: result.error || 'API unavailable' });
      }
    }
  }

  // ------------------------------------------------------------ deleted sales

  private deletedSales(shopId: string): string[] {
    try {
      const list = JSON.parse(this.local.getItem(keys.deletedSales(shopId)) ?? '[]') as unknown;
      return Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : [];
    } catch {
      return [];
    }
  }

  isTransactionDeleted(shopId: string, id: string): boolean {
    return this.deletedSales(shopId).includes(id);
  }

  markTransactionDeleted(shopId: string, id: string): void {
    const list = this.deletedSales(shopId);
    if (!list.includes(id)) this.local.setItem(keys.deletedSales(shopId), JSON.stringify([...list, id]));
  }

  /** After a server load: forget deletions the server has completed (ids it no longer returns). */
  keepDeletedTransactionsPresentOn(shopId: string, serverIds: ReadonlySet<string>): void {
    this.local.setItem(keys.deletedSales(shopId), JSON.stringify(this.deletedSales(shopId).filter((id) => serverIds.has(id))));
  }

  // ------------------------------------------------------------ stock

  /** Pulls the shop's stock items alone, through the serial runner. */
  pullInventory(shopId: string): Promise<void | undefined> {
    return this.runSerial(`inventory:${shopId}`, () => this.pullTables(shopId, 'inventory'));
  }

  /** Deletes local stock items the server no longer has (with their batches and till-button links). */
  async pruneDeletedInventory(shopId: string, options: { force?: boolean } = {}): Promise<number> {
    const nowMs = this.now().getTime();
    if (!options.force && nowMs - (this.lastStockPrune.get(shopId) ?? -Infinity) < STOCK_PRUNE_INTERVAL_MS) return 0;
    if (!this.online() || !shopId) return 0;
    this.lastStockPrune.set(shopId, nowMs);
    const serverIds = new Set<string>();
    for (let page = 0; ; page++) {
      if (page >= STOCK_ID_MAX_PAGES) return 0;
      const answer = await withNetworkTimeout(
        this.remote.select('inventory', { columns: 'id', filters: [eq('shop_id', shopId)], order: [{ column: 'id', ascending: true }], range: [page * STOCK_ID_PAGE_SIZE, page * STOCK_ID_PAGE_SIZE + STOCK_ID_PAGE_SIZE - 1] }),
        STOCK_ID_PAGE_TIMEOUT_MS,
      );
      if (answer.error) return 0;
      const rows = answer.data ?? [];
      for (const row of rows) serverIds.add(String(row.id));
      if (rows.length < STOCK_ID_PAGE_SIZE) break;
      if (page === STOCK_ID_MAX_PAGES - 1) return 0;
    }
    const gone = (await this.db.inventory.where('shop_id').equals(shopId).toArray()).filter((item) => item._syncStatus === 'synced' && !serverIds.has(item.id)).map((item) => item.id);
    if (!gone.length) return 0;
    await this.db.transaction('rw', this.db.inventory, this.db.stockBatches, this.db.inventoryPosServices, async () => {
      await this.db.inventory.bulkDelete(gone);
      await this.db.stockBatches.where('inventory_id').anyOf(gone).delete();
      await this.db.inventoryPosServices.where('inventory_id').anyOf(gone).delete();
    });
    this.notifyLocalDataChanged('inventory', shopId);
    return gone.length;
  }

  /** Keeps a page's stock fresh: every 30 s, on focus and when visible again. Returns the stop function. */
  watchLiveStock(shopId: string, target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window, visibility: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'> | null = typeof document === 'undefined' ? null : document): () => void {
    const refresh = () => {
      if (!this.online() || this.isPosSaleBusy()) return;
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
    if (!code || !shopId || !this.online()) return null;
    try {
      const answer = await withNetworkTimeout(this.remote.select('inventory', { filters: [eq('shop_id', shopId), eq('barcode', code)], limit: 1 }), BARCODE_LOOKUP_TIMEOUT_MS);
      const row = answer.data?.[0];
      if (answer.error || !row) return null;
      if (await this.mergeServerRows('inventory', [row])) this.notifyLocalDataChanged('inventory', shopId);
      return (await this.db.inventory.get(String(row.id))) ?? (row as StoredRecord);
    } catch {
      return null;
    }
  }

  // ------------------------------------------------------------ till orders

  /** The shop's local sales of the last 119 days, oldest first. */
  async loadTillOrdersFromLocal(shopId: string): Promise<StoredRecord[]> {
    const from = sinceLocalDay(this.now(), TILL_ORDER_DAYS).from;
    const sales = await this.db.transactions.where('[shop_id+created_at]').between([shopId, from], [shopId, '\uffff']).toArray();
    return sales.filter((sale) => !this.isTransactionDeleted(shopId, sale.id));
  }

  async refreshTillOrdersInBackground(shopId: string, options: { recover?: boolean } = {}): Promise<StoredRecord[]> {
    if (this.isPosSaleBusy()) {
      this.scheduleTillOrdersCloudRefresh(shopId, 8000);
      return this.loadTillOrdersFromLocal(shopId);
    }
    if (options.recover) await this.recoverAndPushTransactions(shopId, sinceLocalDay(this.now(), 13));
    await this.pullRecentTransactions(shopId, { days: 14 });
    await this.hooks.reconcileSupplierOrders?.(shopId);
    return this.loadTillOrdersFromLocal(shopId);
  }

  /** One pending refresh per page; re-armed while the till is busy. */
  scheduleTillOrdersCloudRefresh(shopId: string, delayMs = 12_000): void {
    if (this.tillOrdersTimer !== undefined) clearTimeout(this.tillOrdersTimer);
    this.tillOrdersTimer = setTimeout(() => {
      this.tillOrdersTimer = undefined;
      if (this.isPosSaleBusy()) return this.scheduleTillOrdersCloudRefresh(shopId, 5000);
      void this.runSerialLater(
        `till-orders:${shopId}`,
        async () => {
          if (this.isPosSaleBusy()) return this.scheduleTillOrdersCloudRefresh(shopId, 5000);
          await this.refreshTillOrdersInBackground(shopId);
        },
        500,
      );
    }, delayMs);
  }

  // ------------------------------------------------------------ clearing

  /** Empties the store for a new user (drafts and daily-sales caches stay). */
  async clearLocalStore(): Promise<void> {
    try {
      await this.db.transaction('rw', CLEARED_ON_USER_CHANGE.map((name) => this.db.table(name)), async () => {
        for (const name of CLEARED_ON_USER_CHANGE) await this.db.table(name).clear();
      });
      this.logger.log('[DB] Local database cleared for new user');
    } catch (error) {
      this.logger.warn('[DB] Failed to clear local database:', errorText(error));
    }
  }
}
