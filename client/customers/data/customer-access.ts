/**
 * What the customer functions work with: the device's local store, the
 * backend client, the network flag and the synchroniser's write and merge.
 * Pages use the page's own (`pageCustomerAccess`); a test or another
 * device's till passes its own.
 */
import { getSupabase, isOnline, type BackendClient } from '../../core/data/backend-client';
import type { LocalDb } from '../../core/data/local-db';
import { localDb, mergeServerRows, newId, pushSyncQueue, saveLocalRecord } from '../../core/data/local-store';
import type { SyncOperation } from '../../core/logic/sync-rules';

export interface CustomerAccess {
  db: LocalDb;
  /** The backend client; reached only while `online()` says so. */
  client: () => BackendClient;
  online: () => boolean;
  /** Writes a record locally as pending and queues its change. */
  save: (table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>) => Promise<void>;
  /** Merges backend rows into a local store by the synchroniser's rules. */
  merge: (store: string, rows: Record<string, unknown>[]) => Promise<number>;
  /** Sends the queued changes of the shop now (best effort). */
  push: (shopId: string) => Promise<void>;
  now: () => Date;
  makeId: () => string;
}

export function pageCustomerAccess(): CustomerAccess {
  return {
    db: localDb(),
    client: getSupabase,
    online: isOnline,
    save: saveLocalRecord,
    merge: mergeServerRows,
    push: pushSyncQueue,
    now: () => new Date(),
    makeId: newId,
  };
}

/** The text of whatever a backend call threw or answered. */
export function errorMessage(error: unknown): string {
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}
