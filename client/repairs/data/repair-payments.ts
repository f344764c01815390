/**
 * A repair's money on the device: its transactions (local, and the backend's
 * when online), its paid amount kept in step with them, the lines the till
 * builds for it and what a sale, a refund or a staff correction writes back.
 * Every write goes to the local store first and is queued.
 */
import { getSyncEngine } from '../../core/data/local-store';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import type { StoredRecord } from '../../core/data/local-db';
import type { SyncEngine } from '../../core/data/sync-engine';
import { eq, supabaseRemote, type SyncRemote } from '../../core/data/sync-remote';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import type { ShopSettings } from '../../core/logic/shop-settings';
import type { BasketLine } from '../../pos/logic/basket';
import { repairRefundShares, repairUpdateAfterRefund, repairUpdateAfterSale, type AfterSaleStaff, type SoldRepairLine } from '../logic/repair-after-sale';
import {
  depositAddedMessage,
  INTAKE_AFTER_PAYMENT_KEY,
  PENDING_REPAIRS_KEY,
  tillAddress,
  type BalanceOutcome,
  type HandOverIntent,
  type IntakeAfterPayment,
} from '../logic/repair-hand-over';
import {
  isRepairLinked,
  linkedRepairIdOfLine,
  repairIdsOfTransaction,
  repairPaidAmount,
  repairShareOfTransaction,
  transactionBelongsToRepair,
  uniqueTransactions,
  type RepairMoneyRecord,
  type RepairTransaction,
} from '../logic/repair-money';
import { depositLines, repairBalanceLines, repairDisplayOf } from '../logic/repair-till-lines';

/** What the repair payment functions need; tests pass their own store, backend and clock. */
export interface RepairPaymentDeps {
  engine: Pick<SyncEngine, 'db' | 'repairStorage' | 'enqueueSync' | 'notifyLocalDataChanged' | 'mergeServerRows'>;
  remote: SyncRemote;
  isOnline: () => boolean;
  now: () => Date;
  logger: { warn: (...args: unknown[]) => void };
}

export function pageRepairPaymentDeps(): RepairPaymentDeps {
  return { engine: getSyncEngine(), remote: supabaseRemote(getSupabase()), isOnline, now: () => new Date(), logger: console };
}

/** A repair as the payment functions read and write it. */
export type PaymentRepair = RepairMoneyRecord & { id: string; shop_id?: string | null; created_at?: string | null; status?: string | null; updated_at?: string | null };
export type StoredTransaction = RepairTransaction & Record<string, unknown>;

/** Devices' clocks differ: a payment may look a little older than its repair. */
const CLOCK_SLACK_MS = 2 * 24 * 60 * 60 * 1000;
/** The columns of a repair's transactions read from the backend. */
const REPAIR_TRANSACTION_COLUMNS = 'id,created_at,type,total_amount,subtotal,tax_amount,payment_method,staff_id,staff_name,receipt_number,items,repair_id';
const LAST_PAYMENT_OWN_ROWS = 20;
const LAST_PAYMENT_SHOP_ROWS = 80;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The shop's local transactions that pay (or refund) something of the repair. */
export async function localRepairTransactions(shopId: string, repair: Pick<PaymentRepair, 'id' | 'created_at'>, deps: RepairPaymentDeps): Promise<StoredTransaction[]> {
  const created = repair.created_at ? Date.parse(repair.created_at) : NaN;
  const from = Number.isFinite(created) ? new Date(created - CLOCK_SLACK_MS).toISOString() : '';
  const rows = await deps.engine.db.transactions.where('[shop_id+created_at]').between([shopId, from], [shopId, '\uffff'], true, true).toArray();
  return uniqueTransactions((rows as unknown as StoredTransaction[]).filter((t) => transactionBelongsToRepair(t, repair.id)));
}

