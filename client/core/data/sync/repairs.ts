/**
 * The synchroniser's repair paths: repairs are pulled by their own routine
 * (catch-up queries, tombstones), pending repairs are reconciled with the
 * server before every push, and a repair deleted on this device never comes
 * back.
 */
import { toCloudRepairRow } from '../../../repairs/logic/repair-record';
import { addTombstone, chunk, largestTime, repairServerCopyWins } from '../../logic/sync-rules';
import type { StoredRecord } from '../local-db';
import { eq, type Row } from '../sync-remote';
import { readIdList, syncKeys, type SyncContext } from './context';
import type { Puller } from './pull';
import type { SyncQueue } from './queue';

const REPAIR_PAGE_SIZE = 1000;
const REPAIR_MAX_PAGES = 25;
const REPAIR_INCREMENTAL_LIMIT = 1000;
const REPAIR_CATCH_UP_LIMIT = 40;
const REPAIR_CATCH_UP_MS = 8 * 60 * 60 * 1000;
const REPAIR_STRAY_CLEAN_INTERVAL_MS = 10 * 60 * 1000;

export class RepairSync {
  private readonly lastStrayClean = new Map<string, number>();
  /** Per repair, the end of the backend write under way for it. */
  private readonly turns = new Map<string, Promise<void>>();

  constructor(
    private readonly ctx: SyncContext,
    private readonly queue: SyncQueue,
    private readonly puller: Puller,
  ) {}

  /**
   * Runs a backend write of one repair once every earlier write of it has
   * answered. Two writes in flight at once can arrive in either order, and an
   * insert that finds the row already there becomes an update: an older state
   * of the repair would then overwrite a newer one on the server.
   */
  inTurn<T>(id: string, task: () => Promise<T>): Promise<T> {
    const run = (this.turns.get(id) ?? Promise.resolve()).then(task);
    const done = run.then(
      () => undefined,
      () => undefined,
    );
    this.turns.set(id, done);
    void done.then(() => {
      if (this.turns.get(id) === done) this.turns.delete(id);
    });
    return run;
  }

  /** The repair record as the backend takes it. */
  repairPayload(record: StoredRecord): Record<string, unknown> {
    return toCloudRepairRow(record);
  }

  private tombstones(): string[] {
    return readIdList(this.ctx.local, syncKeys.tombstones);
  }

  /** Remembers a repair deleted on this device so that pulls never bring it back. */
  addRepairTombstone(id: string): void {
    this.ctx.local.setItem(syncKeys.tombstones, JSON.stringify(addTombstone(this.tombstones(), id)));
  }

  isRepairTombstoned(id: string): boolean {
    return this.tombstones().includes(id);
  }

  /**
   * Deletes the older way of keeping extra contacts from the shop's local
   * repairs: at most every 10 minutes per shop, or now when forced.
   */
  async removeStrayContactKeys(shopId: string, force = true): Promise<void> {
    const nowMs = this.ctx.now().getTime();
    if (!force && nowMs - (this.lastStrayClean.get(shopId) ?? 0) < REPAIR_STRAY_CLEAN_INTERVAL_MS) return;
    this.lastStrayClean.set(shopId, nowMs);
    await this.ctx.db.repairs
      .where('shop_id')
      .equals(shopId)
      .modify((record) => {
        delete record.repair_contacts;
        delete record.repair_contact;
      });
  }

  /** Every queued repair payload becomes the filtered current local record. */
  async refilterQueuedPayloads(): Promise<void> {
    const { db } = this.ctx;
    const queued = await db.syncQueue.where('table').equals('repairs').toArray();
    for (const item of queued) {
      const record = await db.repairs.get(item.recordId);
      if (record && item.operation !== 'delete') await db.syncQueue.update(item.id, { payload: this.repairPayload(record) });
    }
  }

  /**
   * Stores the backend's row of a repair as its confirmed copy and drops its
   * queue items — unless the repair changed on this device since `seen` was
   * read: that change is newer than the row, and stays queued.
   */
  async adoptServerRow(seen: StoredRecord | undefined, row: Row): Promise<void> {
    const { db } = this.ctx;
    const id = String(row.id);
    await db.transaction('rw', db.repairs, db.syncQueue, async () => {
      if ((await db.repairs.get(id))?._modifiedAt !== seen?._modifiedAt) return;
      await this.ctx.storeSynced('repairs', row);
      await this.queue.dropQueueItems('repairs', id);
    });
  }

