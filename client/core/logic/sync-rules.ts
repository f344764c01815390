/**
 * The synchroniser's rules as plain functions: which table a store maps to,
 * how queued changes coalesce, when a server row may replace a local one, what
 * a seed may prune and how a missing sale is recovered. No store, no network.
 */

/** The local stores that mirror backend tables. */
export type SyncedStore =
  | 'customers'
  | 'repairs'
  | 'repairDrafts'
  | 'inventory'
  | 'transactions'
  | 'staff'
  | 'posServices'
  | 'shopSettings'
  | 'stockBatches'
  | 'stockAuditLog'
  | 'promoCodes'
  | 'paymentGateways'
  | 'paymentTerminals'
  | 'inventoryPosServices';

export type SyncOperation = 'insert' | 'update' | 'delete';

const BACKEND_TABLES: Record<SyncedStore, string> = {
  customers: 'customers',
  repairs: 'repairs',
  repairDrafts: 'repair_drafts',
  inventory: 'inventory',
  transactions: 'transactions',
  staff: 'staff',
  posServices: 'pos_services',
  shopSettings: 'shop_settings',
  stockBatches: 'stock_batches',
  stockAuditLog: 'stock_audit_log',
  promoCodes: 'promo_codes',
  paymentGateways: 'payment_gateways',
  paymentTerminals: 'payment_terminals',
  inventoryPosServices: 'inventory_pos_services',
};

/** The backend table of a local store. */
export function backendTableOf(store: string): string {
  return (BACKEND_TABLES as Record<string, string>)[store] ?? store;
}

/** The column a table is paged forward by; null where the table has none. */
export const CURSOR_COLUMN: Partial<Record<SyncedStore, 'updated_at' | 'created_at' | null>> = {
  customers: 'updated_at',
  repairs: 'updated_at',
  inventory: 'updated_at',
  posServices: 'updated_at',
  shopSettings: 'updated_at',
  paymentGateways: 'updated_at',
  paymentTerminals: 'updated_at',
  transactions: 'created_at',
  stockAuditLog: 'created_at',
  inventoryPosServices: 'created_at',
  staff: null,
  stockBatches: null,
  promoCodes: null,
};

/** Tables pulled incrementally, in order (repairs have their own routine). */
export const PULLED_TABLES: readonly SyncedStore[] = [
  'customers',
  'inventory',
  'transactions',
  'staff',
  'posServices',
  'shopSettings',
  'stockBatches',
  'stockAuditLog',
  'promoCodes',
  'paymentGateways',
  'paymentTerminals',
  'inventoryPosServices',
];

/** Tables of the full first load, in order. */
export const SEED_TABLES: readonly SyncedStore[] = [
  'customers',
  'repairs',
  'inventory',
  'transactions',
  'staff',
  'posServices',
  'shopSettings',
  'stockBatches',
  'stockAuditLog',
  'promoCodes',
  'paymentGateways',
  'paymentTerminals',
  'inventoryPosServices',
];

/** Fields the device keeps on each record and never sends. */
export interface Bookkeeping {
  _syncStatus?: 'synced' | 'pending';
  _localOnly?: boolean;
  _modifiedAt?: string;
}

export type LocalRecord = Record<string, unknown> & Bookkeeping & { id: string };

/** The record as the backend should see it: the bookkeeping fields removed. */
export function withoutBookkeeping(record: Record<string, unknown>): Record<string, unknown> {
  const { _syncStatus: _s, _localOnly: _l, _modifiedAt: _m, ...rest } = record;
  return rest;
}

const DELTA_FIELDS = ['stock_delta', 'qty_delta'] as const;

/**
 * The payload of a queued change after a newer change to the same record and
 * operation: updates overlay, adding signed deltas; other operations replace.
 */
export function coalescePayload(
  operation: SyncOperation,
  previous: Record<string, unknown>,
  next: Record<string, unknown>,
): Record<string, unknown> {
  if (operation !== 'update') return { ...next };
  const merged = { ...previous, ...next };
  for (const field of DELTA_FIELDS) {
    const a = previous[field];
    const b = next[field];
    if (typeof a === 'number' && typeof b === 'number') merged[field] = a + b;
  }
  return merged;
}

/** Milliseconds of a time text, NaN when there is none. */
export function timeOf(value: unknown): number {
  return typeof value === 'string' || value instanceof Date ? new Date(value).getTime() : NaN;
}

/** The time of the last local change of a record: `_modifiedAt`, else `updated_at`. */
function localChangeTime(local: LocalRecord): number {
  const modified = timeOf(local._modifiedAt);
  return Number.isNaN(modified) ? timeOf(local.updated_at) : modified;
}

/** The time of a record by `updated_at`, else `_modifiedAt`. */
function localUpdatedTime(local: LocalRecord): number {
  const updated = timeOf(local.updated_at);
  return Number.isNaN(updated) ? timeOf(local._modifiedAt) : updated;
}

