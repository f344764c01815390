/**
 * Refunds, returns and exchanges on the device: finding the sale, what was
 * already given back, saving the record and then — only once it is saved —
 * moving the stock and lowering the repairs it paid. A record that could not
 * be saved moves nothing.
 */
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { getSyncEngine } from '../../core/data/local-store';
import { findSaleByReceipt } from '../../core/data/scan-lookup';
import type { SyncEngine } from '../../core/data/sync-engine';
import { eq, type SyncRemote } from '../../core/data/sync-remote';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { normaliseReceipt } from '../../core/logic/scan-classify';
import { pageStockDeps, type StockDeps } from '../../inventory/data/stock-deps';
import { recordReturnWithoutRestock, recordSaleStock, restockRefund } from '../../inventory/data/stock-movements';
import type { StaffStamp } from '../../inventory/logic/stock-records';
import { lowerRepairsAfterRefund, pageRepairPaymentDeps, type RepairPaymentDeps } from '../../repairs/data/repair-payments';
import type { SaleDraft } from '../logic/checkout';
import { buildExchangeRecord, exchangeDifference, exchangeError, exchangeNewTotal, exchangeReturnTotal, exchangeStockMoves, type ExchangeInput } from '../logic/exchange-records';
import { salesMatchingReceipt } from '../logic/receipt-choice';
import { checkRefundPin } from '../logic/refund-pin';
import {
  buildManualRefundRecord,
  buildRefundRecord,
  manualRefundError,
  manualRefundStockMoves,
  refundError,
  refundStockMoves,
  selectionAmount,
  splitRefundError,
  stockItemId,
  type ManualRefundInput,
  type RefundInput,
  type RefundSaleRecord,
  type RefundStaff,
  type StockMove,
} from '../logic/refund-records';
import { makeReceiptNumber, type TransactionRecord } from '../logic/sale-record';

/** What refunds and exchanges need; tests pass a till of their own. */
export interface RefundDeps {
  engine: Pick<SyncEngine, 'db' | 'saveLocal' | 'schedulePushTransactions'>;
  remote: SyncRemote;
  isOnline: () => boolean;
  now: () => Date;
  newId: () => string;
  logger: { warn: (...args: unknown[]) => void };
  stock: StockDeps;
  repairs: RepairPaymentDeps;
  /** The scan look-up's search of the backend for a partly typed receipt number. */
  findOnBackend?: (code: string, shopId: string) => Promise<Row | null>;
}

export function pageRefundDeps(): RefundDeps {
  const stock = pageStockDeps();
  const repairs = pageRepairPaymentDeps();
  const engine = getSyncEngine();
  return {
    engine,
    remote: repairs.remote,
    isOnline: repairs.isOnline,
    now: () => new Date(),
    newId: stock.newId,
    logger: console,
    stock,
    repairs,
    findOnBackend: (code, shopId) => findSaleByReceipt(code, shopId, { db: engine.db, client: getSupabase(), isOnline }),
  };
}

/** How many recent sales the refund panel lists. */
const RECENT_SALES = 40;
/** Most rows one receipt look-up on the backend reads. */
const RECEIPT_MATCH_ROWS = 40;
const REFUND_COLUMNS =
  'id,shop_id,created_at,type,total_amount,subtotal,tax_amount,tax_rate,items,receipt_number,repair_id,payment_method,payment_details,staff_id,staff_name,notes,original_transaction_id,refund_reason';

type Row = Record<string, unknown>;
export type Sale = TransactionRecord & { _syncStatus?: string };

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function withoutBookkeeping(row: Row): Row {
  const { _syncStatus: _s, _localOnly: _l, _modifiedAt: _m, ...rest } = row;
  return rest;
}

/** Local rows first (a pending local copy wins), then the backend's; one per id, newest first. */
function mergeById(local: readonly Row[], remote: readonly Row[]): Sale[] {
  const byId = new Map<string, Row>();
  for (const row of [...local, ...remote]) if (typeof row.id === 'string' && !byId.has(row.id)) byId.set(row.id, row);
  return ([...byId.values()] as unknown as Sale[]).sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
}

