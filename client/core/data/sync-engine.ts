/**
 * The synchroniser: every local write is queued and pushed to the backend; the
 * backend's changes are pulled into the local store. Sales get extra care: a
 * pending sale is re-queued on every push, sales missing on the server are
 * found and re-sent, and a till in the middle of a sale is never disturbed.
 *
 * Failures never raise to a page: they are logged and left for the next round.
 *
 * This class only puts the pieces together; each concern lives in its own
 * module of ./sync/ over one shared context (docs/sync.md draws the map).
 */
import type { SyncedStore, SyncOperation } from '../logic/sync-rules';
import { CLEARED_ON_USER_CHANGE, type LocalDb, type StoredRecord } from './local-db';
import { insertIdempotent } from './sync/backend-writes';
import { errorText, SyncContext, type DateRange, type SyncDeps } from './sync/context';
import { EmailQueue } from './sync/email';
import { LiveFeed } from './sync/live-feed';
import { PhotoQueue } from './sync/photos';
import { Puller } from './sync/pull';
import { Pusher } from './sync/push';
import { SyncQueue } from './sync/queue';
import { RepairStorage } from './sync/repair-storage';
import { RepairSync } from './sync/repairs';
import { SalesSync } from './sync/sales';
import { Seeder } from './sync/seed';
import { StockSync } from './sync/stock';

export type { DateRange, EmailSendResult, KeyValueStore, SyncDeps, SyncHooks, SyncLogger } from './sync/context';
export { withoutAppliedDeltas } from './sync/push';
export { BACK_ONLINE_DELAY_MS, PENDING_FLUSH_MS, PERIODIC_SYNC_MS } from './sync/live-feed';
export { SALE_PUSH_DEBOUNCE_MS } from './sync/sales';
export { LIVE_STOCK_INTERVAL_MS } from './sync/stock';

/** The synchroniser of one page: the local store, the backend seam and the page's timers. */
export class SyncEngine {
  readonly db: LocalDb;
  /** The shared context, for a feature's own module of the synchroniser. */
  readonly context: SyncContext;
  readonly queue: SyncQueue;
  readonly puller: Puller;
  readonly repairs: RepairSync;
  readonly repairStorage: RepairStorage;
  readonly pusher: Pusher;
  readonly sales: SalesSync;
  readonly seeder: Seeder;
  readonly stock: StockSync;
  readonly photos: PhotoQueue;
  readonly email: EmailQueue;
  readonly live: LiveFeed;

  constructor(deps: SyncDeps) {
    const ctx = new SyncContext(deps);
    this.context = ctx;
    this.db = ctx.db;
    this.queue = new SyncQueue(ctx);
    this.puller = new Puller(ctx);
    this.repairs = new RepairSync(ctx, this.queue, this.puller);
    this.repairStorage = new RepairStorage(ctx, this.queue, this.repairs);
    this.pusher = new Pusher(ctx, this.queue, this.repairs);
    this.sales = new SalesSync(ctx, this.queue, this.pusher);
    this.seeder = new Seeder(ctx, this.puller, this.repairs);
    this.stock = new StockSync(ctx, this.puller);
    this.photos = new PhotoQueue(ctx);
    this.email = new EmailQueue(ctx);
    this.live = new LiveFeed(ctx, { puller: this.puller, pusher: this.pusher, repairs: this.repairs, sales: this.sales, photos: this.photos, email: this.email });
  }

  // ------------------------------------------------------------ serial runner and busy counter

  runSerial<T>(label: string, task: () => Promise<T>): Promise<T | undefined> {
    return this.context.runSerial(label, task);
  }
  runSerialLater<T>(label: string, task: () => Promise<T>, delayMs = 1500): Promise<T | undefined> {
    return this.context.runSerialLater(label, task, delayMs);
  }
  beginPosSale(): void {
    this.context.beginPosSale();
  }
  endPosSale(): void {
    this.context.endPosSale();
  }
  isPosSaleBusy(): boolean {
    return this.context.isPosSaleBusy();
  }
  notifyLocalDataChanged(table: string, shopId: string | null, ids?: readonly string[]): void {
    this.context.notifyLocalDataChanged(table, shopId, ids);
  }

  // ------------------------------------------------------------ local writes and the queue

  enqueueSync(table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>): Promise<void> {
    return this.queue.enqueueSync(table, operation, recordId, payload);
  }
  saveLocal(table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>): Promise<void> {
    return this.queue.saveLocal(table, operation, record, payload);
  }
  requeuePendingTransactions(shopId?: string): Promise<number> {
    return this.queue.requeuePendingTransactions(shopId);
  }

  // ------------------------------------------------------------ push