/** Online only: the backend's transactions with this `repair_id`, newest first, kept locally (a pending local copy stays). */
export async function fetchRepairTransactions(repairId: string, shopId: string, deps: RepairPaymentDeps): Promise<StoredTransaction[]> {
  if (!deps.isOnline()) return [];
  try {
    const answer = await withNetworkTimeout(
      deps.remote.select('transactions', { columns: REPAIR_TRANSACTION_COLUMNS, filters: [eq('shop_id', shopId), eq('repair_id', repairId)], order: [{ column: 'created_at', ascending: false }] }),
      ONLINE_WRITE_TIMEOUT_MS,
    );
    if (answer.error || !answer.data) return [];
    const rows = answer.data.map((row) => ({ ...row, shop_id: shopId }) as unknown as StoredTransaction);
    // The narrow rows fill in new sales; a full local copy is never replaced by fewer columns.
    const known = new Set((await deps.engine.db.transactions.bulkGet(rows.map((r) => String(r.id)))).filter(Boolean).map((r) => r!.id));
    await deps.engine.mergeServerRows(
      'transactions',
      rows.filter((row) => !known.has(String(row.id))),
    );
    return rows;
  } catch (error) {
    deps.logger.warn('[Repairs] Repair transactions could not be read:', errorText(error));
    return [];
  }
}

/** The repair's transactions: the local ones and, online, the backend's; one copy of each, newest first. */
export async function repairTransactions(repair: PaymentRepair, shopId: string, deps: RepairPaymentDeps): Promise<StoredTransaction[]> {
  const local = await localRepairTransactions(shopId, repair, deps);
  const remote = await fetchRepairTransactions(repair.id, shopId, deps);
  return uniqueTransactions([...local, ...remote]);
}

/** The newest payment (not a refund) of the repair: local first, then the backend's newest of the repair, then of the shop. */
export async function lastRepairPayment(repair: Pick<PaymentRepair, 'id' | 'created_at'>, shopId: string, deps: RepairPaymentDeps): Promise<StoredTransaction | null> {
  const isPayment = (t: RepairTransaction) => t.type !== 'refund' && repairShareOfTransaction(t, repair.id) > 0;
  const local = (await localRepairTransactions(shopId, repair, deps)).find(isPayment);
  if (local || !deps.isOnline()) return local ?? null;
  const reads = [
    { filters: [eq('shop_id', shopId), eq('repair_id', repair.id)], limit: LAST_PAYMENT_OWN_ROWS },
    { filters: [eq('shop_id', shopId)], limit: LAST_PAYMENT_SHOP_ROWS },
  ];
  for (const read of reads) {
    try {
      const answer = await withNetworkTimeout(deps.remote.select('transactions', { ...read, order: [{ column: 'created_at', ascending: false }] }), ONLINE_WRITE_TIMEOUT_MS);
      const found = ((answer.data ?? []) as StoredTransaction[]).find((t) => transactionBelongsToRepair(t, repair.id) && isPayment(t));
      if (found) return found;
    } catch (error) {
      deps.logger.warn('[Repairs] Last payment look-up failed:', errorText(error));
    }
  }
  return null;
}

/**
 * Writes fields of a repair through the repair storage (locally pending,
 * queued, then sent). A repair this device does not hold is not half-created
 * here: its change is only queued for the backend.
 */
async function saveRepairFields(repair: Pick<PaymentRepair, 'id' | 'shop_id'>, fields: Record<string, unknown>, deps: RepairPaymentDeps): Promise<void> {
  const local = await deps.engine.db.repairs.get(repair.id);
  const shopId = repair.shop_id ?? (local?.shop_id as string | undefined) ?? null;
  if (local && shopId) await deps.engine.repairStorage.saveRepair(shopId, repair.id, fields);
  else await deps.engine.enqueueSync('repairs', 'update', repair.id, { id: repair.id, ...(shopId ? { shop_id: shopId } : {}), ...fields });
}

/**
 * Brings the repair's `amount_paid` in line with its transactions when a
 * repair is opened. The paid amount never drops because this device has not
 * seen every payment yet (`repairPaidAmount` keeps the stored amount then).
 */
export async function reconcileRepairPaid(repair: PaymentRepair, shopId: string, deps: RepairPaymentDeps): Promise<{ paid: number; transactions: StoredTransaction[]; written: boolean }> {
  const transactions = await repairTransactions(repair, shopId, deps);
  const paid = repairPaidAmount(repair, transactions);
  const anyShare = transactions.some((t) => Math.abs(repairShareOfTransaction(t, repair.id)) > 0.009);
  const stored = Number(repair.amount_paid) || 0;
  if (!anyShare || Math.abs(paid - stored) <= 0.009) return { paid, transactions, written: false };
  await saveRepairFields(repair, { amount_paid: paid, updated_at: deps.now().toISOString() }, deps);
  return { paid, transactions, written: true };
}

