/**
 * What a repair costs, what has been paid for it and what is still due. A
 * repair's total comes from its quote and its items; its paid amount from the
 * sales, payments and refunds whose lines point back at it, with the repair's
 * own `amount_paid` as the cached value those transactions are checked against.
 */
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import type { RepairItem as RecordItem } from './repair-record';

/** Amounts within this much of zero count as nothing. */
const NOTHING = 0.009;
/** A quote within this much of the items' total is taken to include them. */
const QUOTE_MATCH = 0.02;

/** An entry of a repair's `repair_items` as the money rules read it (older rows may lack fields). */
export type RepairItem = Pick<RecordItem, 'inventory_id'> & Partial<Omit<RecordItem, 'inventory_id'>>;

/** The fields of a repair that its money depends on. */
export interface RepairMoneyRecord {
  id?: string | null;
  ticket_number?: string | null;
  device_make?: string | null;
  device_model?: string | null;
  quoted_price?: number | null;
  final_price?: number | null;
  repair_items?: readonly RepairItem[] | null;
  amount_paid?: number | null;
  deposit_amount?: number | null;
  intake_batch_id?: string | null;
  custom_metadata?: Record<string, unknown> | null;
}

/** A line of a sale as the repair rules read it. */
export interface RepairSaleLine {
  id: string;
  name?: string | null;
  source?: string | null;
  qty?: number | null;
  unit_price?: number | null;
  line_total?: number | null;
  repair_id?: string | null;
  line_kind?: string | null;
}

/** A `transactions` row as the repair rules read it. */
export interface RepairTransaction {
  id: string;
  type: string;
  created_at?: string | null;
  receipt_number?: string | null;
  total_amount?: number | null;
  repair_id?: string | null;
  items?: readonly RepairSaleLine[] | null;
  _syncStatus?: string;
}

const REPAIR_CATEGORY_NAMES = new Set(['repair', 'repairs', 'service', 'services', 'labour', 'labor', 'repair labour', 'repair labor', 'repair service']);

/** Whether a category names repair work: the name, or its first segment before ">", "›", "—", "-", "|" or "/". */
export function isRepairCategory(category: string | null | undefined): boolean {
  const name = (category ?? '').trim().toLowerCase();
  if (!name) return false;
  if (REPAIR_CATEGORY_NAMES.has(name)) return true;
  const first = name.split(/[>›—\-|/]/, 1)[0]?.trim() ?? '';
  return REPAIR_CATEGORY_NAMES.has(first);
}

/** An item sold alongside the job: marked "accessory", or neither marked "repair" nor in a repair category. */
export function isAccessoryItem(item: Pick<RepairItem, 'item_kind' | 'category'>): boolean {
  if (item.item_kind === 'accessory') return true;
  return item.item_kind !== 'repair' && !isRepairCategory(item.category);
}

