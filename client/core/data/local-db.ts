/**
 * The device's local store "TilloraPOSDB": one object store per synchronised
 * table plus the queue, the cursors and the offline photo and e-mail queues.
 */
import Dexie, { type EntityTable, type Table } from 'dexie';
import type { Bookkeeping, SyncOperation } from '../logic/sync-rules';

export const LOCAL_DB_NAME = 'TilloraPOSDB';

/** A synchronised record: the backend row plus the device's bookkeeping. */
export type StoredRecord = Record<string, unknown> & Bookkeeping & { id: string; shop_id?: string };

/** One queued change waiting to be pushed. */
export interface SyncQueueItem {
  id: string;
  table: string;
  operation: SyncOperation;
  payload: Record<string, unknown>;
  recordId: string;
  createdAt: string;
  attempts: number;
  error?: string;
  /**
   * A stock or batch delta that was sent under this operation id and whose
   * answer never came. It is sent again with the same id and amount, which
   * the server applies at most once, before anything folded in since.
   */
  op?: DeltaOperation;
}

export interface DeltaOperation {
  id: string;
  field: 'stock_delta' | 'qty_delta';
  delta: number;
}

/** How far a table has been pulled and when it was last pushed. */
export interface SyncMeta {
  table: string;
  lastPulledAt: string | null;
  lastPushedAt: string | null;
  /** Set when a pull stopped inside a group of rows sharing `lastPulledAt`: the last id it took there. */
  lastPulledId?: string | null;
}

/** A photo taken offline, waiting for its upload. */
export interface PendingPhoto {
  id: string;
  shop_id: string;
  /** The owner: a repair id, a stock item id, or "logo". */
  repair_id: string;
  bucket: 'repair-photos' | 'inventory-photos' | 'shop-assets';
  filename: string;
  blob: Blob | ArrayBuffer | Uint8Array;
  storage_path: string | null;
  url: string | null;
  createdAt: string;
  attempts: number;
  error?: string | null;
}

/** An e-mail waiting to be sent; sent ones stay with `sent_at`. */
export interface QueuedEmail {
  id: string;
  to: string;
  subject: string;
  html: string;
  shop_id: string | null;
  from_name: string | null;
  from_address: string | null;
  purpose: string;
  created_at: string;
  attempts: number;
  error: string | null;
  sent_at: string | null;
}

const SYNCED = '_syncStatus, _modifiedAt';

/** Stores of schema version 10; version 11 adds `inventoryPosServices`. */
const VERSION_10 = {
  customers: `id, shop_id, name, mobile, email, ${SYNCED}`,
  repairs: `id, shop_id, customer_id, status, ticket_number, staff_id, ${SYNCED}, [shop_id+status]`,
  repairDrafts: `id, shop_id, user_id, created_at, ${SYNCED}, [shop_id+created_at]`,
  inventory: `id, shop_id, barcode, item_name, category, stock_level, ${SYNCED}`,
  transactions: `id, shop_id, type, receipt_number, staff_id, repair_id, ${SYNCED}, [shop_id+created_at]`,
  staff: `id, shop_id, name, role, is_active, ${SYNCED}`,
  posServices: `id, shop_id, parent_id, type, sort_order, is_active, ${SYNCED}`,
  shopSettings: `id, shop_id, ${SYNCED}`,
  stockBatches: `id, shop_id, inventory_id, received_at, ${SYNCED}, [inventory_id+received_at]`,
  stockAuditLog: `id, shop_id, inventory_id, created_at, source, ${SYNCED}`,
  promoCodes: `id, shop_id, code, enabled, ${SYNCED}`,
  paymentGateways: `id, shop_id, provider, enabled, ${SYNCED}`,
  paymentTerminals: `id, shop_id, gateway_id, terminal_id, status, ${SYNCED}`,
  dailySales: 'id, shop_id, sale_date, _modifiedAt',
  syncQueue: 'id, table, operation, recordId, createdAt',
  syncMeta: 'table',
  pendingPhotos: 'id, shop_id, repair_id, bucket, createdAt, attempts',
  emailQueue: 'id, shop_id, purpose, created_at, attempts',
};

const VERSION_11 = {
  inventoryPosServices: 'id, shop_id, inventory_id, pos_service_id, [shop_id+pos_service_id], [shop_id+inventory_id]',
};

/** The local store. One instance per page; tests make their own over fake-indexeddb. */
export class LocalDb extends Dexie {
  customers!: Table<StoredRecord, string>;
  repairs!: Table<StoredRecord, string>;
  repairDrafts!: Table<StoredRecord, string>;
  inventory!: Table<StoredRecord, string>;
  transactions!: Table<StoredRecord, string>;
  staff!: Table<StoredRecord, string>;
  posServices!: Table<StoredRecord, string>;
  shopSettings!: Table<StoredRecord, string>;
  stockBatches!: Table<StoredRecord, string>;
  stockAuditLog!: Table<StoredRecord, string>;
  promoCodes!: Table<StoredRecord, string>;
  paymentGateways!: Table<StoredRecord, string>;
  paymentTerminals!: Table<StoredRecord, string>;
  inventoryPosServices!: Table<StoredRecord, string>;
  dailySales!: Table<StoredRecord, string>;
  syncQueue!: EntityTable<SyncQueueItem, 'id'>;
  syncMeta!: EntityTable<SyncMeta, 'table'>;
  pendingPhotos!: EntityTable<PendingPhoto, 'id'>;
  emailQueue!: EntityTable<QueuedEmail, 'id'>;

  constructor(name = LOCAL_DB_NAME) {
    super(name);
    this.version(10).stores(VERSION_10);
    this.version(11).stores(VERSION_11);
  }

  /** The store of a synchronised table by its local name. */
  recordStore(name: string): Table<StoredRecord, string> {
    return this.table(name) as Table<StoredRecord, string>;
  }
}

/** Stores emptied when another user signs in on this device (drafts and daily-sales caches stay). */
export const CLEARED_ON_USER_CHANGE = [
  'customers',
  'repairs',
  'inventory',
  'transactions',
  'staff',
  'posServices',
  'shopSettings',
  'stockBatches',
  'stockAuditLog',
  'syncQueue',
  'syncMeta',
  'promoCodes',
  'paymentGateways',
  'paymentTerminals',
  'pendingPhotos',
  'emailQueue',
  'inventoryPosServices',
] as const;