/** A pulled row may replace a pending local copy only when it is this much newer. */
export const PULL_PENDING_MARGIN_MS = 5000;
/** The margin of the merge used by the seed and single-row lookups. */
export const MERGE_MARGIN_MS = 1500;
/** A queued update is dropped when the server row is this much newer than the payload. */
export const NEWER_SERVER_MARGIN_MS = 3000;
/**
 * A pending repair the server holds in another form is taken from the server
 * only when the server's copy is this much newer than the local change.
 */
export const REPAIR_SERVER_MARGIN_MS = 2000;

const NUMBER_TEXT = /^-?\d+(\.\d+)?$/;
const TIME_TEXT = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/;

/** JSON text with object keys in order: the backend's JSON columns do not keep key order. */
function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v,
  );
}

/** Whether a field has one value on the device and on the backend, whatever form each gives it (40 and "40.00", two spellings of one time). */
function sameStoredValue(local: unknown, server: unknown): boolean {
  if (local === server) return true;
  if (local == null || server == null) return local == null && server == null;
  const numeric = (v: unknown) => typeof v === 'number' || (typeof v === 'string' && NUMBER_TEXT.test(v));
  if ((typeof local === 'number' || typeof server === 'number') && numeric(local) && numeric(server)) return Number(local) === Number(server);
  if (typeof local === 'string' && typeof server === 'string') {
    return TIME_TEXT.test(local) && TIME_TEXT.test(server) && timeOf(local) === timeOf(server);
  }
  return typeof local === 'object' && typeof server === 'object' && canonicalJson(local) === canonicalJson(server);
}

/**
 * Whether the backend's row already holds the record as this device has it:
 * every field the row has, other than the time the backend stamps on each
 * write, has the local value. A change made here after the record was sent
 * makes the answer no.
 */
export function serverHolds(local: Record<string, unknown>, server: Record<string, unknown>): boolean {
  return Object.entries(withoutBookkeeping(local)).every(([key, value]) => key === 'updated_at' || !(key in server) || sameStoredValue(value, server[key]));
}

/** What the incremental pull does with one server row. */
export type PullDecision = 'store-synced' | 'store-pending' | 'skip';

export function pullDecision(local: LocalRecord | undefined, server: Record<string, unknown>): PullDecision {
  if (!local || local._syncStatus !== 'pending') return 'store-synced';
  const serverTime = timeOf(server.updated_at);
  const localTime = localChangeTime(local);
  if (Number.isNaN(serverTime) || Number.isNaN(localTime)) return 'skip';
  return serverTime - localTime > PULL_PENDING_MARGIN_MS ? 'store-pending' : 'skip';
}

/** Whether two field values are the same for the merge (equal, or equal as JSON). */
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

/** What the merge does with one server row. */
export type MergeDecision = 'take' | 'keep' | 'unchanged';

export function mergeDecision(local: LocalRecord | undefined, server: Record<string, unknown>): MergeDecision {
  if (!local) return 'take';
  const serverTime = timeOf(server.updated_at);
  if (local._syncStatus === 'pending') {
    // The server has the record this device created, as it is here: take it. A
    // change made after the record was sent stays, and is sent.
    if (local._localOnly && serverHolds(local, server)) return 'take';
    return 'keep';
  }
  if (localUpdatedTime(local) - serverTime > MERGE_MARGIN_MS) return 'keep';
  if (!local._localOnly && Object.keys(server).every((key) => sameValue(server[key], local[key]))) return 'unchanged';
  return 'take';
}

/** Quantity fields whose updates are never dropped as stale: counts move by deltas. */
const QUANTITY_FIELDS = ['stock_level', 'qty_remaining', 'stock_delta', 'qty_delta'];

export function carriesQuantity(payload: Record<string, unknown>): boolean {
  return QUANTITY_FIELDS.some((field) => field in payload);
}

/**
 * A queued update is stale when the server row changed more than 3 s after the
 * payload's `updated_at` (or, lacking one, the time it was queued).
 */
export function isServerNewer(serverUpdatedAt: unknown, payload: Record<string, unknown>, queuedAt: string): boolean {
  const server = timeOf(serverUpdatedAt);
  let local = timeOf(payload.updated_at);
  if (Number.isNaN(local)) local = timeOf(queuedAt);
  if (Number.isNaN(server) || Number.isNaN(local)) return false;
  return server - local > NEWER_SERVER_MARGIN_MS;
}

/**
 * A pending repair is the server's when the server already holds it as sent
 * (`sent`: the local record as the backend takes it), or — for one the server
 * had before — when the server's copy was changed clearly after the local
 * change. Anything else is a local change the server lacks, and is sent.
 */
export function repairServerCopyWins(local: LocalRecord, server: Record<string, unknown>, sent: Record<string, unknown>): boolean {
  if (serverHolds(sent, server)) return true;
  if (local._localOnly) return false;
  return timeOf(server.updated_at) - timeOf(local.updated_at) > REPAIR_SERVER_MARGIN_MS;
}