  /** Repairs before the queue: queued payloads follow the local record, the server's copy wins where it has it. */
  async reconcileRepairs(shopId: string): Promise<void> {
    const { db } = this.ctx;
    await this.removeStrayContactKeys(shopId, false);
    await this.refilterQueuedPayloads();
    const pending = (await db.repairs.where('_syncStatus').equals('pending').toArray()).filter((r) => r.shop_id === shopId);
    if (!pending.length) return;
    const onServer = new Map<string, Row>();
    for (const ids of chunk(pending.map((r) => r.id))) {
      const { data, error } = await this.ctx.remote.select('repairs', { filters: [{ column: 'id', op: 'in', value: ids }] });
      if (error) return;
      for (const row of data ?? []) onServer.set(String(row.id), row);
    }
    for (const record of pending) {
      // A write of this repair under way settles it; the server's copy read above may predate it.
      if (this.turns.has(record.id)) continue;
      const server = onServer.get(record.id);
      if (server && repairServerCopyWins(record, server, this.repairPayload(record))) {
        await this.adoptServerRow(record, server);
        continue;
      }
      const items = await db.syncQueue.where('recordId').equals(record.id).filter((i) => i.table === 'repairs').count();
      if (!items) await this.queue.enqueueSync('repairs', record._localOnly ? 'insert' : 'update', record.id, this.repairPayload(record));
    }
  }

  /** Pulls the shop's repairs (their own routine: catch-up queries, tombstones). */
  async syncRepairsFromServer(shopId: string): Promise<number> {
    const { db, remote, logger } = this.ctx;
    if (!this.ctx.online() || !shopId) return 0;
    const startedAt = this.ctx.nowIso();
    let meta = await db.syncMeta.get('repairs');
    if (meta?.lastPulledAt && (await db.repairs.where('shop_id').equals(shopId).count()) === 0) {
      logger.log('[Sync] Local repairs empty — resetting cursor for full pull');
      meta = { ...meta, lastPulledAt: null };
    }
    const byId = new Map<string, Row>();
    let nextCursor: string | null;
    if (meta?.lastPulledAt) {
      const incremental = await remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'updated_at', op: 'gt', value: meta.lastPulledAt }],
        order: [{ column: 'updated_at', ascending: true }],
        limit: REPAIR_INCREMENTAL_LIMIT,
      });
      if (incremental.error) {
        logger.warn('[Sync] Repairs incremental fetch failed:', incremental.error.message);
        return 0;
      }
      for (const row of incremental.data ?? []) byId.set(String(row.id), row);
      nextCursor = largestTime(incremental.data ?? [], 'updated_at');
      const since = new Date(this.ctx.now().getTime() - REPAIR_CATCH_UP_MS).toISOString();
      const created = await remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'created_at', op: 'gte', value: since }],
        order: [{ column: 'created_at', ascending: false }],
        limit: REPAIR_CATCH_UP_LIMIT,
      });
      if (created.error) logger.warn('[Sync] Repairs recent catch-up failed:', created.error.message);
      for (const row of created.data ?? []) byId.set(String(row.id), row);
      const touched = await remote.select('repairs', {
        filters: [eq('shop_id', shopId), { column: 'updated_at', op: 'gte', value: since }],
        order: [{ column: 'updated_at', ascending: false }],
        limit: REPAIR_CATCH_UP_LIMIT,
      });
      if (touched.error) logger.warn('[Sync] Repairs recent-updated catch-up failed:', touched.error.message);
      for (const row of touched.data ?? []) byId.set(String(row.id), row);
    } else {
      for (let page = 0; page < REPAIR_MAX_PAGES; page++) {
        const { data, error } = await remote.select('repairs', {
          filters: [eq('shop_id', shopId)],
          order: [{ column: 'created_at', ascending: false }, { column: 'id', ascending: true }],
          range: [page * REPAIR_PAGE_SIZE, page * REPAIR_PAGE_SIZE + REPAIR_PAGE_SIZE - 1],
        });
        if (error) {
          logger.warn('[Sync] Repair page fetch failed:', error.message);
          break;
        }
        for (const row of data ?? []) byId.set(String(row.id), row);
        if ((data ?? []).length < REPAIR_PAGE_SIZE) break;
      }
      nextCursor = largestTime([...byId.values()], 'updated_at') ?? startedAt;
    }
    const written = await this.puller.mergeServerRows('repairs', [...byId.values()]);
    if (nextCursor) await db.syncMeta.put({ table: 'repairs', lastPulledAt: nextCursor, lastPushedAt: meta?.lastPushedAt ?? null });
    if (written) this.ctx.notifyLocalDataChanged('repairs', shopId);
    return byId.size;
  }
}
