/**
 * Intake drafts: an unfinished intake form kept on the device and on the
 * backend, so that it survives a closed form, a reload or a change of device.
 * A draft is written locally as pending with a queue item and then sent; one
 * the backend did not take stays pending and is sent by the synchroniser.
 */
import type { StoredRecord } from '../../core/data/local-db';
import { eq } from '../../core/data/sync-remote';
import { isDraftStale, type RepairDraft } from '../logic/drafts';
import { hasDraftContent } from '../logic/intake-form';
import type { Repair } from '../logic/repair-record';
import { pageDeps, type RepairsDeps } from './repair-store';

export const AUTOSAVE_DELAY_MS = 1500;

/** Who saves a draft: the signed-in user and the staff member at the till. */
export interface DraftAuthor {
  userId: string;
  userName: string;
  staffId: string | null;
  staffName: string | null;
}

const TABLE = 'repairDrafts';

function draftRow(draft: RepairDraft): Record<string, unknown> {
  return {
    id: draft.id,
    shop_id: draft.shop_id,
    user_id: draft.user_id,
    user_name: draft.user_name,
    staff_id: draft.staff_id,
    staff_name: draft.staff_name,
    draft_data: draft.draft_data,
    updated_at: draft.updated_at,
  };
}

export class DraftStore {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private pendingSave: (() => Promise<unknown>) | null = null;

  constructor(private readonly deps: RepairsDeps = pageDeps()) {}

  private get engine() {
    return this.deps.engine;
  }

  /** The shop's drafts on this device, newest first. */
  async localDrafts(shopId: string): Promise<RepairDraft[]> {
    const rows = (await this.engine.db.repairDrafts.where('shop_id').equals(shopId).toArray()) as unknown as RepairDraft[];
    return rows.sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
  }