// ------------------------------------------------------------ the hand-over to the till

/** A key-value store with the shape of session storage. */
export interface SessionStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/**
 * Sends repairs to the till: the first repair is remembered for the way back,
 * the records travel in session storage, and the till opens with the deposit
 * (when a positive one is given) or the balance.
 */
export function sendRepairsToTill(
  repairs: readonly PaymentRepair[],
  deposit: number | null,
  intent: HandOverIntent,
  navigate: (address: string) => void,
  session: SessionStore = window.sessionStorage,
): void {
  const first = repairs[0];
  if (!first) return;
  const entry: IntakeAfterPayment = { repairId: first.id, ticketNumber: first.ticket_number ?? '', intent };
  session.setItem(INTAKE_AFTER_PAYMENT_KEY, JSON.stringify(entry));
  session.setItem(PENDING_REPAIRS_KEY, JSON.stringify(repairs));
  navigate(tillAddress(repairs, deposit));
}

/** The repairs handed over in session storage, read once (the key is removed). */
export function takePendingRepairs(session: SessionStore = window.sessionStorage): PaymentRepair[] {
  const text = session.getItem(PENDING_REPAIRS_KEY);
  session.removeItem(PENDING_REPAIRS_KEY);
  if (!text) return [];
  try {
    const list = JSON.parse(text) as unknown;
    return Array.isArray(list) ? list.filter((r): r is PaymentRepair => Boolean(r) && typeof (r as PaymentRepair).id === 'string') : [];
  } catch {
    return [];
  }
}

/** After the sale: the till marks the hand-over entry paid, for the repairs page to pick up. */
export function markIntakePaymentDone(repairIds: readonly string[], session: SessionStore = window.sessionStorage): void {
  const entry = readIntakeEntry(session);
  if (!entry || !repairIds.includes(entry.repairId)) return;
  session.setItem(INTAKE_AFTER_PAYMENT_KEY, JSON.stringify({ ...entry, paymentDone: true }));
}

function readIntakeEntry(session: SessionStore): IntakeAfterPayment | null {
  try {
    const entry = JSON.parse(session.getItem(INTAKE_AFTER_PAYMENT_KEY) ?? 'null') as IntakeAfterPayment | null;
    return entry && typeof entry.repairId === 'string' ? entry : null;
  } catch {
    return null;
  }
}

/** The repairs page: a paid hand-over entry, taken (removed) once; null while the payment is not done. */
export function takePaidIntake(session: SessionStore = window.sessionStorage): IntakeAfterPayment | null {
  const entry = readIntakeEntry(session);
  if (!entry?.paymentDone) return null;
  session.removeItem(INTAKE_AFTER_PAYMENT_KEY);
  return entry;
}

/** A repair by id: the local store, else (online) the backend, kept locally. */
export async function findRepairById(shopId: string, id: string, deps: RepairPaymentDeps): Promise<PaymentRepair | null> {
  const local = (await deps.engine.db.repairs.get(id)) as PaymentRepair | undefined;
  if (local && (!local.shop_id || local.shop_id === shopId)) return local;
  if (!deps.isOnline()) return null;
  try {
    const answer = await withNetworkTimeout(deps.remote.select('repairs', { filters: [eq('shop_id', shopId), eq('id', id)], limit: 1 }), ONLINE_WRITE_TIMEOUT_MS);
    const row = answer.data?.[0];
    if (!row) return null;
    await deps.engine.mergeServerRows('repairs', [row]);
    return ((await deps.engine.db.repairs.get(id)) as PaymentRepair | undefined) ?? (row as unknown as PaymentRepair);
  } catch {
    return null;
  }
}

// ------------------------------------------------------------ basket lines

/** The shop's category for repair work: the first configured stock category named "repair" or "repairs", else "Repair". */
export function shopRepairCategoryOf(settings: ShopSettings): string {
  const categories = Array.isArray(settings.inventory_categories) ? settings.inventory_categories.filter((c): c is string => typeof c === 'string') : [];
  return categories.find((c) => ['repair', 'repairs'].includes(c.trim().toLowerCase())) ?? 'Repair';
}