function num(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** A repair item's quantity: a whole number of at least 1. */
export function itemQty(item: Pick<RepairItem, 'qty'>): number {
  return Math.max(1, Math.floor(num(item.qty ?? 1)) || 1);
}

/** The unit price an item counts at: its price, else its list price, else its price as it stands. */
export function itemUnitPrice(item: Pick<RepairItem, 'price' | 'list_price'>): number {
  const price = num(item.price);
  if (price > NOTHING) return price;
  const list = num(item.list_price);
  if (list > NOTHING) return list;
  return price;
}

/** Quantity × unit price, in pennies. */
function itemPennies(item: RepairItem): number {
  return toPennies(itemQty(item) * itemUnitPrice(item));
}

export function itemAmount(item: RepairItem): number {
  return fromPennies(itemPennies(item));
}

/** The job's base: `final_price` when positive, else `quoted_price` when positive, else 0. */
export function repairBase(repair: RepairMoneyRecord): number {
  const final = num(repair.final_price);
  if (final > 0) return final;
  const quoted = num(repair.quoted_price);
  return quoted > 0 ? quoted : 0;
}

/** Repair work R and accessories A of a repair's items. */
export function repairItemTotals(repair: RepairMoneyRecord): { work: number; accessories: number } {
  let work = 0;
  let accessories = 0;
  for (const item of repair.repair_items ?? []) {
    if (isAccessoryItem(item)) accessories += itemPennies(item);
    else work += itemPennies(item);
  }
  return { work: fromPennies(work), accessories: fromPennies(accessories) };
}

/** Whether the repair was closed at no charge. */
export function isBalanceClosed(repair: RepairMoneyRecord): boolean {
  return repair.custom_metadata?.balance_closed === true;
}

/**
 * What the repair costs in all. A closed balance is 0. Repair-work items make
 * the total (with the accessories); without them the quote counts, with the
 * accessories added unless the quote already matches them — a quote is for the
 * work only, so a quote of 100 with a 20 accessory totals 120.
 */
export function repairGrandTotal(repair: RepairMoneyRecord): number {
  if (isBalanceClosed(repair)) return 0;
  const { work, accessories } = repairItemTotals(repair);
  if (work > NOTHING) return roundMoney(work + accessories);
  const base = repairBase(repair);
  if (base > NOTHING) {
    const quoteIncludesAccessories =
      accessories > NOTHING && (Math.abs(base - accessories) <= QUOTE_MATCH || Math.abs(base - (work + accessories)) <= QUOTE_MATCH);
    if (quoteIncludesAccessories) return base;
    const markedAccessory = (repair.repair_items ?? []).some((item) => item.item_kind === 'accessory');
    if (accessories > NOTHING && markedAccessory) return roundMoney(base + accessories);
    return base;
  }
  return accessories;
}

export interface RepairMoneySummary {
  jobQuote: number;
  accessoryTotal: number;
  grandTotal: number;
  balanceDue: number;
}

/** The job quote, accessories, total and what is due against the repair's stored `amount_paid`. */
export function repairMoneySummary(repair: RepairMoneyRecord): RepairMoneySummary {
  const { work, accessories } = repairItemTotals(repair);
  const quoted = num(repair.quoted_price);
  const grandTotal = repairGrandTotal(repair);
  return {
    jobQuote: work > NOTHING ? work : quoted > 0 ? quoted : 0,
    accessoryTotal: accessories,
    grandTotal,
    balanceDue: roundMoney(Math.max(0, grandTotal - num(repair.amount_paid))),
  };
}

export interface BatchMoneySummary extends RepairMoneySummary {
  amountPaid: number;
  depositAmount: number;
}

/** The summaries of the devices of one intake added up, each device's paid amount from `paidOf`. */
export function batchMoneySummary(repairs: readonly RepairMoneyRecord[], paidOf: (repair: RepairMoneyRecord) => number): BatchMoneySummary {
  const sum = { jobQuote: 0, accessoryTotal: 0, grandTotal: 0, balanceDue: 0, amountPaid: 0, depositAmount: 0 };
  for (const repair of repairs) {
    const one = repairMoneySummary(repair);
    const paid = Math.max(0, num(paidOf(repair)));
    sum.jobQuote += toPennies(one.jobQuote);
    sum.accessoryTotal += toPennies(one.accessoryTotal);
    sum.grandTotal += toPennies(one.grandTotal);
    sum.balanceDue += Math.max(0, toPennies(one.grandTotal) - toPennies(paid));
    sum.amountPaid += toPennies(paid);
    sum.depositAmount += toPennies(Math.max(0, num(repair.deposit_amount)));
  }
  return {
    jobQuote: fromPennies(sum.jobQuote),
    accessoryTotal: fromPennies(sum.accessoryTotal),
    grandTotal: fromPennies(sum.grandTotal),
    balanceDue: fromPennies(sum.balanceDue),
    amountPaid: fromPennies(sum.amountPaid),
    depositAmount: fromPennies(sum.depositAmount),
  };
}

function amountText(symbol: string, amount: number): string {
  return `${symbol}${roundMoney(amount).toFixed(2)}`;
}

/** The quote lines printed on tickets: split into repair and accessories when there are accessories. */
export function repairSummaryLines(summary: Pick<RepairMoneySummary, 'jobQuote' | 'accessoryTotal' | 'grandTotal'>, symbol: string): string[] {
  if (summary.accessoryTotal > 0.001) {
    return [
      `Quoted (repair): ${amountText(symbol, summary.jobQuote)}`,
      `Accessories: ${amountText(symbol, summary.accessoryTotal)}`,
      `Total quoted: ${amountText(symbol, summary.grandTotal)}`,
    ];
  }
  return [`Quoted: ${amountText(symbol, summary.jobQuote)}`];
}

// ------------------------------------------------------------ which lines and sales belong to a repair

const DEPOSIT_ID = /^deposit-(.+)-\d+-\d+$/;

/** The id of a deposit line: "deposit-<repair id>-<ms>-<index in the group>". */
export function depositLineId(repairId: string, ms: number, index: number): string {
  return `deposit-${repairId}-${ms}-${index}`;
}

/** Whether a line is a deposit taken for this repair. */
export function isDepositLineOf(line: Pick<RepairSaleLine, 'id'>, repairId: string): boolean {
  return typeof line.id === 'string' && line.id.startsWith(`deposit-${repairId}-`);
}

function isServiceLine(line: RepairSaleLine): boolean {
  return line.source === 'service';
}

/** Whether a sale line pays for this repair. */
export function lineBelongsToRepair(line: RepairSaleLine, repairId: string): boolean {
  if (!repairId) return false;
  if (line.repair_id === repairId) return true;
  if (!isServiceLine(line)) return false;
  return line.id === repairId || isDepositLineOf(line, repairId);
}

/** The repair a sale line pays for, or null. */
export function linkedRepairIdOfLine(line: RepairSaleLine): string | null {
  if (line.repair_id) return line.repair_id;
  if (!isServiceLine(line) || typeof line.id !== 'string') return null;
  const deposit = DEPOSIT_ID.exec(line.id);
  if (deposit?.[1]) return deposit[1];
  if (typeof line.name === 'string' && line.name.startsWith('Repair:') && line.id) return line.id;
  return null;
}

/** The repairs a transaction pays: those of its lines, else its own `repair_id`. */
export function repairIdsOfTransaction(transaction: RepairTransaction): string[] {
  const ids: string[] = [];
  for (const line of transaction.items ?? []) {
    const id = linkedRepairIdOfLine(line);
    if (id && !ids.includes(id)) ids.push(id);
  }
  if (!ids.length && transaction.repair_id) ids.push(transaction.repair_id);
  return ids;
}

/** A sale tied to a repair: by its `repair_id`, its type, or a line that names a repair. */
export function isRepairLinked(transaction: RepairTransaction): boolean {
  return Boolean(transaction.repair_id) || transaction.type === 'repair_payment' || (transaction.items ?? []).some((line) => Boolean(line.repair_id));
}

function lineAmountPennies(line: RepairSaleLine): number {
  if (typeof line.line_total === 'number' && Number.isFinite(line.line_total)) return toPennies(line.line_total);
  return toPennies(num(line.unit_price) * num(line.qty ?? 1));
}

/**
 * The signed amount a transaction paid towards a repair (negative for a
 * refund). A sale whose lines name other repairs only pays nothing here; a
 * sale with no repair lines counts whole when its own `repair_id` is the
 * repair. An exchange moves value between goods and pays nothing either way:
 * its returned lines keep their repair only so that they are not returned twice.
 */
export function repairShareOfTransaction(transaction: RepairTransaction, repairId: string): number {
  if (!repairId || transaction.type === 'exchange' || transaction.type === 'warranty_claim') return 0;
  const lines = transaction.items ?? [];
  const own = lines.filter((line) => lineBelongsToRepair(line, repairId));
  if (own.length) {
    const sum = own.reduce((total, line) => total + lineAmountPennies(line), 0);
    return fromPennies(transaction.type === 'refund' ? -Math.abs(sum) : sum);
  }
  const anyRepairLine = lines.some((line) => linkedRepairIdOfLine(line) !== null);
  if (!anyRepairLine && transaction.repair_id === repairId) return roundMoney(num(transaction.total_amount));
  return 0;
}

/** Whether a transaction pays (or refunds) something of this repair. */
export function transactionBelongsToRepair(transaction: RepairTransaction, repairId: string): boolean {
  return repairIdsOfTransaction(transaction).includes(repairId);
}

/** The transactions of each repair, in the order given. */
export function transactionsByRepair<T extends RepairTransaction>(transactions: readonly T[], repairIds: readonly string[]): Map<string, T[]> {
  const map = new Map<string, T[]>(repairIds.map((id) => [id, []]));
  for (const transaction of transactions) {
    for (const id of repairIdsOfTransaction(transaction)) map.get(id)?.push(transaction);
  }
  return map;
}

function timeOf(value: string | null | undefined): number {
  const t = value ? Date.parse(value) : NaN;
  return Number.isFinite(t) ? t : 0;
}

/**
 * One copy of each transaction, newest first. Copies are told apart by id —
 * never by receipt number, which repeats (four hex digits a day) — and the
 * device's pending copy wins over a copy read from the backend.
 */
export function uniqueTransactions<T extends RepairTransaction>(transactions: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const transaction of transactions) {
    const seen = byId.get(transaction.id);
    if (!seen || (seen._syncStatus !== 'pending' && transaction._syncStatus === 'pending')) byId.set(transaction.id, transaction);
  }
  return [...byId.values()].sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at));
}

