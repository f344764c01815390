/**
 * Repair storage: every repair is written on the device first (pending and
 * queued) and reaches the backend in the background or at once; the backend
 * writes are idempotent, survive unknown columns and are verified. Deleted
 * repairs are remembered so that nothing brings them back.
 */
import { isDuplicateKey, RECORD_WRITE_MAX_RETRIES, writeStrippingMissingColumns } from '../../logic/missing-column';
import { toCloudRepairRow } from '../../../repairs/logic/repair-record';
import { makeTicketNumber, pickRepairId } from '../../../repairs/logic/tickets';
import type { StoredRecord } from '../local-db';
import { eq, type Row } from '../sync-remote';
import { errorText, type SyncContext } from './context';
import type { SyncQueue } from './queue';
import type { RepairSync } from './repairs';

export type BackendWrite = { ok: true; row: Row | null } | { ok: false; error: string };

export interface CreateRepairResult {
  repair: StoredRecord;
  cloudSynced: boolean;
  error?: string;
}

export interface SaveRepairResult {
  cloudSynced: boolean;
  error?: string;
}

export class RepairStorage {
  constructor(
    private readonly ctx: SyncContext,
    private readonly queue: SyncQueue,
    private readonly repairs: RepairSync,
  ) {}

  // ------------------------------------------------------------ backend writes

  /** Inserts a repair (a duplicate id becomes an update) and checks that the row is there. */
  async backendInsert(record: Record<string, unknown>): Promise<BackendWrite> {
    const { remote } = this.ctx;
    const row = toCloudRepairRow(record);
    try {
      const inserted = await writeStrippingMissingColumns(row, (p) => remote.insert('repairs', p, { returning: true }), RECORD_WRITE_MAX_RETRIES);
      if (!inserted.ok) {
        if (!isDuplicateKey(inserted.error)) return { ok: false, error: inserted.error.message };
        const { id, ...rest } = row;
        const patch = Object.fromEntries(Object.entries(rest).filter(([key]) => !inserted.stripped.includes(key)));
        const updated = await writeStrippingMissingColumns(patch, (p) => remote.update('repairs', p, [eq('id', id)]), RECORD_WRITE_MAX_RETRIES);
        if (!updated.ok) return { ok: false, error: updated.error.message };
        const back = updated.data?.[0] ?? null;
        return back ? { ok: true, row: back } : { ok: false, error: 'Update returned no data' };
      }
      if (!inserted.data && !inserted.emptied) return { ok: false, error: 'Insert returned no data' };
      const check = await remote.select('repairs', { columns: 'id', filters: [eq('id', row.id)], limit: 1 });
      if (check.error) return { ok: false, error: check.error.message };
      if (!check.data?.length) return { ok: false, error: 'Cloud verification failed — row not found after save' };
      return { ok: true, row: inserted.data };
    } catch (error) {
      return { ok: false, error: errorText(error) || 'Network error' };
    }
  }

  /** Updates a repair's fields, dropping columns the backend does not know. */
  async backendUpdate(shopId: string, id: string, fields: Record<string, unknown>): Promise<BackendWrite> {
    const { id: _id, ...patch } = toCloudRepairRow(fields);
    if (!Object.keys(patch).length) return { ok: false, error: 'No valid columns left to update' };
    try {
      const result = await writeStrippingMissingColumns(patch, (p) => this.ctx.remote.update('repairs', p, [eq('id', id), eq('shop_id', shopId)]), RECORD_WRITE_MAX_RETRIES - 1);
      if (!result.ok) return { ok: false, error: result.stripped.length >= RECORD_WRITE_MAX_RETRIES - 1 ? 'Cloud update failed after stripping columns' : result.error.message };
      if (result.emptied) return { ok: false, error: 'No valid columns left to update' };
      const back = result.data?.[0] ?? null;
      return back ? { ok: true, row: back } : { ok: false, error: 'Cloud update matched no row' };
    } catch (error) {
      return { ok: false, error: errorText(error) || 'Network error' };
    }
  }

  // ------------------------------------------------------------ saves