async function remoteRows(deps: RefundDeps, table: string, query: Parameters<SyncRemote['select']>[1]): Promise<Row[]> {
  if (!deps.isOnline()) return [];
  try {
    const answer = await withNetworkTimeout(deps.remote.select(table, query), ONLINE_WRITE_TIMEOUT_MS);
    return answer.error ? [] : (answer.data ?? []);
  } catch (error) {
    deps.logger.warn('[SaleRefund] Backend read failed:', errorText(error));
    return [];
  }
}

/** The shop's most recent transactions for the refund panel (warranty claims left out). */
export async function recentTransactions(shopId: string, deps: RefundDeps): Promise<Sale[]> {
  const local = (await deps.engine.db.transactions.where('[shop_id+created_at]').between([shopId, ''], [shopId, '\uffff']).reverse().limit(RECENT_SALES * 2).toArray()).map(withoutBookkeeping);
  const remote = await remoteRows(deps, 'transactions', { filters: [eq('shop_id', shopId)], order: [{ column: 'created_at', ascending: false }], limit: RECENT_SALES });
  return mergeById(local, remote)
    .filter((t) => t.type !== 'warranty_claim')
    .slice(0, RECENT_SALES);
}

/** "RCP-YYMMDD-xxxx" as stored, when the code is a whole receipt number in any case or spacing. */
function storedReceiptForm(code: string): string | null {
  const match = /^RCP(\d{6})([0-9A-F]{4})$/.exec(normaliseReceipt(code));
  return match ? `RCP-${match[1]}-${match[2]!.toLowerCase()}` : null;
}

/**
 * Every sale a receipt number names — in the recent list, the local store
 * and (online) the backend — newest first. Receipt numbers repeat, so the
 * caller lets the user choose when there is more than one.
 */
export async function findSalesForReceipt(code: string, shopId: string, recent: readonly Sale[], deps: RefundDeps): Promise<Sale[]> {
  if (!normaliseReceipt(code)) return [];
  const local = (await deps.engine.db.transactions.where('shop_id').equals(shopId).toArray()).map(withoutBookkeeping);
  const stored = storedReceiptForm(code);
  const remote = stored ? await remoteRows(deps, 'transactions', { filters: [eq('shop_id', shopId), eq('receipt_number', stored)], order: [{ column: 'created_at', ascending: false }], limit: RECEIPT_MATCH_ROWS }) : [];
  const found = salesMatchingReceipt(mergeById([...(recent as unknown as Row[]), ...local], remote), code);
  if (found.length || !deps.findOnBackend) return found;
  // A partial number of an older sale: the scan look-up's wider search finds one.
  const one = await deps.findOnBackend(code, shopId);
  return one ? ([withoutBookkeeping(one)] as unknown as Sale[]) : [];
}

/** The refunds and exchanges of a sale: local ones and, online, the backend's; one per id, newest first. */
export async function refundsOf(saleId: string, shopId: string, deps: RefundDeps): Promise<Sale[]> {
  const local = (
    await deps.engine.db.transactions
      .where('type')
      .anyOf('refund', 'exchange')
      .filter((t) => t.original_transaction_id === saleId && t.shop_id === shopId)
      .toArray()
  ).map(withoutBookkeeping);
  const remote = await remoteRows(deps, 'transactions', { columns: REFUND_COLUMNS, filters: [eq('shop_id', shopId), eq('original_transaction_id', saleId)], order: [{ column: 'created_at', ascending: false }] });
  return mergeById(local, remote).filter((t) => t.type === 'refund' || t.type === 'exchange');
}

/**
 * Stores a refund or exchange record like a sale: its id, receipt number and
 * time, locally as pending with its queued insert; online it is also sent at
 * once (a failure there is only logged — the queue sends it again).
 */