/**
 * What has been paid for a repair, net of refunds. The transactions at hand
 * decide when they show at least the payments the repair's `amount_paid`
 * already counts. When they show fewer — another till's payment has not
 * reached this device yet — the stored amount stands, so that a payment
 * taken elsewhere is never offered for payment again.
 */
export function repairPaidAmount(repair: RepairMoneyRecord, transactions: readonly RepairTransaction[]): number {
  const stored = Math.max(0, roundMoney(num(repair.amount_paid)));
  if (!repair.id) return stored;
  let payments = 0;
  let net = 0;
  let anyShare = false;
  for (const transaction of uniqueTransactions(transactions)) {
    const share = toPennies(repairShareOfTransaction(transaction, repair.id));
    if (Math.abs(share) > 0) anyShare = true;
    net += share;
    if (share > 0) payments += share;
  }
  if (!anyShare) return stored;
  const computed = fromPennies(Math.max(0, net));
  if (fromPennies(payments) + NOTHING >= stored) return computed;
  return Math.max(computed, stored);
}

export interface RepairBalance {
  total: number;
  paid: number;
  balanceDue: number;
}

export function repairBalance(repair: RepairMoneyRecord, transactions: readonly RepairTransaction[]): RepairBalance {
  const total = repairGrandTotal(repair);
  const paid = repairPaidAmount(repair, transactions);
  return { total, paid, balanceDue: roundMoney(Math.max(0, total - paid)) };
}

