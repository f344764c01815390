/**
 * The page's local store and synchroniser, and the helpers every feature
 * calls by name (`enqueueSync`, `newId`, `notifyLocalDataChanged`, …).
 */
import { newId as makeId } from '../logic/ids';
import type { SyncedStore, SyncOperation } from '../logic/sync-rules';
import { getSupabase, isOnline } from './backend-client';
import { LocalDb } from './local-db';
import { sendQueuedEmail } from './server-routes';
import { SyncEngine, type DateRange, type SyncHooks } from './sync-engine';
import { supabaseRemote, type SyncRemote } from './sync-remote';

let engine: SyncEngine | null = null;
const hooks: SyncHooks = {};

/** A seam that reaches the backend client only when a call is made (start-up connects it first). */
const lazyRemote: SyncRemote = {
  select: (...a) => supabaseRemote(getSupabase()).select(...a),
  insert: (...a) => supabaseRemote(getSupabase()).insert(...a),
  update: (...a) => supabaseRemote(getSupabase()).update(...a),
  upsert: (...a) => supabaseRemote(getSupabase()).upsert(...a),
  remove: (...a) => supabaseRemote(getSupabase()).remove(...a),
  rpc: (...a) => supabaseRemote(getSupabase()).rpc(...a),
  upload: (...a) => supabaseRemote(getSupabase()).upload(...a),
  removeFiles: (...a) => supabaseRemote(getSupabase()).removeFiles(...a),
  subscribeTransactions: (...a) => supabaseRemote(getSupabase()).subscribeTransactions(...a),
  subscribeShopTable: (...a) => supabaseRemote(getSupabase()).subscribeShopTable(...a),
};

/** The page's synchroniser over the local store "TilloraPOSDB". */
export function getSyncEngine(): SyncEngine {
  engine ??= new SyncEngine({
    db: new LocalDb(),
    remote: lazyRemote,
    local: window.localStorage,
    session: window.sessionStorage,
    isOnline,
    emit: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    sendEmail: sendQueuedEmail,
    hooks,
  });
  return engine;
}

/** The local store of the page. */
export function localDb(): LocalDb {
  return getSyncEngine().db;
}

/** Lets a later feature fill one of the synchroniser's hooks (repair column filter, supplier orders). */
export function setSyncHook<K extends keyof SyncHooks>(name: K, hook: SyncHooks[K]): void {
  hooks[name] = hook;
}

/** A random version-4 UUID made on the device. */
export const newId = (): string => makeId();

export const notifyLocalDataChanged = (table: string, shopId: string | null, ids?: readonly string[]) => getSyncEngine().notifyLocalDataChanged(table, shopId, ids);
export const enqueueSync = (table: string, operation: SyncOperation, recordId: string, payload: Record<string, unknown>) =>
  getSyncEngine().enqueueSync(table, operation, recordId, payload);
export const saveLocalRecord = (table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>) =>
  getSyncEngine().saveLocal(table, operation, record, payload);