export interface TillContext {
  shopId: string;
  settings: ShopSettings;
  /** Time in ms, for made line ids. */
  now: number;
  randomSuffix?: () => string;
}

const randomBase36 = () =>
  Array.from(globalThis.crypto.getRandomValues(new Uint8Array(5)), (b) => (b % 36).toString(36)).join('');

/** Whether the basket already holds a line of this repair. */
export function basketHasRepair(basket: readonly BasketLine[], repairId: string): boolean {
  return basket.some((line) => linkedRepairIdOfLine(line) === repairId);
}

export interface DepositResult {
  lines: BasketLine[];
  deposits: Map<string, number>;
  message: string;
}

/** Adds deposit lines for the repairs, the total split over them. */
export function addDepositLines(basket: readonly BasketLine[], repairs: readonly PaymentRepair[], total: number, context: TillContext): DepositResult {
  const plan = depositLines(repairs, total, (id) => basket.some((line) => line.repair_id === id && line.name.startsWith('Deposit for Repair')), {
    now: context.now,
    repairCategory: shopRepairCategoryOf(context.settings),
  });
  const currency = typeof context.settings.currency_code === 'string' ? context.settings.currency_code : null;
  return { lines: [...basket, ...plan.lines], deposits: plan.deposits, message: depositAddedMessage(repairs.map((r) => r.ticket_number ?? ''), total, repairs.length, currency) };
}

export interface BalanceResult {
  lines: BasketLine[];
  outcome: BalanceOutcome;
  balance: number;
}

/**
 * Online, the repair and its payments as the backend has them, so that the
 * till never offers a balance another till has already taken. Bounded in
 * time; offline the device's own view serves.
 */
async function freshRepair(repair: PaymentRepair, shopId: string, deps: RepairPaymentDeps): Promise<PaymentRepair> {
  if (!deps.isOnline()) return repair;
  try {
    const answer = await withNetworkTimeout(deps.remote.select('repairs', { filters: [eq('shop_id', shopId), eq('id', repair.id)], limit: 1 }), ONLINE_WRITE_TIMEOUT_MS);
    const row = answer.data?.[0];
    if (row) await deps.engine.mergeServerRows('repairs', [row]);
    await fetchRepairTransactions(repair.id, shopId, deps);
  } catch (error) {
    deps.logger.warn('[POS] Repair refresh failed:', errorText(error));
  }
  return ((await deps.engine.db.repairs.get(repair.id)) as PaymentRepair | undefined) ?? repair;
}

/** Adds the lines that charge the rest of the repair, unless nothing is due or it is in the basket already. */
export async function addRepairBalanceToBasket(basket: readonly BasketLine[], repair: PaymentRepair, context: TillContext, deps: RepairPaymentDeps): Promise<BalanceResult> {
  if (basketHasRepair(basket, repair.id)) return { lines: [...basket], outcome: 'already in basket', balance: 0 };
  const current = await freshRepair(repair, context.shopId, deps);
  const paid = repairPaidAmount(current, await localRepairTransactions(context.shopId, current, deps));
  const stock = new Map<string, StoredRecord>();
  for (const item of current.repair_items ?? []) {
    if (item.inventory_id && !item.inventory_id.startsWith('pos:')) {
      const found = await deps.engine.db.inventory.get(item.inventory_id);
      if (found) stock.set(item.inventory_id, found);
    }
  }
  const result = repairBalanceLines(current, paid, {
    display: repairDisplayOf(context.settings.receipt_repair_display),
    repairCategory: shopRepairCategoryOf(context.settings),
    stockItem: (id) => {
      const item = stock.get(id);
      return item ? { id, item_name: item.item_name as string, barcode: (item.barcode as string) ?? null, cost_price: Number(item.cost_price) || 0, tax_included: item.tax_included as boolean } : null;
    },
    now: context.now,
    randomSuffix: context.randomSuffix ?? randomBase36,
  });
  if (result.kind === 'zero balance') return { lines: [...basket], outcome: 'zero balance', balance: 0 };
  return { lines: [...basket, ...result.lines], outcome: 'added', balance: result.balance };
}

