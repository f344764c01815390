/**
 * The repairs page follows other devices: one change feed of the shop's
 * repairs and one of its drafts. A repair deleted here never comes back, and
 * a change still pending here is never overwritten.
 */
import type { RowChange } from '../../core/data/sync-remote';
import type { Repair } from '../logic/repair-record';
import { applyIncomingRepair, pageDeps, type RepairsDeps } from './repair-store';

export interface RepairFeedHandlers {
  /** A repair row was written locally (inserted or updated). */
  onRepair: (repair: Repair, kind: 'insert' | 'update') => void;
  onRepairDeleted: (id: string) => void;
  /** The drafts changed: an insert or update reloads them, a delete names the draft. */
  onDraftsChanged: (deletedId: string | null) => void;
}

/**
 * Subscribes both feeds under the page's counter ("repairs-realtime-<n>",
 * "repair-drafts-realtime-<n>"); answers the stop function.
 */
export function followShopRepairs(shopId: string, counter: number, handlers: RepairFeedHandlers, deps: RepairsDeps = pageDeps()): () => void {
  const { engine } = deps;
  const onRepairChange = async (change: RowChange) => {
    if (change.eventType === 'DELETE') {
      const id = typeof change.old.id === 'string' ? change.old.id : '';
      if (!id) return;
      await engine.db.repairs.delete(id);
      handlers.onRepairDeleted(id);
      return;
    }
    if (await applyIncomingRepair(change.new, deps)) {
      const stored = await engine.db.repairs.get(String(change.new.id));
      if (stored) handlers.onRepair(stored as unknown as Repair, change.eventType === 'INSERT' ? 'insert' : 'update');
    }
  };
  const stopRepairs = engine.context.remote.subscribeShopTable(`repairs-realtime-${counter}`, 'repairs', shopId, (change) => {
    void onRepairChange(change).catch((error: unknown) => engine.context.logger.warn('[Sync] repair realtime apply failed:', error));
  });
  const stopDrafts = engine.context.remote.subscribeShopTable(`repair-drafts-realtime-${counter}`, 'repair_drafts', shopId, (change) => {
    if (change.eventType === 'DELETE') {
      const id = typeof change.old.id === 'string' ? change.old.id : null;
      if (id) void engine.db.repairDrafts.delete(id);
      handlers.onDraftsChanged(id);
    } else {
      handlers.onDraftsChanged(null);
    }
  });
  return () => {
    stopRepairs();
    stopDrafts();
  };
}