/** A repair with something to pay whose payments cover it (within 2p). */
export function isRepairFullyPaid(repair: RepairMoneyRecord, transactions: readonly RepairTransaction[]): boolean {
  const total = repairGrandTotal(repair);
  return total > NOTHING && Boolean(repair.id) && repairPaidAmount(repair, transactions) >= total - QUOTE_MATCH;
}

export type RepairPaymentState = 'paid' | 'part' | 'unpaid';

/** "paid" when nothing is charged or everything is paid, "part" when something is, else "unpaid". */
export function repairPaymentState(total: number, paid: number): RepairPaymentState {
  if (total <= 0 || paid >= total - 1e-9) return 'paid';
  return paid > 0 ? 'part' : 'unpaid';
}

/** The payment column of the repairs list: "No charge", "Paid in full", "Part paid" or "Unpaid". */
export function repairPaymentText(repair: RepairMoneyRecord, total: number, paid: number): string {
  if ((isBalanceClosed(repair) || total < NOTHING) && paid <= NOTHING) return 'No charge';
  const state = repairPaymentState(total, paid);
  return state === 'paid' ? 'Paid in full' : state === 'part' ? 'Part paid' : 'Unpaid';
}

/** How a transaction is named in a repair's history. */
export function transactionLabel(transaction: RepairTransaction): string {
  switch (transaction.type) {
    case 'sale':
      return isRepairLinked(transaction) ? 'Payment' : 'Sale';
    case 'repair_payment':
      return 'Payment';
    case 'refund':
      return 'Refund';
    case 'exchange':
      return 'Exchange';
    case 'warranty_claim':
      return 'Warranty';
    default:
      return String(transaction.type ?? '')
        .split('_')
        .filter(Boolean)
        .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
        .join(' ');
  }
}