/**
 * A repair item line left the basket: the item leaves the repair too (a
 * local update, queued). Job, labour, deposit and balance lines change nothing.
 */
export async function removeRepairItemOfLine(line: BasketLine, deps: RepairPaymentDeps): Promise<void> {
  const repairId = line.repair_id;
  const inventoryId = line.repair_inventory_id ?? (line.catalog_service_id ? `pos:${line.catalog_service_id}` : null);
  if (!repairId || !inventoryId || line.line_role === 'repair_job' || line.line_role === 'repair_labour') return;
  const repair = (await deps.engine.db.repairs.get(repairId)) as PaymentRepair | undefined;
  if (!repair) return;
  const items = (repair.repair_items ?? []).filter((item) => item.inventory_id !== inventoryId);
  if (items.length === (repair.repair_items ?? []).length) return;
  await saveRepairFields(repair, { repair_items: items, updated_at: deps.now().toISOString() }, deps);
}

// ------------------------------------------------------------ after a sale, a refund, a correction

/**
 * Writes each repair with lines in the sale: its items, paid amount and
 * deposit. A failure is logged and never undoes the sale; the next
 * reconcile from the receipts puts `amount_paid` right.
 */
export async function updateRepairsAfterSale(repairIds: readonly string[], soldLines: readonly SoldRepairLine[], staff: AfterSaleStaff | null, deps: RepairPaymentDeps): Promise<PaymentRepair[]> {
  const updated: PaymentRepair[] = [];
  const now = deps.now().toISOString();
  for (const repairId of [...new Set(repairIds)]) {
    try {
      const repair = (await deps.engine.db.repairs.get(repairId)) as PaymentRepair | undefined;
      if (!repair) continue;
      const fields = repairUpdateAfterSale(repair, soldLines, now, staff);
      await saveRepairFields(repair, { ...fields }, deps);
      updated.push({ ...repair, ...fields });
    } catch (error) {
      deps.logger.warn('[POS] Post-sale repair update failed:', errorText(error));
    }
  }
  if (updated.length) deps.engine.notifyLocalDataChanged('repairs', updated[0]?.shop_id ?? null);
  return updated;
}

/**
 * A refund of a sale lowers each repair by the refunded amounts of its own
 * lines (and its deposit by its deposit lines), never below 0. Failures are
 * logged; the refund stands.
 */
export async function lowerRepairsAfterRefund(
  sale: { repair_id?: string | null; items?: readonly SoldRepairLine[] | null },
  refunded: ReadonlyArray<{ line: SoldRepairLine; amount: number }>,
  deps: RepairPaymentDeps,
): Promise<string[]> {
  const lowered: string[] = [];
  for (const share of repairRefundShares(sale, refunded)) {
    try {
      const repair = (await deps.engine.db.repairs.get(share.repairId)) as PaymentRepair | undefined;
      if (!repair || share.amount <= 0) continue;
      await saveRepairFields(repair, repairUpdateAfterRefund(repair, share, deps.now().toISOString()), deps);
      lowered.push(share.repairId);
    } catch (error) {
      deps.logger.warn('[SaleRefund] Repair payment refund update failed:', errorText(error));
    }
  }
  return lowered;
}

/**
 * The staff member credited with a sale changed: every repair the sale pays
 * gets the new name, written locally and queued like every other write, so a
 * correction made offline is not lost.
 */
export async function creditRepairPayment(transaction: RepairTransaction, staff: { id: string | null; name: string | null }, deps: RepairPaymentDeps): Promise<string[]> {
  if (transaction.type !== 'repair_payment' && !(transaction.type === 'sale' && isRepairLinked(transaction))) return [];
  const now = deps.now().toISOString();
  const changed: string[] = [];
  for (const repairId of repairIdsOfTransaction(transaction)) {
    const repair = (await deps.engine.db.repairs.get(repairId)) as PaymentRepair | undefined;
    await saveRepairFields({ id: repairId, shop_id: repair?.shop_id ?? null }, { payment_by_staff_id: staff.id, payment_by_staff_name: staff.name, updated_at: now }, deps);
    changed.push(repairId);
  }
  return changed;
}