  pushSyncQueue(shopId: string): Promise<void> {
    return this.pusher.pushSyncQueue(shopId);
  }
  pushSyncWithRetryNow(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean> {
    return this.pusher.pushSyncWithRetryNow(rounds, delayMs, shopId);
  }
  pushSyncWithRetry(rounds = 8, delayMs = 1500, shopId?: string): Promise<boolean | undefined> {
    return this.pusher.pushSyncWithRetry(rounds, delayMs, shopId);
  }
  insertIdempotent(table: string, row: Record<string, unknown>, foreignKeyRetry: boolean, returning = true) {
    return insertIdempotent(this.context.remote, table, row, foreignKeyRetry, returning);
  }

  // ------------------------------------------------------------ repairs

  reconcileRepairs(shopId: string): Promise<void> {
    return this.repairs.reconcileRepairs(shopId);
  }
  addRepairTombstone(id: string): void {
    this.repairs.addRepairTombstone(id);
  }
  isRepairTombstoned(id: string): boolean {
    return this.repairs.isRepairTombstoned(id);
  }
  syncRepairsFromServer(shopId: string): Promise<number> {
    return this.repairs.syncRepairsFromServer(shopId);
  }

  // ------------------------------------------------------------ pull and seed

  pullTables(shopId: string, table?: SyncedStore, options: { pageLimit?: number; incrementalOnly?: boolean } = {}): Promise<void> {
    return this.puller.pullTables(shopId, table, options);
  }
  mergeServerRows(storeName: string, rows: readonly Record<string, unknown>[]): Promise<number> {
    return this.puller.mergeServerRows(storeName, rows);
  }
  seedFromSupabase(shopId: string, options: { force?: boolean } = {}): Promise<void> {
    return this.seeder.seedFromSupabase(shopId, options);
  }

  // ------------------------------------------------------------ sales

  forcePushPendingTransactions(shopId: string): Promise<{ synced: number; errors: string[] }> {
    return this.sales.forcePushPendingTransactions(shopId);
  }
  recoverMissingTransactions(shopId: string, range?: DateRange): Promise<number> {
    return this.sales.recoverMissingTransactions(shopId, range);
  }
  rateLimitedRecovery(shopId: string, range: DateRange): Promise<void> {
    return this.sales.rateLimitedRecovery(shopId, range);
  }
  recoverAndPushTransactions(shopId: string, range: DateRange): Promise<void> {
    return this.sales.recoverAndPushTransactions(shopId, range);
  }
  scheduleTransactionRecovery(shopId: string, range: DateRange): Promise<void | undefined> {
    return this.sales.scheduleTransactionRecovery(shopId, range);
  }
  pullRecentTransactions(shopId: string, options: { days?: number } = {}): Promise<number> {
    return this.sales.pullRecentTransactions(shopId, options);
  }
  schedulePushTransactions(shopId: string): void {
    this.sales.schedulePushTransactions(shopId);
  }
  isTransactionDeleted(shopId: string, id: string): boolean {
    return this.sales.isTransactionDeleted(shopId, id);
  }
  markTransactionDeleted(shopId: string, id: string): void {
    this.sales.markTransactionDeleted(shopId, id);
  }
  keepDeletedTransactionsPresentOn(shopId: string, serverIds: ReadonlySet<string>): void {
    this.sales.keepDeletedTransactionsPresentOn(shopId, serverIds);
  }
  loadTillOrdersFromLocal(shopId: string): Promise<StoredRecord[]> {
    return this.sales.loadTillOrdersFromLocal(shopId);
  }
  refreshTillOrdersInBackground(shopId: string, options: { recover?: boolean } = {}): Promise<StoredRecord[]> {
    return this.sales.refreshTillOrdersInBackground(shopId, options);
  }
  scheduleTillOrdersCloudRefresh(shopId: string, delayMs = 12_000): void {
    this.sales.scheduleTillOrdersCloudRefresh(shopId, delayMs);
  }

  // ------------------------------------------------------------ the live feed and the syncs the timers run

  quickSync(shopId: string, options: { transactionDays?: number } = {}): Promise<void> {
    return this.live.quickSync(shopId, options);
  }
  periodicSync(shopId: string): Promise<void> {
    return this.live.periodicSync(shopId);
  }
  backOnlineSync(shopId: string): Promise<void> {
    return this.live.backOnlineSync(shopId);
  }
  pendingFlush(shopId: string): Promise<void> {
    return this.live.pendingFlush(shopId);
  }
  startLiveSync(shopId: string, events: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window): () => void {
    return this.live.startLiveSync(shopId, events);
  }

  // ------------------------------------------------------------ photos and e-mails

  uploadPendingPhotos(shopId: string): Promise<void> {
    return this.photos.uploadPendingPhotos(shopId);
  }
  queueEmailForSend(email: Parameters<EmailQueue['queueEmailForSend']>[0]) {
    return this.email.queueEmailForSend(email);
  }
  flushEmailQueue(): Promise<void> {
    return this.email.flushEmailQueue();
  }

  // ------------------------------------------------------------ stock

  pullInventory(shopId: string): Promise<void | undefined> {
    return this.stock.pullInventory(shopId);
  }
  pruneDeletedInventory(shopId: string, options: { force?: boolean } = {}): Promise<number> {
    return this.stock.pruneDeletedInventory(shopId, options);
  }
  watchLiveStock(shopId: string, target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window, visibility: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'> | null = typeof document === 'undefined' ? null : document): () => void {
    return this.stock.watchLiveStock(shopId, target, visibility);
  }
  findInventoryByBarcodeOnline(shopId: string, barcode: string): Promise<StoredRecord | null> {
    return this.stock.findInventoryByBarcodeOnline(shopId, barcode);
  }

  // ------------------------------------------------------------ clearing

  /** Empties the store for a new user (drafts and daily-sales caches stay). */
  async clearLocalStore(): Promise<void> {
    const { db, logger } = this.context;
    try {
      await db.transaction('rw', CLEARED_ON_USER_CHANGE.map((name) => db.table(name)), async () => {
        for (const name of CLEARED_ON_USER_CHANGE) await db.table(name).clear();
      });
      logger.log('[DB] Local database cleared for new user');
    } catch (error) {
      logger.warn('[DB] Failed to clear local database:', errorText(error));
    }
  }
}
