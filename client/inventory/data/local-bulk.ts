/**
 * Many new records at once on this device: written pending and queued as
 * inserts in one transaction. Made for imports, where one transaction per
 * record would make a large file crawl; new ids have nothing queued to fold
 * into, so each gets its own queue item.
 */
import type { SyncQueueItem } from '../../core/data/local-db';
import { withoutBookkeeping } from '../../core/logic/sync-rules';
import type { StockDeps } from './stock-deps';

export async function saveNewRecordsLocally(table: 'inventory', records: readonly (Record<string, unknown> & { id: string })[], deps: StockDeps): Promise<void> {
  if (!records.length) return;
  const store = deps.db.recordStore(table);
  const stamp = deps.now().toISOString();
  const queued: SyncQueueItem[] = records.map((record) => ({ id: deps.newId(), table, operation: 'insert', payload: withoutBookkeeping(record), recordId: record.id, createdAt: stamp, attempts: 0 }));
  await deps.db.transaction('rw', store, deps.db.syncQueue, async () => {
    await store.bulkPut(records.map((record) => ({ ...record, _syncStatus: 'pending' as const, _localOnly: true, _modifiedAt: stamp })));
    await deps.db.syncQueue.bulkAdd(queued);
  });
}

/** Rows the backend confirmed, kept here as synced in one write. */
export async function storeSyncedRecords(table: 'inventory', rows: readonly (Record<string, unknown> & { id: string })[], deps: StockDeps): Promise<void> {
  if (!rows.length) return;
  const stamp = deps.now().toISOString();
  await deps.db.recordStore(table).bulkPut(rows.map((row) => ({ ...row, _syncStatus: 'synced' as const, _localOnly: false, _modifiedAt: stamp })));
}
