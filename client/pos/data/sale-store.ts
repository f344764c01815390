/**
 * Storing sales on the device: every record is written to the local store as
 * pending, with its queued insert, in one transaction, and the debounced push
 * is started. The till says "Sale saved" only after that write has committed.
 */
import { getSyncEngine } from '../../core/data/local-store';
import type { SyncEngine } from '../../core/data/sync-engine';
import { newId as makeId } from '../../core/logic/ids';
import type { SaleDraft } from '../logic/checkout';
import { makeReceiptNumber, type TransactionRecord } from '../logic/sale-record';

/** What storing a sale needs; tests pass their own store and clock. */
export interface SaleStoreDeps {
  engine: Pick<SyncEngine, 'db' | 'saveLocal' | 'schedulePushTransactions'>;
  now: () => Date;
  newId: () => string;
}

export function pageSaleDeps(): SaleStoreDeps {
  return { engine: getSyncEngine(), now: () => new Date(), newId: () => makeId() };
}

/** A draft with its id, receipt number and time: the record as it will be stored. */
export function stampSale(draft: SaleDraft & { receipt_number?: string }, deps: Pick<SaleStoreDeps, 'now' | 'newId'>): TransactionRecord {
  const id = deps.newId();
  const now = deps.now();
  return { ...draft, id, receipt_number: draft.receipt_number || makeReceiptNumber(id, now), created_at: now.toISOString() };
}

/**
 * Writes the records (pending, local-only, each with its queued insert) in one
 * local transaction: either all of a checkout's records are stored or none.
 * Resolves once the write has committed; rejects when it failed.
 */
export async function storeSaleRecords(records: readonly TransactionRecord[], deps: SaleStoreDeps = pageSaleDeps()): Promise<void> {
  const { db } = deps.engine;
  await db.transaction('rw', db.transactions, db.syncQueue, async () => {
    for (const record of records) await deps.engine.saveLocal('transactions', 'insert', record as unknown as Record<string, unknown> & { id: string });
  });
  const shops = new Set(records.map((record) => record.shop_id));
  for (const shopId of shops) deps.engine.schedulePushTransactions(shopId);
}

/**
 * Stores one record made elsewhere (repair payments, refunds): gives it an id,
 * a receipt number (unless it has one) and its time, and queues its insert.
 */
export async function saveTransactionLocal(draft: SaleDraft & { receipt_number?: string }, deps: SaleStoreDeps = pageSaleDeps()): Promise<{ receiptNumber: string; transactionId: string }> {
  const record = stampSale(draft, deps);
  await storeSaleRecords([record], deps);
  return { receiptNumber: record.receipt_number, transactionId: record.id };
}
