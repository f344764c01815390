/**
 * Local writes and the sync queue: a record is written as pending together
 * with its queue item, and queue items of one record and operation coalesce.
 */
import { coalescePayload, withoutBookkeeping, type SyncOperation } from '../../logic/sync-rules';
import type { SyncQueueItem } from '../local-db';
import type { SyncContext } from './context';

export class SyncQueue {
  constructor(private readonly ctx: SyncContext) {}

  /** Adds a change to the queue, or folds it into the queued change of the same record and operation. */
  async enqueueSync(table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>): Promise<void> {
    const { db } = this.ctx;
    await db.transaction('rw', db.syncQueue, async () => {
      await this.enqueueInTransaction(table, operation, recordId, payload);
    });
  }

  /** The enqueue step alone, for callers already inside a transaction over the queue. */
  async enqueueInTransaction(table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>): Promise<void> {
    const { db, logger } = this.ctx;
    const matches = (await db.syncQueue.where('recordId').equals(recordId).toArray())
      .filter((item) => item.table === table && item.operation === operation)
      .sort((a, b) => a.createdAt.localeCompare(b.createdAt));
    const [first, ...rest] = matches;
    if (first) {
      const next: SyncQueueItem = {
        ...first,
        payload: coalescePayload(operation, first.payload, payload),
        createdAt: this.ctx.nowIso(),
        attempts: 0,
      };
      delete next.error;
      await db.syncQueue.put(next);
      if (rest.length) await db.syncQueue.bulkDelete(rest.map((item) => item.id));
      logger.log(`[Sync] Updated queued ${operation} on ${table}/${recordId}`);
      return;
    }
    await db.syncQueue.add({ id: this.ctx.makeId(), table, operation, payload, recordId, createdAt: this.ctx.nowIso(), attempts: 0 });
    logger.log(`[Sync] Queued ${operation} on ${table}/${recordId}`);
  }

  /**
   * Writes a record locally as pending and queues its change, in one
   * transaction; the change notice follows the commit. Deletes remove the
   * local record and queue the delete.
   */
  async saveLocal(table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>): Promise<void> {
    const { db } = this.ctx;
    const store = this.ctx.store(table);
    const existing = await store.get(record.id);
    await db.transaction('rw', store, db.syncQueue, async () => {
      if (operation === 'delete') {
        await store.delete(record.id);
      } else {
        await store.put({
          ...(existing ?? {}),
          ...record,
          _syncStatus: 'pending',
          _localOnly: operation === 'insert' ? true : (existing?._localOnly ?? false),
          _modifiedAt: this.ctx.nowIso(),
        });
      }
      await this.enqueueInTransaction(table, operation, record.id, payload ?? withoutBookkeeping(record));
    });
    this.ctx.notifyLocalDataChanged(table, (record.shop_id as string | undefined) ?? (existing?.shop_id as string | undefined) ?? null, [record.id]);
  }

  /** Removes every queue item of one record. */
  async dropQueueItems(table: string, recordId: string): Promise<void> {
    const { db } = this.ctx;
    const ids = await db.syncQueue.where('recordId').equals(recordId).filter((item) => item.table === table).primaryKeys();
    await db.syncQueue.bulkDelete(ids);
  }

  /** Queues every pending sale of the shop (or of every shop) that has no queue item. */
  async requeuePendingTransactions(shopId?: string): Promise<number> {
    const { db } = this.ctx;
    const pending = await db.transactions.where('_syncStatus').equals('pending').toArray();
    if (!pending.length) return 0;
    const queuedSales = new Set((await db.syncQueue.where('table').equals('transactions').toArray()).map((item) => item.recordId));
    let queued = 0;
    for (const sale of pending) {
      if (shopId && sale.shop_id !== shopId) continue;
      if (queuedSales.has(sale.id)) continue;
      await this.enqueueSync('transactions', sale._localOnly ? 'insert' : 'update', sale.id, withoutBookkeeping(sale));
      queued++;
    }
    return queued;
  }
}