export async function saveRefundRecord(draft: SaleDraft, deps: RefundDeps): Promise<TransactionRecord> {
  const id = deps.newId();
  const now = deps.now();
  const record: TransactionRecord = { ...draft, id, receipt_number: makeReceiptNumber(id, now), created_at: now.toISOString() };
  await deps.engine.saveLocal('transactions', 'insert', record as unknown as Row & { id: string });
  deps.engine.schedulePushTransactions(record.shop_id);
  if (deps.isOnline()) {
    try {
      const answer = await withNetworkTimeout(deps.remote.insert('transactions', record as unknown as Row, { returning: false }), ONLINE_WRITE_TIMEOUT_MS);
      if (answer.error) deps.logger.warn('[SaleRefund] Supabase insert failed:', answer.error.message);
    } catch (error) {
      deps.logger.warn('[SaleRefund] Supabase insert failed:', errorText(error));
    }
  }
  return record;
}

export type RefundResult =
  | { success: true; receiptNumber: string; refundTotal: number; refundTx: TransactionRecord; offline: boolean }
  | { success: false; error: string };

const SAVE_FAILED = 'The refund could not be saved on this device, so nothing was refunded and no stock moved. Please try again.';

/** The staff member as the stock audit records them. */
function staffStamp(staff: RefundStaff): StaffStamp | null {
  return staff.id || staff.name ? { id: staff.id ?? '', name: staff.name ?? '', role: staff.role ?? '' } : null;
}

/** The saved record, or null (logged) when the device could not store it. */
async function saveOrNull(draft: SaleDraft, deps: RefundDeps): Promise<TransactionRecord | null> {
  try {
    return await saveRefundRecord(draft, deps);
  } catch (error) {
    deps.logger.warn(`[SaleRefund] ${draft.type === 'exchange' ? 'Exchange' : 'Refund'} could not be saved:`, errorText(error));
    return null;
  }
}

/** Moves the stock of a saved record; a failure is logged and never undoes the record. */
async function moveStock(shopId: string, moves: readonly StockMove[], reason: string, staff: RefundStaff, deps: RefundDeps, exchange = false): Promise<void> {
  const stamp = staffStamp(staff);
  for (const move of moves) {
    try {
      if (move.disposition === 'restock') await restockRefund(shopId, { itemId: move.inventoryId, qty: move.qty, costPrice: move.costPrice, reason, staff: stamp, exchange }, { push: false }, deps.stock);
      else await recordReturnWithoutRestock(shopId, { itemId: move.inventoryId, reason, kind: move.disposition, staff: stamp, exchange }, deps.stock);
    } catch (error) {
      deps.logger.warn('[SaleRefund] Stock update failed:', errorText(error));
    }
  }
}

/**
 * Refunds lines of a sale: checks them against everything already refunded
 * or exchanged, saves the refund record, then puts the stock back (or records
 * faulty goods) and lowers the repairs whose lines were refunded.
 */
export async function refundSale(input: RefundInput, deps: RefundDeps): Promise<RefundResult> {
  const currency = deps.stock.currency();
  const returns = input.sale.id ? await refundsOf(input.sale.id, input.shopId, deps) : [];
  const error = refundError(input.sale, input.selections, input.reason, returns, currency) ?? splitRefundError(input.method, input.split, selectionTotal(input), currency);
  if (error) return { success: false, error };
  const record = await saveOrNull(buildRefundRecord(input), deps);
  if (!record) return { success: false, error: SAVE_FAILED };
  await moveStock(input.shopId, refundStockMoves(input.selections, { faulty: input.faulty, restock: input.restock }), input.reason.trim(), input.staff, deps);
  await lowerRepairsAfterRefund(
    input.sale,
    input.selections.map((s) => ({ line: s.item, amount: selectionAmount(s) })),
    deps.repairs,
  );
  deps.engine.schedulePushTransactions(input.shopId);
  return { success: true, receiptNumber: record.receipt_number, refundTotal: -record.total_amount, refundTx: record, offline: !deps.isOnline() };
}

