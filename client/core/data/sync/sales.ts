/**
 * Sales get extra care: pending sales are sent at once after each sale, sales
 * this device recorded but the server lacks are found and re-sent, the recent
 * sales are cached for the till's order list, and a till in the middle of a
 * sale is never disturbed. Also the device's list of deleted sales.
 */
import { chunk, hasSupplierOrder, isRecoveryDue, overlayPaymentDetails, recentSalesRange, recoveryDecision, sinceLocalDay, timeOf, withoutBookkeeping, type ServerSaleKey } from '../../logic/sync-rules';
import type { StoredRecord } from '../local-db';
import { eq, type Row } from '../sync-remote';
import { insertIdempotent } from './backend-writes';
import { errorText, readIdList, syncKeys, type DateRange, type SyncContext } from './context';
import type { Pusher } from './push';
import type { SyncQueue } from './queue';

const RECOVERY_PAGE_SIZE = 1000;
const RECOVERY_MAX_PAGES = 20;
const RECENT_PAGE_SIZE = 500;
const RECENT_MAX_PAGES = 20;
export const SALE_PUSH_DEBOUNCE_MS = 400;
const TILL_ORDER_DAYS = 119;

/** What recovery compares of the server's sales. */
const RECOVERY_COLUMNS = 'id,receipt_number,created_at,total_amount';
/** The recent-sales pull's columns. */
const RECENT_SALE_COLUMNS =
  'id,shop_id,created_at,type,total_amount,subtotal,tax_amount,tax_rate,discount_amount,promo_code_id,promo_discount_amount,items,receipt_number,repair_id,customer_id,payment_method,payment_gateway_id,payment_attempt_id,payment_details,staff_id,staff_name,notes,original_transaction_id,refund_reason';

