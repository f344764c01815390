/**
 * What the stock functions work with: a local store and its synchroniser, the
 * backend, the clock and the id maker. Pages get the page's own; tests hand in
 * a till of their own (two tills in one test are two sets of these).
 */
import { getSupabase, isOnline } from '../../core/data/backend-client';
import type { LocalDb, StoredRecord } from '../../core/data/local-db';
import { getSyncEngine } from '../../core/data/local-store';
import { cachedCurrencyCode } from '../../core/data/settings-store';
import type { SyncEngine } from '../../core/data/sync-engine';
import { supabaseRemote, type SyncRemote } from '../../core/data/sync-remote';
import { newId as makeId } from '../../core/logic/ids';
import type { SyncOperation } from '../../core/logic/sync-rules';

export interface StockLogger {
  log: (...args: unknown[]) => void;
  warn: (...args: unknown[]) => void;
}

export interface StockDeps {
  db: LocalDb;
  remote: SyncRemote;
  /** Writes a record locally as pending and queues its change, in one transaction. */
  saveLocal: (table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>) => Promise<void>;
  /** Pushes the sync queue (stock deltas go through the procedures with their operation ids). */
  pushQueue: (shopId: string) => Promise<void>;
  notify: (table: string, shopId: string | null) => void;
  isOnline: () => boolean;
  now: () => Date;
  newId: () => string;
  currency: () => string;
  logger: StockLogger;
  /** Starts work whose loss is acceptable (audit inserts); it never fails or delays the caller. */
  background: (label: string, task: () => Promise<unknown>) => void;
  files: FileStore;
}

/** The backend's file storage as photos use it. */
export interface FileStore {
  /** Uploads without overwriting; answers the public address. */
  upload(bucket: string, path: string, body: Blob | ArrayBuffer | Uint8Array, contentType?: string): Promise<{ publicUrl: string | null; error: { message: string } | null }>;
  remove(bucket: string, paths: string[]): Promise<{ error: { message: string } | null }>;
}

/** A record of the local store read as the given shape. */
export type Stored<T> = T & StoredRecord;

/** The stock functions' dependencies over a synchroniser and a backend seam. */
export function stockDepsOf(engine: SyncEngine, remote: SyncRemote, online: () => boolean, overrides: Partial<StockDeps> = {}): StockDeps {
  const logger = overrides.logger ?? console;
  return {
    db: engine.db,
    remote,
    saveLocal: (table, operation, record, payload) => engine.saveLocal(table, operation, record, payload),
    pushQueue: (shopId) => engine.pushSyncQueue(shopId),
    notify: (table, shopId) => engine.notifyLocalDataChanged(table, shopId),
    isOnline: online,
    now: () => new Date(),
    newId: () => makeId(),
    currency: () => 'GBP',
    logger,
    background: (label, task) => {
      void Promise.resolve()
        .then(task)
        .catch((error: unknown) => logger.warn(`[Offline] ${label} skipped:`, error instanceof Error ? error.message : String(error)));
    },
    files: {
      upload: (bucket, path, body) => remote.upload(bucket, path, body),
      remove: async () => ({ error: null }),
    },
    ...overrides,
  };
}

/** The storage of the one backend client. */
function backendFiles(): FileStore {
  return {
    async upload(bucket, path, body, contentType) {
      try {
        const storage = getSupabase().storage.from(bucket);
        const { error } = await storage.upload(path, body, { cacheControl: '3600', upsert: false, contentType: contentType || 'image/png' });
        if (error) return { publicUrl: null, error: { message: error.message } };
        return { publicUrl: storage.getPublicUrl(path).data.publicUrl, error: null };
      } catch (error) {
        return { publicUrl: null, error: { message: error instanceof Error ? error.message : String(error) } };
      }
    },
    async remove(bucket, paths) {
      try {
        const { error } = await getSupabase().storage.from(bucket).remove(paths);
        return { error: error ? { message: error.message } : null };
      } catch (error) {
        return { error: { message: error instanceof Error ? error.message : String(error) } };
      }
    },
  };
}

let pageDeps: StockDeps | null = null;

/** The page's stock dependencies: its synchroniser, the one backend client, the shop's currency. */
export function pageStockDeps(): StockDeps {
  pageDeps ??= stockDepsOf(getSyncEngine(), supabaseRemote(getSupabase()), isOnline, { currency: cachedCurrencyCode, files: backendFiles() });
  return pageDeps;
}