/** Ids of local records the seed may delete: not returned by the server, not pending, not local-only. */
export function prunableIds(local: readonly LocalRecord[], serverIds: ReadonlySet<string>): string[] {
  return local
    .filter((record) => !serverIds.has(record.id) && record._syncStatus !== 'pending' && !record._localOnly)
    .map((record) => record.id);
}

/** What recovery does with one local sale. */
export type RecoveryDecision = 'on-server' | 'same-receipt' | 'requeue';

/** A sale the server holds, as recovery compares it: its time and total. */
export interface ServerSaleKey {
  time: number;
  total: number;
}

/**
 * A sale the server lacks by id is the same sale stored under another id only
 * when its receipt number, its time and its total all match: receipt numbers
 * carry four hex digits of the id, so two sales of one day can share one.
 */
export function recoveryDecision(
  sale: { id: string; receipt_number?: unknown; created_at?: unknown; total_amount?: unknown },
  serverIds: ReadonlySet<string>,
  serverReceipts: ReadonlyMap<string, readonly ServerSaleKey[]>,
): RecoveryDecision {
  if (serverIds.has(sale.id)) return 'on-server';
  if (typeof sale.receipt_number === 'string' && sale.receipt_number) {
    const time = timeOf(sale.created_at);
    const total = Number(sale.total_amount ?? 0);
    const twins = serverReceipts.get(sale.receipt_number) ?? [];
    if (twins.some((twin) => Math.abs(twin.time - time) < 1000 && Math.abs(twin.total - total) < 0.009)) return 'same-receipt';
  }
  return 'requeue';
}

/** Inclusive row range of page n. */
export function pageRange(page: number, size: number): [number, number] {
  return [page * size, page * size + size - 1];
}

/** Cuts a list into chunks (id-in-list filters take 100 ids at a time). */
export function chunk<T>(items: readonly T[], size = 100): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** Local midnight `daysAgo` days before `now`. */
export function startOfLocalDay(now: Date, daysAgo = 0): Date {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysAgo);
  return day;
}

/** The recent-sales window: `days` clamped to 1–90, from 00:00 of the first day to 23:59:59.999 today. */
export function recentSalesRange(days: number, now: Date): { from: string; to: string; days: number } {
  const clamped = Math.min(90, Math.max(1, Math.floor(Number.isFinite(days) ? days : 1)));
  const from = startOfLocalDay(now, clamped - 1);
  const to = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59, 59, 999);
  return { from: from.toISOString(), to: to.toISOString(), days: clamped };
}

/** From 00:00 `daysAgo` days ago to now. */
export function sinceLocalDay(now: Date, daysAgo: number): { from: string; to: string } {
  return { from: startOfLocalDay(now, daysAgo).toISOString(), to: now.toISOString() };
}

export const FULL_SEED_INTERVAL_MS = 24 * 60 * 60 * 1000;
export const RECOVERY_INTERVAL_MS = 6 * 60 * 60 * 1000;

/** Whether a full seed is due: not yet this browser session and not within 24 hours. */
export function isFullSeedDue(seededThisSession: boolean, lastSeedMs: number | null, nowMs: number): boolean {
  if (seededThisSession) return false;
  return lastSeedMs === null || !(nowMs - lastSeedMs < FULL_SEED_INTERVAL_MS);
}

/** Whether the rate-limited sale recovery may run again. */
export function isRecoveryDue(lastRunMs: number | null, nowMs: number): boolean {
  return lastRunMs === null || !(nowMs - lastRunMs < RECOVERY_INTERVAL_MS);
}

export const MAX_REPAIR_TOMBSTONES = 500;

/** The tombstone list with one more id, keeping the newest 500. */
export function addTombstone(list: readonly string[], id: string): string[] {
  const next = [...list.filter((existing) => existing !== id), id];
  return next.slice(-MAX_REPAIR_TOMBSTONES);
}

/** The supplier-order block of a sale's payment details, when it has one. */
export function hasSupplierOrder(details: unknown): boolean {
  return typeof details === 'object' && details !== null && 'supplier_order' in details && (details as { supplier_order?: unknown }).supplier_order != null;
}

/** The server's payment details laid over the local ones. */
export function overlayPaymentDetails(local: unknown, server: unknown): Record<string, unknown> {
  const base = typeof local === 'object' && local !== null ? (local as Record<string, unknown>) : {};
  const over = typeof server === 'object' && server !== null ? (server as Record<string, unknown>) : {};
  return { ...base, ...over };
}

/** The largest of the values of one column (time texts compared as times). */
export function largestTime(rows: readonly Record<string, unknown>[], column: string): string | null {
  let best: string | null = null;
  let bestTime = -Infinity;
  for (const row of rows) {
    const value = row[column];
    const time = timeOf(value);
    if (typeof value === 'string' && !Number.isNaN(time) && time > bestTime) {
      best = value;
      bestTime = time;
    }
  }
  return best;
}