export class SalesSync {
  private salePushTimer: ReturnType<typeof setTimeout> | undefined;
  private tillOrdersTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly ctx: SyncContext,
    private readonly queue: SyncQueue,
    private readonly pusher: Pusher,
  ) {}

  /** Sends every pending sale of the shop now, outside the queue order. */
  async forcePushPendingTransactions(shopId: string): Promise<{ synced: number; errors: string[] }> {
    const { db } = this.ctx;
    if (!this.ctx.online() || !shopId) return { synced: 0, errors: [] };
    await this.queue.requeuePendingTransactions(shopId);
    const pending = (await db.transactions.where('_syncStatus').equals('pending').toArray()).filter((sale) => sale.shop_id === shopId);
    let synced = 0;
    const errors = new Set<string>();
    for (const sale of pending) {
      const result = await insertIdempotent(this.ctx.remote, 'transactions', withoutBookkeeping(sale), true);
      if (!result.ok) {
        errors.add(`${(sale.receipt_number as string | undefined) || sale.id}: ${result.error}`);
        continue;
      }
      await db.transaction('rw', db.transactions, db.syncQueue, async () => {
        const current = await db.transactions.get(sale.id);
        // A sale edited while it was being sent stays pending for the next round.
        if (current && current._modifiedAt !== sale._modifiedAt) return;
        await db.transactions.put({ ...((result.row as StoredRecord | null) ?? sale), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.ctx.nowIso() });
        await this.queue.dropQueueItems('transactions', sale.id);
      });
      synced++;
    }
    return { synced, errors: [...errors] };
  }

  /** Finds sales this device recorded that the server lacks and queues them again. */
  async recoverMissingTransactions(shopId: string, range?: DateRange): Promise<number> {
    const { db, remote, logger } = this.ctx;
    // A year of sales is hundreds of thousands of records: a range is read through the
    // shop-and-time index, not by loading them all (that read also held up every sale's write).
    // Only text times fall between the two text bounds, so the range needs no second check.
    const sales = range
      ? await db.transactions.where('[shop_id+created_at]').between([shopId, range.from], [shopId, range.to], true, true).toArray()
      : await db.transactions.where('shop_id').equals(shopId).toArray();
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
      const { data, error } = await remote.select('transactions', { columns: RECOVERY_COLUMNS, filters: [{ column: 'id', op: 'in', value: ids }] });
      if (error) {
        logger.warn('[Sync] transaction recover lookup failed:', error.message);
        lookupFailed = true;
        break;
      }
      collect(data);
    }
    // WARNING: without an answer from the server nothing can be called missing.
    if (lookupFailed) return 0;
    if (range) {
      for (let page = 0; page < RECOVERY_MAX_PAGES; page++) {
        const { data, error } = await remote.select('transactions', {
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
      await db.transaction('rw', db.transactions, db.syncQueue, async () => {
        await this.queue.dropQueueItems('transactions', sale.id);
        if (decision === 'same-receipt') {
          await db.transactions.put({ ...sale, _syncStatus: 'synced', _localOnly: false });
          return;
        }
        await db.transactions.put({ ...sale, _syncStatus: 'pending', _localOnly: true });
        await this.queue.enqueueInTransaction('transactions', 'insert', sale.id, withoutBookkeeping(sale));
      });
      if (decision === 'requeue') requeued++;
    }
    if (requeued) logger.log(`[Sync] Re-queued ${requeued} local transaction(s) missing from CRM`);
    return requeued;
  }

  /** Recovery at most every 6 hours per shop, then a forced push of pending sales. */
  async rateLimitedRecovery(shopId: string, range: DateRange): Promise<void> {
    const key = syncKeys.txRecover(shopId);
    const last = Number(this.ctx.local.getItem(key) ?? NaN);
    const nowMs = this.ctx.now().getTime();
    if (!isRecoveryDue(Number.isFinite(last) ? last : null, nowMs)) return;
    this.ctx.local.setItem(key, String(nowMs));
    try {
      await this.recoverMissingTransactions(shopId, range);
      await this.forcePushPendingTransactions(shopId);
    } catch (error) {
      this.ctx.logger.warn('[Sync] transaction recover/flush failed:', errorText(error));
    }
  }

  /** Recover (not rate-limited), force push, push: before a sales list is loaded with a forced flush. */
  async recoverAndPushTransactions(shopId: string, range: DateRange): Promise<void> {
    await this.recoverMissingTransactions(shopId, range);
    await this.forcePushPendingTransactions(shopId);
    await this.pusher.pushSyncQueue(shopId);
  }

  scheduleTransactionRecovery(shopId: string, range: DateRange): Promise<void | undefined> {
    return this.ctx.runSerial(`tx-recover:${shopId}`, async () => {
      await this.rateLimitedRecovery(shopId, range);
      await this.pusher.pushSyncQueue(shopId);
    });
  }

  /** Caches the shop's sales of the last days; pending local sales only take the supplier-order block. */
  async pullRecentTransactions(shopId: string, options: { days?: number } = {}): Promise<number> {
    if (!this.ctx.online() || !shopId) return 0;
    const range = recentSalesRange(options.days ?? 14, this.ctx.now());
    let cached = 0;
    for (let page = 0; page < RECENT_MAX_PAGES; page++) {
      const { data, error } = await this.ctx.remote.select('transactions', {
        columns: RECENT_SALE_COLUMNS,
        filters: [eq('shop_id', shopId), { column: 'created_at', op: 'gte', value: range.from }, { column: 'created_at', op: 'lte', value: range.to }],
        order: [{ column: 'created_at', ascending: true }, { column: 'id', ascending: true }],
        range: [page * RECENT_PAGE_SIZE, page * RECENT_PAGE_SIZE + RECENT_PAGE_SIZE - 1],
      });
      if (error) {
        this.ctx.logger.warn('[Sync] pull recent transactions failed:', error.message);
        break;
      }
      const rows = data ?? [];
      for (const row of rows) cached += await this.cacheRecentSale(shopId, row);
      if (rows.length < RECENT_PAGE_SIZE) break;
    }
    if (cached) {
      this.ctx.logger.log(`[Sync] Cached ${cached} transaction row(s) from CRM (${range.days}d)`);
      this.ctx.notifyLocalDataChanged('transactions', shopId);
    }
    return cached;
  }

  private async cacheRecentSale(shopId: string, row: Row): Promise<number> {
    const { db } = this.ctx;
    const id = String(row.id);
    let counted = 0;
    return db.transaction('rw', db.transactions, async () => {
      const local = await db.transactions.get(id);
      if (local?._syncStatus === 'pending') {
        if (!hasSupplierOrder(row.payment_details)) return 0;
        await db.transactions.put({ ...local, payment_details: overlayPaymentDetails(local.payment_details, row.payment_details) });
        return 1;
      }
      if (hasSupplierOrder(row.payment_details) && typeof row.receipt_number === 'string' && row.receipt_number) {
        const twins = await db.transactions
          .where('receipt_number')
          .equals(row.receipt_number)
          .filter((sale) => sale.id !== id && sale.shop_id === shopId && sale._syncStatus === 'pending')
          .toArray();
        for (const twin of twins) {
          await db.transactions.put({ ...twin, payment_details: overlayPaymentDetails(twin.payment_details, row.payment_details) });
          counted++;
        }
      }
      // The recent pull selects only some columns: keep the others the device has.
      await db.transactions.put({ ...(local ?? {}), ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.ctx.nowIso() });
      return counted + 1;
    });
  }

  /** The till's push after each sale: 400 ms after the last call, never while a sale is being completed. */
  schedulePushTransactions(shopId: string): void {
    if (this.salePushTimer !== undefined) clearTimeout(this.salePushTimer);
    this.salePushTimer = setTimeout(() => {
      this.salePushTimer = undefined;
      if (this.ctx.isPosSaleBusy()) return this.schedulePushTransactions(shopId);
      void this.forcePushPendingTransactions(shopId)
        .then(() => {
          if (this.ctx.isPosSaleBusy()) return this.schedulePushTransactions(shopId);
          this.ctx.notifyLocalDataChanged('transactions', shopId);
        })
        .catch((error: unknown) => this.ctx.logger.warn('[Sync] transaction push failed:', errorText(error)));
    }, SALE_PUSH_DEBOUNCE_MS);
  }

  // ------------------------------------------------------------ deleted sales

  private deletedSales(shopId: string): string[] {
    return readIdList(this.ctx.local, syncKeys.deletedSales(shopId));
  }

  isTransactionDeleted(shopId: string, id: string): boolean {
    return this.deletedSales(shopId).includes(id);
  }

  markTransactionDeleted(shopId: string, id: string): void {
    const list = this.deletedSales(shopId);
    if (!list.includes(id)) this.ctx.local.setItem(syncKeys.deletedSales(shopId), JSON.stringify([...list, id]));
  }

  /** After a server load: forget deletions the server has completed (ids it no longer returns). */
  keepDeletedTransactionsPresentOn(shopId: string, serverIds: ReadonlySet<string>): void {
    this.ctx.local.setItem(syncKeys.deletedSales(shopId), JSON.stringify(this.deletedSales(shopId).filter((id) => serverIds.has(id))));
  }

  // ------------------------------------------------------------ till orders

  /** The shop's local sales of the last 119 days, oldest first. */
  async loadTillOrdersFromLocal(shopId: string): Promise<StoredRecord[]> {
    const from = sinceLocalDay(this.ctx.now(), TILL_ORDER_DAYS).from;
    const sales = await this.ctx.db.transactions.where('[shop_id+created_at]').between([shopId, from], [shopId, '\uffff']).toArray();
    return sales.filter((sale) => !this.isTransactionDeleted(shopId, sale.id));
  }

  async refreshTillOrdersInBackground(shopId: string, options: { recover?: boolean } = {}): Promise<StoredRecord[]> {
    if (this.ctx.isPosSaleBusy()) {
      this.scheduleTillOrdersCloudRefresh(shopId, 8000);
      return this.loadTillOrdersFromLocal(shopId);
    }
    if (options.recover) await this.recoverAndPushTransactions(shopId, sinceLocalDay(this.ctx.now(), 13));
    await this.pullRecentTransactions(shopId, { days: 14 });
    await this.ctx.hooks.reconcileSupplierOrders?.(shopId);
    return this.loadTillOrdersFromLocal(shopId);
  }

  /** One pending refresh per page; re-armed while the till is busy. */
  scheduleTillOrdersCloudRefresh(shopId: string, delayMs = 12_000): void {
    if (this.tillOrdersTimer !== undefined) clearTimeout(this.tillOrdersTimer);
    this.tillOrdersTimer = setTimeout(() => {
      this.tillOrdersTimer = undefined;
      if (this.ctx.isPosSaleBusy()) return this.scheduleTillOrdersCloudRefresh(shopId, 5000);
      void this.ctx.runSerialLater(
        `till-orders:${shopId}`,
        async () => {
          if (this.ctx.isPosSaleBusy()) return this.scheduleTillOrdersCloudRefresh(shopId, 5000);
          await this.refreshTillOrdersInBackground(shopId);
        },
        500,
      );
    }, delayMs);
  }
}