  /**
   * The shop's drafts without stale ones (deleted as they are found): the
   * local ones, then — online — the backend's, which are kept locally.
   */
  async loadDrafts(shopId: string, repairs: readonly Repair[]): Promise<RepairDraft[]> {
    const local = await this.localDrafts(shopId);
    await this.dropStale(shopId, local, repairs, false);
    if (!this.engine.context.online()) return this.localDrafts(shopId);
    const answer = await this.engine.context.remote.select('repair_drafts', { filters: [eq('shop_id', shopId)], order: [{ column: 'created_at', ascending: false }] });
    if (answer.error || !answer.data) return this.localDrafts(shopId);
    const server = answer.data as unknown as RepairDraft[];
    const stale = await this.dropStale(shopId, server, repairs, true);
    const fresh = server.filter((draft) => !stale.has(draft.id));
    const onServer = new Set(server.map((draft) => draft.id));
    await this.engine.db.transaction('rw', this.engine.db.repairDrafts, async () => {
      // A draft finished or deleted on another device is gone from the backend: forget it here too.
      const gone = (await this.engine.db.repairDrafts.where('shop_id').equals(shopId).toArray()).filter((d) => d._syncStatus === 'synced' && !d._localOnly && !onServer.has(d.id));
      await this.engine.db.repairDrafts.bulkDelete(gone.map((d) => d.id));
      for (const draft of fresh) {
        const mine = await this.engine.db.repairDrafts.get(draft.id);
        if (mine?._syncStatus === 'pending') continue;
        await this.engine.db.repairDrafts.put({ ...(draft as unknown as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.engine.context.nowIso() });
      }
    });
    return this.localDrafts(shopId);
  }

  /** Deletes the stale ones of these drafts (on the backend too when asked); answers their ids. */
  async dropStale(shopId: string, drafts: readonly RepairDraft[], repairs: readonly Repair[], onBackend: boolean): Promise<Set<string>> {
    const stale = new Set(drafts.filter((draft) => isDraftStale(draft, repairs)).map((draft) => draft.id));
    for (const id of stale) await this.removeDraft(shopId, id, onBackend);
    return stale;
  }

  /** Deletes every stale draft of the shop on this device (when the repairs or drafts change). */
  async pruneStaleDrafts(shopId: string, repairs: readonly Repair[]): Promise<number> {
    return (await this.dropStale(shopId, await this.localDrafts(shopId), repairs, true)).size;
  }

  /**
   * Saves a draft of the intake form (when it has content): locally at once,
   * pending and queued, then to the backend when online.
   */
  async saveDraft(shopId: string, author: DraftAuthor | null, draftId: string, data: Record<string, unknown>): Promise<RepairDraft | null> {
    if (!shopId || !author?.userId || !hasDraftContent(data)) return null;
    const { db, context } = this.engine;
    const at = context.nowIso();
    const existing = (await db.repairDrafts.get(draftId)) as unknown as RepairDraft | undefined;
    const draft: RepairDraft = {
      id: draftId,
      shop_id: shopId,
      user_id: author.userId,
      user_name: author.userName,
      staff_id: author.staffId,
      staff_name: author.staffName,
      draft_data: data,
      created_at: existing?.created_at ?? at,
      updated_at: at,
    };
    await this.engine.queue.saveLocal(TABLE, existing && !existing._localOnly ? 'update' : 'insert', draft as unknown as StoredRecord, draftRow(draft));
    if (context.online()) await this.sendDraft(draft);
    return ((await db.repairDrafts.get(draftId)) as unknown as RepairDraft) ?? draft;
  }

  private async sendDraft(draft: RepairDraft): Promise<void> {
    const { db, context, queue } = this.engine;
    const { error } = await context.remote.upsert('repair_drafts', [draftRow(draft)], 'id');
    if (error) {
      // Left pending with its queue item: the synchroniser sends it on the next round.
      context.logger.warn('[Sync] draft save failed:', error.message);
      return;
    }
    await db.transaction('rw', db.repairDrafts, db.syncQueue, async () => {
      const current = await db.repairDrafts.get(draft.id);
      if (!current || current.updated_at !== draft.updated_at) return;
      await db.repairDrafts.put({ ...current, _syncStatus: 'synced', _localOnly: false });
      await queue.dropQueueItems(TABLE, draft.id);
    });
  }

  /** Saves after 1.5 s; a newer call within that time replaces the older one. */
  autoSave(shopId: string, author: DraftAuthor | null, draftId: string, data: Record<string, unknown>): Promise<void> {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.pendingSave = () => this.saveDraft(shopId, author, draftId, data);
    return new Promise((resolve) => {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        const save = this.pendingSave;
        this.pendingSave = null;
        void (save ? save() : Promise.resolve())
          .catch((error: unknown) => this.engine.context.logger.warn('[Sync] draft autosave failed:', error))
          .then(() => resolve());
      }, AUTOSAVE_DELAY_MS);
    });
  }

  /** Runs a waiting autosave now (the form is closing). */
  async flushAutoSave(): Promise<void> {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const save = this.pendingSave;
    this.pendingSave = null;
    if (save) await save();
  }

  /** Forgets a waiting autosave (the draft became empty or was saved as a repair). */
  cancelAutoSave(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.pendingSave = null;
  }

  /** Deletes a draft here and on the backend (a delete is queued when the backend cannot be reached). */
  async deleteDraft(shopId: string, id: string): Promise<void> {
    await this.removeDraft(shopId, id, true);
  }

  /** The draft's repair has been saved: the draft goes. */
  async finalizeDraft(shopId: string, id: string): Promise<void> {
    this.cancelAutoSave();
    await this.removeDraft(shopId, id, true);
  }

  private async removeDraft(shopId: string, id: string, onBackend: boolean): Promise<void> {
    const { db, context, queue } = this.engine;
    await db.transaction('rw', db.repairDrafts, db.syncQueue, async () => {
      await db.repairDrafts.delete(id);
      await queue.dropQueueItems(TABLE, id);
    });
    context.notifyLocalDataChanged(TABLE, shopId);
    if (!onBackend) return;
    const { error } = context.online() ? await context.remote.remove('repair_drafts', [eq('id', id)]) : { error: { message: 'Offline' } };
    if (error) await queue.enqueueSync(TABLE, 'delete', id, { id, shop_id: shopId });
  }
}