  /**
   * Books a new repair: written locally (pending, queued) with its ticket
   * number, then sent to the backend — at once when `awaitCloud`, else in
   * the background. Without a given id a fresh one is picked whose ticket
   * number no other repair on this device has.
   */
  async createRepair(shopId: string, fields: Record<string, unknown>, id?: string, options: { awaitCloud?: boolean } = {}): Promise<CreateRepairResult> {
    const now = this.ctx.now();
    const at = now.toISOString();
    const repairId = id ?? (await this.freshRepairId(shopId, now));
    const ticket = makeTicketNumber(repairId, now);
    const record: StoredRecord = {
      ...fields,
      id: repairId,
      shop_id: shopId,
      ticket_number: ticket,
      created_at: at,
      updated_at: at,
      _syncStatus: 'pending',
      _localOnly: true,
      _modifiedAt: at,
    };
    await this.writeLocal(record, 'insert', toCloudRepairRow(record));
    const send = () => this.sendLatest(shopId, repairId, { booking: true });
    if (!options.awaitCloud) {
      void send().catch((error: unknown) => this.ctx.logger.warn('[Sync] repair insert failed:', errorText(error)));
      return { repair: record, cloudSynced: false };
    }
    const result = await send();
    if (!result.ok) return { repair: record, cloudSynced: false, error: result.error };
    return { repair: ((await this.ctx.db.repairs.get(repairId)) as StoredRecord | undefined) ?? record, cloudSynced: true };
  }

  /** Merges fields into a repair: locally at once (pending, queued), then to the backend. */
  async saveRepair(shopId: string, id: string, fields: Record<string, unknown>, options: { awaitCloud?: boolean } = {}): Promise<SaveRepairResult> {
    const at = this.ctx.nowIso();
    const existing = await this.ctx.db.repairs.get(id);
    const base: Record<string, unknown> = existing ?? { created_at: fields.created_at ?? at, status: fields.status ?? 'intake' };
    const record: StoredRecord = {
      ...base,
      ...fields,
      id,
      shop_id: shopId,
      updated_at: at,
      _syncStatus: 'pending',
      _localOnly: existing ? existing._localOnly === true : true,
      _modifiedAt: at,
    };
    const operation = existing && !existing._localOnly ? 'update' : 'insert';
    await this.writeLocal(record, operation, toCloudRepairRow({ ...fields, updated_at: at, id, shop_id: shopId }));
    const send = () => this.sendLatest(shopId, id, { booking: false });
    if (!options.awaitCloud) {
      void send().then(
        (result) => {
          if (!result.ok) this.ctx.logger.warn('[Sync] repair save failed:', result.error);
        },
        (error: unknown) => this.ctx.logger.warn('[Sync] repair save failed:', errorText(error)),
      );
      return { cloudSynced: false };
    }
    const result = await send();
    return result.ok ? { cloudSynced: true } : { cloudSynced: false, error: result.error };
  }

  /**
   * Removes a repair everywhere: remembered as deleted, its queue items and
   * local row dropped, the backend row deleted in the background — or a
   * queued delete when that does not succeed.
   */
  async deleteRepair(shopId: string, id: string): Promise<void> {
    const { db } = this.ctx;
    this.repairs.addRepairTombstone(id);
    await db.transaction('rw', db.repairs, db.syncQueue, async () => {
      await this.queue.dropQueueItems('repairs', id);
      await db.repairs.delete(id);
    });
    this.ctx.notifyLocalDataChanged('repairs', shopId);
    void (async () => {
      let deleted = false;
      try {
        if (this.ctx.online()) {
          const { data, error } = await this.ctx.remote.remove('repairs', [eq('id', id), eq('shop_id', shopId)], { returning: true });
          deleted = !error && !!data?.length;
        }
      } catch {
        deleted = false;
      }
      if (!deleted) await this.queue.enqueueSync('repairs', 'delete', id, { id, shop_id: shopId });
    })().catch((error: unknown) => this.ctx.logger.warn('[Sync] repair delete failed:', errorText(error)));
  }

  /** Sends every pending repair of the shop now; answers how many went and the distinct errors. */
  async forcePushRepairs(shopId: string): Promise<{ synced: number; errors: string[] }> {
    const { db } = this.ctx;
    await this.repairs.removeStrayContactKeys(shopId);
    await this.repairs.refilterQueuedPayloads();
    const pending = (await db.repairs.where('_syncStatus').equals('pending').toArray()).filter((r) => r.shop_id === shopId);
    let synced = 0;
    const errors = new Set<string>();
    for (const { id } of pending) {
      const result = await this.repairs.inTurn(id, async (): Promise<BackendWrite | null> => {
        // Read again in turn: a write of this repair that was under way may have sent it already.
        const record = await db.repairs.get(id);
        if (!record || record._syncStatus !== 'pending') return null;
        let written: BackendWrite;
        if (record._localOnly) {
          written = await this.backendInsert(record);
        } else {
          const update = await this.backendUpdate(shopId, id, record);
          written = update.ok ? update : await this.backendInsert(record);
          if (!written.ok) written = { ok: false, error: written.error || (update.ok ? '' : update.error) || 'Update failed' };
        }
        if (written.ok) await this.markSynced(record, written.row);
        return written;
      });
      if (!result) continue;
      if (!result.ok) {
        errors.add(result.error);
        continue;
      }
      synced++;
    }
    return { synced, errors: [...errors] };
  }