export const pushSyncQueue = (shopId: string) => getSyncEngine().pushSyncQueue(shopId);
export const pullTables = (shopId: string, table?: SyncedStore, options?: { pageLimit?: number; incrementalOnly?: boolean }) => getSyncEngine().pullTables(shopId, table, options);
export const syncRepairsFromServer = (shopId: string) => getSyncEngine().syncRepairsFromServer(shopId);
export const mergeServerRows = (store: string, rows: Record<string, unknown>[]) => getSyncEngine().mergeServerRows(store, rows);
export const seedFromSupabase = (shopId: string, options?: { force?: boolean }) => getSyncEngine().seedFromSupabase(shopId, options);
export const startLiveSync = (shopId: string) => getSyncEngine().startLiveSync(shopId);
export const forcePushPendingTransactions = (shopId: string) => getSyncEngine().forcePushPendingTransactions(shopId);
export const requeuePendingTransactions = (shopId?: string) => getSyncEngine().requeuePendingTransactions(shopId);
export const recoverMissingTransactions = (shopId: string, range?: DateRange) => getSyncEngine().recoverMissingTransactions(shopId, range);
export const pullRecentTransactions = (shopId: string, options?: { days?: number }) => getSyncEngine().pullRecentTransactions(shopId, options);
export const recoverAndPushTransactions = (shopId: string, range: DateRange) => getSyncEngine().recoverAndPushTransactions(shopId, range);
export const scheduleTransactionRecovery = (shopId: string, range: DateRange) => getSyncEngine().scheduleTransactionRecovery(shopId, range);
export const schedulePushTransactions = (shopId: string) => getSyncEngine().schedulePushTransactions(shopId);
export const quickSync = (shopId: string, options?: { transactionDays?: number }) => getSyncEngine().quickSync(shopId, options);
export const pushSyncWithRetryNow = (rounds?: number, delayMs?: number, shopId?: string) => getSyncEngine().pushSyncWithRetryNow(rounds, delayMs, shopId);
export const pushSyncWithRetry = (rounds?: number, delayMs?: number, shopId?: string) => getSyncEngine().pushSyncWithRetry(rounds, delayMs, shopId);
export const uploadPendingPhotos = (shopId: string) => getSyncEngine().uploadPendingPhotos(shopId);
export const queueEmailForSend = (email: Parameters<SyncEngine['queueEmailForSend']>[0]) => getSyncEngine().queueEmailForSend(email);
export const flushEmailQueue = () => getSyncEngine().flushEmailQueue();
export const runSerial = <T>(label: string, task: () => Promise<T>) => getSyncEngine().runSerial(label, task);
export const runSerialLater = <T>(label: string, task: () => Promise<T>, delayMs?: number) => getSyncEngine().runSerialLater(label, task, delayMs);
export const beginPosSale = () => getSyncEngine().beginPosSale();
export const endPosSale = () => getSyncEngine().endPosSale();
export const isPosSaleBusy = () => getSyncEngine().isPosSaleBusy();
export const clearLocalStore = () => getSyncEngine().clearLocalStore();
export const loadTillOrdersFromLocal = (shopId: string) => getSyncEngine().loadTillOrdersFromLocal(shopId);
export const refreshTillOrdersInBackground = (shopId: string, options?: { recover?: boolean }) => getSyncEngine().refreshTillOrdersInBackground(shopId, options);
export const scheduleTillOrdersCloudRefresh = (shopId: string, delayMs?: number) => getSyncEngine().scheduleTillOrdersCloudRefresh(shopId, delayMs);
export const pullInventory = (shopId: string) => getSyncEngine().pullInventory(shopId);
export const pruneDeletedInventory = (shopId: string, options?: { force?: boolean }) => getSyncEngine().pruneDeletedInventory(shopId, options);
export const findInventoryByBarcodeOnline = (shopId: string, barcode: string) => getSyncEngine().findInventoryByBarcodeOnline(shopId, barcode);
export const watchLiveStock = (shopId: string) => getSyncEngine().watchLiveStock(shopId);
export const isTransactionDeleted = (shopId: string, id: string) => getSyncEngine().isTransactionDeleted(shopId, id);
export const markTransactionDeleted = (shopId: string, id: string) => getSyncEngine().markTransactionDeleted(shopId, id);
export const keepDeletedTransactionsPresentOn = (shopId: string, serverIds: ReadonlySet<string>) => getSyncEngine().keepDeletedTransactionsPresentOn(shopId, serverIds);
export const addRepairTombstone = (id: string) => getSyncEngine().addRepairTombstone(id);

// Repair storage: every repair write of the repairs page, the dashboard and the till goes through these.
export const createRepair = (shopId: string, fields: Record<string, unknown>, id?: string, options?: { awaitCloud?: boolean }) =>
  getSyncEngine().repairStorage.createRepair(shopId, fields, id, options);
export const saveRepair = (shopId: string, id: string, fields: Record<string, unknown>, options?: { awaitCloud?: boolean }) =>
  getSyncEngine().repairStorage.saveRepair(shopId, id, fields, options);
export const deleteRepair = (shopId: string, id: string) => getSyncEngine().repairStorage.deleteRepair(shopId, id);
export const forcePushRepairs = (shopId: string) => getSyncEngine().repairStorage.forcePushRepairs(shopId);
export const countPendingRepairs = (shopId: string) => getSyncEngine().repairStorage.countPendingRepairs(shopId);
export const pendingRepairErrors = (shopId: string) => getSyncEngine().repairStorage.pendingRepairErrors(shopId);
export const reconcileRepairs = (shopId: string) => getSyncEngine().reconcileRepairs(shopId);
export const isRepairTombstoned = (id: string) => getSyncEngine().isRepairTombstoned(id);
