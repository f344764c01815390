/**
 * Moving till orders on this device: cancelling, collecting, undoing a deleted
 * balance payment, and cleaning up orders whose sale the backend no longer
 * has. The sale is written locally as pending and queued; the synchroniser
 * sends it whole.
 */
import type { StoredRecord } from '../../core/data/local-db';
import { markTransactionDeleted } from '../../core/data/local-store';
import type { KeyValueStore } from '../../core/data/sync-engine';
import { ONLINE_WRITE_TIMEOUT_MS, isTimedOut, withNetworkTimeout } from '../../core/logic/network-timeout';
import { chunk } from '../../core/logic/sync-rules';
import { eq } from '../../core/data/sync-remote';
import { BALANCE_TOLERANCE, roundMoney } from '../../core/logic/money';
import {
  cancelledLedger,
  collectedLedger,
  isSaleOrReplacement,
  paidOrderSaleId,
  readOrderLedger,
  withBalancePaymentRemoved,
  withLedger,
  type LedgerSale,
  type SupplierOrder,
} from '../logic/order-ledger';
import { localOrderRequests, pageOrderRequests, type OrderRequestPort } from './order-requests';
import { pageStockDeps, type StockDeps } from './stock-deps';

/** What the ledger moves need beyond the stock dependencies. */
export interface LedgerDeps extends StockDeps {
  requests: OrderRequestPort;
  local: KeyValueStore;
  /** Adds a sale to the shop's deleted-sales list, so pulls never bring it back. */
  markTransactionDeleted: (shopId: string, id: string) => void;
}

let pageLedger: LedgerDeps | null = null;

/** The page's ledger dependencies. */
export function pageLedgerDeps(): LedgerDeps {
  if (!pageLedger) {
    const stock = pageStockDeps();
    pageLedger = {
      ...stock,
      requests: pageOrderRequests(),
      local: window.localStorage,
      markTransactionDeleted,
    };
  }
  return pageLedger;
}

/** Ledger dependencies over a till's own storage (tests, second tills). */
export function ledgerDepsOf(stock: StockDeps, local: KeyValueStore, markTransactionDeleted: LedgerDeps['markTransactionDeleted']): LedgerDeps {
  return { ...stock, local, markTransactionDeleted, requests: localOrderRequests(local, () => {}) };
}

type Sale = LedgerSale & StoredRecord;

async function saleOf(id: string, deps: LedgerDeps): Promise<Sale | undefined> {
  return (await deps.db.transactions.get(id)) as Sale | undefined;
}

async function writeLedger(sale: Sale, order: SupplierOrder, deps: LedgerDeps): Promise<void> {
  await deps.saveLocal('transactions', 'update', { ...sale, payment_details: withLedger(sale, order) });
}

async function pushBounded(shopId: string, deps: LedgerDeps): Promise<void> {
  if (deps.isOnline()) await withNetworkTimeout(deps.pushQueue(shopId), ONLINE_WRITE_TIMEOUT_MS);
}

/** The order is cancelled on the till: nothing more is owed. Pushed at once. */
export async function cancelOrder(shopId: string, transactionId: string, deps: LedgerDeps = pageLedgerDeps()): Promise<boolean> {
  const sale = await saleOf(transactionId, deps);
  const ledger = sale ? readOrderLedger(sale) : null;
  if (!sale || !ledger || ledger.status === 'cancelled') return false;
  await writeLedger(sale, cancelledLedger(ledger, deps.now()), deps);
  await pushBounded(shopId, deps);
  return true;
}

/**
 * A sale was replaced (edited into a new sale): every order of it — by id or
 * receipt number, or of a sale that replaced it — is cancelled, and the order
 * request goes.
 */
export async function cancelOrdersOfReplacedSale(shopId: string, requestId: string | null, saleId: string | null, receiptNumber: string | null, deps: LedgerDeps = pageLedgerDeps()): Promise<number> {
  const sales = (await deps.db.transactions.where('shop_id').equals(shopId).toArray()) as Sale[];
  let cancelled = 0;
  for (const sale of sales) {
    if (!isSaleOrReplacement(sale, saleId, receiptNumber)) continue;
    const ledger = readOrderLedger(sale);
    if (!ledger || ledger.status === 'cancelled') continue;
    await writeLedger(sale, cancelledLedger(ledger, deps.now()), deps);
    cancelled++;
  }
  if (requestId) deps.requests.removeWhere(shopId, (request) => request.id === requestId);
  if (cancelled) await pushBounded(shopId, deps);
  return cancelled;
}

/**
 * Marks an order collected by a staff member, or not collected after all;
 * its order request follows: "collected", or back to "ordered" when paid up,
 * else "to_order".
 */
export async function setOrderCollected(shopId: string, transactionId: string, staff: { id: string; name: string } | null, collected = true, deps: LedgerDeps = pageLedgerDeps()): Promise<boolean> {
  const sale = await saleOf(transactionId, deps);
  const ledger = sale ? readOrderLedger(sale) : null;
  if (!sale || !ledger) return false;
  const now = deps.now();
  const next = collectedLedger(ledger, now, staff, collected);
  await writeLedger(sale, next, deps);
  deps.requests.updateWhere(
    shopId,
    (request) => request.transactionId === transactionId,
    (request) => {
      if (collected) return { ...request, status: 'collected', collectedAt: now.toISOString(), collectedByStaffId: staff?.id ?? null, collectedByStaffName: staff?.name ?? null };
      const { collectedAt: _a, collectedByStaffId: _b, collectedByStaffName: _c, ...rest } = request;
      return { ...rest, status: next.status === 'settled' ? 'ordered' : 'to_order' };
    },
  );
  return true;
}