function selectionTotal(input: RefundInput): number {
  return input.selections.reduce((sum, s) => sum + selectionAmount(s), 0);
}

/** A return without receipt: the record has no sale and no repair; linked stock lines move by their own disposition. */
export async function refundWithoutReceipt(input: ManualRefundInput, deps: RefundDeps): Promise<RefundResult> {
  const error = manualRefundError(input.lines, input.reason, input.method, input.split, deps.stock.currency());
  if (error) return { success: false, error };
  const record = await saveOrNull(buildManualRefundRecord(input), deps);
  if (!record) return { success: false, error: SAVE_FAILED };
  await moveStock(input.shopId, manualRefundStockMoves(input.lines), input.reason.trim(), input.staff, deps);
  deps.engine.schedulePushTransactions(input.shopId);
  return { success: true, receiptNumber: record.receipt_number, refundTotal: -record.total_amount, refundTx: record, offline: !deps.isOnline() };
}

export type ExchangeResult = { success: true; record: TransactionRecord; difference: number; offline: boolean } | { success: false; error: string };

/**
 * Saves an exchange (after any card payment of the difference has been
 * approved): the record first, then the returned goods back on the shelf (or
 * recorded as faulty) and the replacements taken out of stock like a sale.
 */
export async function saveExchange(input: ExchangeInput & { splitTotal?: number | null; terminalMissing?: boolean }, deps: RefundDeps): Promise<ExchangeResult> {
  const earlier = await refundsOf(input.sale.id, input.shopId, deps);
  const error = exchangeError({ ...input, earlier, currency: input.currency ?? deps.stock.currency() });
  if (error) return { success: false, error };
  const record = await saveOrNull(buildExchangeRecord({ ...input, earlier }), deps);
  if (!record) return { success: false, error: 'Exchange failed. Please try again.' };
  const reason = input.reason.trim();
  await moveStock(input.shopId, exchangeStockMoves(input.returns, input.faulty), reason, input.staff, deps, true);
  const stamp = staffStamp(input.staff);
  for (const line of input.replacements) {
    if (line.source !== 'inventory') continue;
    try {
      await recordSaleStock(input.shopId, { itemId: stockItemId(line), qty: line.qty, staff: stamp, exchange: true }, { push: false }, deps.stock);
    } catch (stockError) {
      deps.logger.warn('[SaleRefund] Exchange stock update failed:', errorText(stockError));
    }
  }
  deps.engine.schedulePushTransactions(input.shopId);
  const difference = exchangeDifference(exchangeReturnTotal(input.sale, input.returns, earlier), exchangeNewTotal(input.replacements));
  return { success: true, record, difference, offline: !deps.isOnline() };
}

/** The sale a refund record came from, for a refund opened from its own receipt. */
export function isRefundRecord(sale: Pick<RefundSaleRecord, 'type'>): boolean {
  return sale.type === 'refund';
}

/**
 * Checks the refund authorisation PIN. A PIN still stored in plain text is
 * replaced by its hash once it has matched: in the shop's settings row on this
 * device (queued), or straight on the backend when the row is not here.
 */
export async function verifyRefundPin(typed: string, shopId: string, stored: unknown, deps: RefundDeps): Promise<boolean> {
  const check = await checkRefundPin(typed, stored);
  if (!check.ok || !check.rehash) return check.ok;
  try {
    const row = await deps.engine.db.shopSettings.where('shop_id').equals(shopId).first();
    if (row) await deps.engine.saveLocal('shopSettings', 'update', { id: row.id, shop_id: shopId, refund_auth_pin: check.rehash });
    else if (deps.isOnline()) await withNetworkTimeout(deps.remote.update('shop_settings', { refund_auth_pin: check.rehash }, [eq('shop_id', shopId)]), ONLINE_WRITE_TIMEOUT_MS);
  } catch (error) {
    deps.logger.warn('[SaleRefund] Refund PIN could not be stored as a hash:', errorText(error));
  }
  return true;
}