  /** The shop's repairs still waiting for the backend. */
  async countPendingRepairs(shopId: string): Promise<number> {
    return this.ctx.db.repairs.where('_syncStatus').equals('pending').filter((r) => r.shop_id === shopId).count();
  }

  /** The distinct errors of the queue items of the shop's pending repairs. */
  async pendingRepairErrors(shopId: string): Promise<string[]> {
    const { db } = this.ctx;
    const pending = new Set(
      (await db.repairs.where('_syncStatus').equals('pending').toArray()).filter((r) => r.shop_id === shopId).map((r) => r.id),
    );
    const items = await db.syncQueue.where('table').equals('repairs').toArray();
    return [...new Set(items.filter((item) => pending.has(item.recordId) && item.error).map((item) => item.error!))];
  }

  // ------------------------------------------------------------ inside

  private async freshRepairId(shopId: string, now: Date): Promise<string> {
    const taken = new Set(
      (await this.ctx.db.repairs.where('shop_id').equals(shopId).toArray()).map((r) => String(r.ticket_number ?? '').toLowerCase()),
    );
    return pickRepairId(this.ctx.makeId, now, (ticket) => taken.has(ticket.toLowerCase()));
  }

  private async writeLocal(record: StoredRecord, operation: 'insert' | 'update', payload: Record<string, unknown>): Promise<void> {
    const { db } = this.ctx;
    await db.transaction('rw', db.repairs, db.syncQueue, async () => {
      await db.repairs.put(record);
      await this.queue.enqueueInTransaction('repairs', operation, record.id, payload);
    });
    this.ctx.notifyLocalDataChanged('repairs', (record.shop_id as string | undefined) ?? null);
  }

  /**
   * Sends the repair as it stands on the device when its turn comes — the
   * whole row, so that earlier changes still queued for it go too (a success
   * drops its queue item) — as an insert until the backend has confirmed it
   * once. Nothing is sent when a write before it already sent this state.
   * A booking takes the row the backend answers and tells the views; a later
   * save keeps the local row as it is.
   */
  private sendLatest(shopId: string, id: string, { booking }: { booking: boolean }): Promise<BackendWrite> {
    return this.repairs.inTurn(id, async (): Promise<BackendWrite> => {
      if (!this.ctx.online()) return { ok: false, error: 'Offline' };
      const record = await this.ctx.db.repairs.get(id);
      if (!record || this.repairs.isRepairTombstoned(id)) return { ok: false, error: 'Repair deleted on this device' };
      if (record._syncStatus !== 'pending') return { ok: true, row: null };
      const result = record._localOnly ? await this.backendInsert(record) : await this.backendUpdate(shopId, id, record);
      if (result.ok) {
        await this.markSynced(record, booking ? result.row : null);
        if (booking) this.ctx.notifyLocalDataChanged('repairs', shopId);
      }
      return result;
    });
  }

  /**
   * The local row as the backend confirmed it: the server's row (or the
   * local one) as synced, its queue items gone — unless the repair was
   * changed or deleted on this device while the write was under way.
   */
  private async markSynced(sent: StoredRecord, serverRow: Row | null): Promise<void> {
    const { db } = this.ctx;
    await db.transaction('rw', db.repairs, db.syncQueue, async () => {
      const current = await db.repairs.get(sent.id);
      if (!current || this.repairs.isRepairTombstoned(sent.id) || current._modifiedAt !== sent._modifiedAt) return;
      const confirmed = serverRow ? { ...current, ...(serverRow as StoredRecord) } : current;
      await db.repairs.put({ ...confirmed, _syncStatus: 'synced', _localOnly: false, _modifiedAt: current._modifiedAt });
      await this.queue.dropQueueItems('repairs', sent.id);
    });
  }
}