/**
 * After a sale was deleted: an order sale takes its order requests with it; a
 * balance payment gives its amount back to the order it paid, which owes
 * that again (and is no longer collected when it owes).
 */
export async function afterSaleTransactionDeletedForOrders(shopId: string, deleted: LedgerSale, deps: LedgerDeps = pageLedgerDeps()): Promise<void> {
  if (readOrderLedger(deleted)) {
    deps.requests.removeWhere(
      shopId,
      (request) => request.transactionId === deleted.id || (request.source === 'pos' && !!deleted.receipt_number && request.receiptNumber === deleted.receipt_number),
    );
    return;
  }
  const paidId = paidOrderSaleId(deleted);
  if (!paidId) return;
  const original = await saleOf(paidId, deps);
  const ledger = original ? readOrderLedger(original) : null;
  if (!original || !ledger || ledger.status === 'cancelled') return;
  await writeLedger(original, withBalancePaymentRemoved(ledger, roundMoney(deleted.total_amount ?? 0)), deps);
  await pushBounded(shopId, deps);
}

/**
 * Online only: local sales this device believes the backend has, with an open
 * order and a balance, are checked against the backend. A sale is removed here
 * only when the backend answered, this user can see the shop there, and it
 * holds no such sale — an error, a time-out, or an empty answer for a shop
 * the user cannot see (row security answers "nothing") proves nothing. A sale
 * whose backend order is settled, or has no order any more, takes the
 * backend's payment details. Answers the number removed.
 */
export async function reconcileGhostOpenSupplierOrders(shopId: string, deps: LedgerDeps = pageLedgerDeps()): Promise<number> {
  if (!deps.isOnline() || !shopId) return 0;
  const sales = ((await deps.db.transactions.where('shop_id').equals(shopId).toArray()) as Sale[]).filter((sale) => {
    if (sale._syncStatus !== 'synced' || sale._localOnly) return false;
    const ledger = readOrderLedger(sale);
    return ledger?.status === 'open' && ledger.balance_due > BALANCE_TOLERANCE;
  });
  if (!sales.length) return 0;
  const onServer = new Map<string, Record<string, unknown>>();
  for (const ids of chunk(sales.map((sale) => sale.id))) {
    const answer = await withNetworkTimeout(
      deps.remote.select('transactions', { columns: 'id,payment_details', filters: [eq('shop_id', shopId), { column: 'id', op: 'in', value: ids }] }),
      ONLINE_WRITE_TIMEOUT_MS,
    );
    if (answer.error || isTimedOut(answer) || !Array.isArray(answer.data)) return 0;
    for (const row of answer.data) onServer.set(String(row.id), row);
  }
  const missing = sales.filter((sale) => !onServer.has(sale.id));
  if (missing.length) {
    const shop = await withNetworkTimeout(deps.remote.select('shops', { columns: 'id', filters: [eq('id', shopId)], limit: 1 }), ONLINE_WRITE_TIMEOUT_MS);
    if (shop.error || !shop.data?.length) return 0;
  }
  let removed = 0;
  let updated = 0;
  for (const sale of missing) {
    await deps.db.transactions.delete(sale.id);
    deps.markTransactionDeleted(shopId, sale.id);
    deps.requests.removeWhere(shopId, (request) => request.transactionId === sale.id);
    removed++;
  }
  for (const sale of sales) {
    const row = onServer.get(sale.id);
    if (!row) continue;
    const ledger = readOrderLedger({ payment_details: row.payment_details as Record<string, unknown> | null });
    if (ledger && ledger.status === 'open') continue;
    const taken = await deps.db.transaction('rw', deps.db.transactions, async () => {
      const current = await deps.db.transactions.get(sale.id);
      // A change made here meanwhile is this device's to send: leave it.
      if (!current || current._syncStatus === 'pending') return false;
      await deps.db.transactions.put({ ...current, payment_details: row.payment_details, _syncStatus: 'synced' });
      return true;
    });
    if (taken) updated++;
  }
  if (removed || updated) deps.notify('transactions', shopId);
  return removed;
}

const LEGACY_LEDGER_MARKER = (shopId: string) => `tillora-cancel-order-ledgers-v401:${shopId}`;

/** Once per shop: open ledgers of the older `order_ledger` field are cancelled and their requests removed. */
export async function cancelLegacyOrderLedgers(shopId: string, deps: LedgerDeps = pageLedgerDeps()): Promise<number> {
  if (deps.local.getItem(LEGACY_LEDGER_MARKER(shopId)) === '1') return 0;
  const sales = (await deps.db.transactions.where('shop_id').equals(shopId).toArray()) as Sale[];
  let cancelled = 0;
  for (const sale of sales) {
    const details = sale.payment_details;
    const legacy = details && typeof details === 'object' ? (details as Record<string, unknown>).order_ledger : undefined;
    if (!legacy || typeof legacy !== 'object') continue;
    const ledger = readOrderLedger({ payment_details: { supplier_order: legacy } });
    if (ledger && ledger.status !== 'cancelled') {
      await deps.saveLocal('transactions', 'update', { ...sale, payment_details: { ...details, order_ledger: cancelledLedger(ledger, deps.now()) } });
      cancelled++;
    }
    deps.requests.removeWhere(shopId, (request) => request.transactionId === sale.id);
  }
  deps.local.setItem(LEGACY_LEDGER_MARKER(shopId), '1');
  return cancelled;
}
