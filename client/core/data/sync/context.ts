/**
 * What every part of the synchroniser shares: the local store, the backend
 * seam, the device's key-value stores, the clock, the logger, the one serial
 * runner and the till's busy counter. Each concern of the synchroniser is a
 * module built over one of these.
 */
import type { Table } from 'dexie';
import { newId as randomId } from '../../logic/ids';
import type { LocalDb, QueuedEmail, StoredRecord } from '../local-db';
import type { Row, SyncRemote } from '../sync-remote';

/** A key-value store with the shape of Web Storage. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SyncLogger {
  log: (...args: unknown[]) => void;
  warn: (...args: unknown[]) => void;
  error: (...args: unknown[]) => void;
}

/** A date range of sales, ISO times, both ends inclusive. */
export interface DateRange {
  from: string;
  to: string;
}

/** The hooks that later features fill in; each has a safe default. */
export interface SyncHooks {
  /** Reconciles supplier orders after the till-order refresh (the stock feature's work). */
  reconcileSupplierOrders?: (shopId: string) => Promise<void>;
}

/** The result of sending one queued e-mail through the send-email route. */
export type EmailSendResult = { ok: true } | { ok: false; error: string };

export interface SyncDeps {
  db: LocalDb;
  remote: SyncRemote;
  local: KeyValueStore;
  session: KeyValueStore;
  isOnline: () => boolean;
  now?: () => Date;
  newId?: () => string;
  /** Raises a window event. */
  emit?: (name: string, detail: unknown) => void;
  logger?: SyncLogger;
  sendEmail?: (email: QueuedEmail) => Promise<EmailSendResult>;
  hooks?: SyncHooks;
}

/** The device keys the synchroniser keeps its bookkeeping under. */
export const syncKeys = {
  fullSeed: (shopId: string) => `tillora-full-seed-${shopId}`,
  seedSession: (shopId: string) => `tillora-seed-session-${shopId}`,
  txRecover: (shopId: string) => `tillora-tx-recover-${shopId}`,
  tombstones: 'tillora-repair-tombstones',
  deletedSales: (shopId: string) => `tillora-pos-deleted-tx:${shopId}`,
};

export function errorText(error: unknown): string {
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** Reads a JSON list of ids kept under a device key; anything unreadable is an empty list. */
export function readIdList(store: KeyValueStore, key: string): string[] {
  try {
    const list = JSON.parse(store.getItem(key) ?? '[]') as unknown;
    return Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

/** The shared context of one page's synchroniser. */
export class SyncContext {
  readonly db: LocalDb;
  readonly remote: SyncRemote;
  readonly local: KeyValueStore;
  readonly session: KeyValueStore;
  readonly online: () => boolean;
  readonly now: () => Date;
  readonly makeId: () => string;
  readonly emit: (name: string, detail: unknown) => void;
  readonly logger: SyncLogger;
  readonly sendEmail: (email: QueuedEmail) => Promise<EmailSendResult>;
  readonly hooks: SyncHooks;

  private chain: Promise<unknown> = Promise.resolve();
  private busyCount = 0;

  constructor(deps: SyncDeps) {
    this.db = deps.db;
    this.remote = deps.remote;
    this.local = deps.local;
    this.session = deps.session;
    this.online = deps.isOnline;
    this.now = deps.now ?? (() => new Date());
    this.makeId = deps.newId ?? (() => randomId());
    this.emit = deps.emit ?? (() => {});
    this.logger = deps.logger ?? console;
    this.sendEmail = deps.sendEmail ?? (async () => ({ ok: false, error: 'API unavailable' }));
    this.hooks = deps.hooks ?? {};
  }

  nowIso(): string {
    return this.now().toISOString();
  }

  store(name: string): Table<StoredRecord, string> {
    return this.db.recordStore(name);
  }

  /** Stores a server row as the confirmed copy of its record. */
  async storeSynced(table: string, row: Row): Promise<void> {
    await this.store(table).put({ ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: this.nowIso() });
  }

  /**
   * Tells the page's views that a table of a shop changed — naming the records
   * when the writer knows them, so that a view holding many can re-read only those.
   */
  notifyLocalDataChanged(table: string, shopId: string | null, ids?: readonly string[]): void {
    this.emit('tillora-db-updated', ids ? { table, shopId, ids } : { table, shopId });
  }

  /** Appends a task to the one chain of background work; a failure is logged and the chain goes on. */
  runSerial<T>(label: string, task: () => Promise<T>): Promise<T | undefined> {
    const run = this.chain.then(task).catch((error: unknown) => {
      this.logger.warn(`[Sync] ${label} failed:`, errorText(error));
      return undefined;
    });
    this.chain = run;
    return run;
  }

  /** Waits, then appends the task. */
  runSerialLater<T>(label: string, task: () => Promise<T>, delayMs = 1500): Promise<T | undefined> {
    return new Promise((resolve) => setTimeout(() => resolve(this.runSerial(label, task)), delayMs));
  }

  beginPosSale(): void {
    this.busyCount++;
  }

  endPosSale(): void {
    this.busyCount = Math.max(0, this.busyCount - 1);
  }

  isPosSaleBusy(): boolean {
    return this.busyCount > 0;
  }
}
