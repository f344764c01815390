/**
 * The live feed and the timers: the change feed of the shop's sales, the
 * periodic sync, the pending flush and the sync after the network returns,
 * and the syncs they run.
 */
import { sinceLocalDay } from '../../logic/sync-rules';
import type { Row } from '../sync-remote';
import { errorText, type SyncContext } from './context';
import type { EmailQueue } from './email';
import type { PhotoQueue } from './photos';
import type { Puller } from './pull';
import type { Pusher } from './push';
import type { RepairSync } from './repairs';
import type { SalesSync } from './sales';

export const PERIODIC_SYNC_MS = 120_000;
export const PENDING_FLUSH_MS = 12_000;
export const BACK_ONLINE_DELAY_MS = 3000;

export interface LiveFeedParts {
  puller: Puller;
  pusher: Pusher;
  repairs: RepairSync;
  sales: SalesSync;
  photos: PhotoQueue;
  email: EmailQueue;
}

export class LiveFeed {
  constructor(
    private readonly ctx: SyncContext,
    private readonly parts: LiveFeedParts,
  ) {}

  async quickSync(shopId: string, options: { transactionDays?: number } = {}): Promise<void> {
    const { puller, pusher, repairs, sales } = this.parts;
    await repairs.syncRepairsFromServer(shopId);
    await puller.pullTables(shopId, undefined, { incrementalOnly: true });
    await sales.pullRecentTransactions(shopId, { days: options.transactionDays ?? 1 });
    await pusher.pushSyncQueue(shopId);
  }

  async periodicSync(shopId: string): Promise<void> {
    const { puller, pusher, repairs, sales, photos, email } = this.parts;
    await repairs.syncRepairsFromServer(shopId);
    await puller.pullTables(shopId, undefined, { incrementalOnly: true });
    await sales.rateLimitedRecovery(shopId, sinceLocalDay(this.ctx.now(), 0));
    await sales.pullRecentTransactions(shopId, { days: 1 });
    await pusher.pushSyncQueue(shopId);
    await photos.uploadPendingPhotos(shopId);
    await email.flushEmailQueue();
  }

  async backOnlineSync(shopId: string): Promise<void> {
    const { puller, pusher, repairs, sales, photos } = this.parts;
    await repairs.syncRepairsFromServer(shopId);
    await puller.pullTables(shopId, undefined, { incrementalOnly: true, pageLimit: 2000 });
    await sales.rateLimitedRecovery(shopId, sinceLocalDay(this.ctx.now(), 7));
    await pusher.pushSyncQueue(shopId);
    await photos.uploadPendingPhotos(shopId);
  }

  async pendingFlush(shopId: string): Promise<void> {
    const { db } = this.ctx;
    const pendingRepair = await db.repairs.where('_syncStatus').equals('pending').filter((r) => r.shop_id === shopId).count();
    const queued = await db.syncQueue.count();
    const pendingSales = await db.transactions.where('_syncStatus').equals('pending').filter((r) => r.shop_id === shopId).count();
    if (!pendingRepair && !queued && !pendingSales) return;
    await this.parts.repairs.reconcileRepairs(shopId);
    await this.parts.pusher.pushSyncQueue(shopId);
  }

  /**
   * The live feed of the shop's sales and the timers (periodic sync, pending
   * flush, the sync after the network returns). Returns the stop function.
   */
  startLiveSync(shopId: string, events: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window): () => void {
    const { logger } = this.ctx;
    const unsubscribe = this.ctx.remote.subscribeTransactions(shopId, (change) => {
      void this.applyLiveChange(shopId, change).catch((error: unknown) => logger.warn('[Sync] transaction realtime apply failed:', errorText(error)));
    });
    const onOnline = () => {
      logger.log('[Sync] Back online — scheduling sync...');
      void this.ctx.runSerialLater(`online-full:${shopId}`, () => this.backOnlineSync(shopId), BACK_ONLINE_DELAY_MS);
      void this.parts.email.flushEmailQueue();
    };
    events?.addEventListener('online', onOnline);
    const periodic = setInterval(() => {
      if (this.ctx.online()) void this.ctx.runSerial(`periodic:${shopId}`, () => this.periodicSync(shopId));
    }, PERIODIC_SYNC_MS);
    const flush = setInterval(() => {
      if (this.ctx.online()) void this.ctx.runSerial(`pending-flush:${shopId}`, () => this.pendingFlush(shopId));
    }, PENDING_FLUSH_MS);
    return () => {
      unsubscribe();
      events?.removeEventListener('online', onOnline);
      clearInterval(periodic);
      clearInterval(flush);
    };
  }

  private async applyLiveChange(shopId: string, change: { eventType: string; new: Row; old: Row }): Promise<void> {
    const { db } = this.ctx;
    if (change.eventType === 'DELETE') {
      if (typeof change.old.id === 'string') await db.transactions.delete(change.old.id);
    } else {
      const row = change.new;
      if (typeof row.id !== 'string') return;
      const written = await db.transaction('rw', db.transactions, async () => {
        const local = await db.transactions.get(row.id as string);
        if (local?._syncStatus === 'pending') return false;
        await this.ctx.storeSynced('transactions', row);
        return true;
      });
      if (!written) return;
    }
    this.ctx.notifyLocalDataChanged('transactions', shopId);
  }
}
