/**
 * What a sale or a refund changes on the repairs it pays: the items sold
 * against the repair, the paid amount and the deposit.
 */
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import { lineAfterDiscount } from '../../pos/logic/basket';
import { isDepositLineOf, linkedRepairIdOfLine, type RepairItem, type RepairMoneyRecord } from './repair-money';

const NOTHING = 0.009;

/** A sold line as the after-sale step reads it: a sale item or a basket line. */
export interface SoldRepairLine {
  id: string;
  name?: string | null;
  source?: string | null;
  qty?: number | null;
  /** What the customer paid for the line (a stored sale item). */
  line_total?: number | null;
  /** A basket line's price and discount, when there is no `line_total`. */
  price?: number | null;
  unit_price?: number | null;
  original_price?: number | null;
  line_discount_type?: string | null;
  line_discount_value?: number | null;
  category?: string | null;
  repair_id?: string | null;
  repair_inventory_id?: string | null;
  catalog_service_id?: string | null;
  item_kind?: string | null;
  line_role?: string | null;
  display_amount?: number | null;
  prepaid_amount?: number | null;
}

/** What the customer paid for a line: its `line_total`, else price × qty less its line discount. */
export function soldLineTotal(line: SoldRepairLine): number {
  if (typeof line.line_total === 'number' && Number.isFinite(line.line_total)) return line.line_total;
  return lineAfterDiscount({
    price: Number(line.price ?? line.unit_price) || 0,
    qty: Number(line.qty ?? 1) || 0,
    line_discount_type: line.line_discount_type === 'fixed' || line.line_discount_type === 'percent' ? line.line_discount_type : null,
    line_discount_value: Number(line.line_discount_value) || 0,
  });
}

/** The repair item a line came from: its `repair_inventory_id`, else "pos:" and its till button. */
function inventoryIdOf(line: SoldRepairLine): string | null {
  if (line.repair_inventory_id) return line.repair_inventory_id;
  if (line.catalog_service_id) return `pos:${line.catalog_service_id}`;
  return null;
}

/** A line for a part, service or accessory of the repair (not the job or labour line). */
function isItemLine(line: SoldRepairLine): boolean {
  if (line.line_role === 'repair_job' || line.line_role === 'repair_labour') return false;
  return inventoryIdOf(line) !== null;
}

export interface AfterSaleStaff {
  id: string | null;
  name: string | null;
}

function itemFromLine(line: SoldRepairLine, old: RepairItem | undefined, now: string, staff: AfterSaleStaff | null): RepairItem {
  const qty = Math.max(1, Math.floor(Number(line.qty) || 1));
  const perUnit = soldLineTotal(line) / qty;
  const original = Number(line.original_price ?? line.unit_price) || 0;
  const display = Number(line.display_amount) || 0;
  const oldPrice = Number(old?.price) || Number(old?.list_price) || 0;
  const price = perUnit > NOTHING ? perUnit : original > 0 ? original : display > 0 ? display / qty : oldPrice;
  const oldList = Number(old?.list_price) || 0;
  const list = oldList > 0 ? oldList : original > 0 ? original : price > NOTHING ? price : null;
  return {
    inventory_id: inventoryIdOf(line) as string,
    name: line.name ?? old?.name ?? '',
    category: line.category ?? old?.category ?? null,
    qty,
    price: roundMoney(price),
    list_price: list === null ? null : roundMoney(list),
    added_at: old?.added_at ?? now,
    added_by_staff_id: old?.added_by_staff_id ?? staff?.id ?? null,
    added_by_staff_name: old?.added_by_staff_name ?? staff?.name ?? null,
    item_kind: line.item_kind === 'accessory' || line.item_kind === 'repair' ? line.item_kind : (old?.item_kind ?? 'repair'),
  };
}

/**
 * The repair's items after a sale: each item sold keeps the quantity and
 * price it was sold at, items sold against the repair for the first time are
 * added, and everything else stays as it was — items not in this sale (an
 * earlier payment covered them) and the price of an item an earlier payment
 * covered in part (its line charged only the rest).
 */
export function repairItemsAfterSale(items: readonly RepairItem[], lines: readonly SoldRepairLine[], now: string, staff: AfterSaleStaff | null): RepairItem[] {
  const sold = new Map<string, SoldRepairLine>();
  for (const line of lines) {
    if (!isItemLine(line)) continue;
    sold.set(inventoryIdOf(line) as string, line);
  }
  const result: RepairItem[] = [];
  const used = new Set<string>();
  for (const item of items) {
    const line = sold.get(item.inventory_id);
    if (!line || used.has(item.inventory_id)) {
      result.push(item);
      continue;
    }
    used.add(item.inventory_id);
    result.push((Number(line.prepaid_amount) || 0) > 0 ? item : itemFromLine(line, item, now, staff));
  }
  for (const [inventoryId, line] of sold) {
    if (!used.has(inventoryId)) result.push(itemFromLine(line, undefined, now, staff));
  }
  return result;
}

/** The lines of a sale that pay this repair. */
export function linesOfRepair<L extends SoldRepairLine>(lines: readonly L[], repairId: string): L[] {
  return lines.filter((line) => linkedRepairIdOfLine(line) === repairId);
}

export interface RepairPaymentUpdate {
  repair_items?: RepairItem[];
  amount_paid: number;
  deposit_amount: number;
  updated_at: string;
}

/**
 * The repair's new fields after a sale whose lines include its own: its
 * items (when an item line was sold), the paid amount raised by its lines and
 * the deposit by its deposit lines.
 */
export function repairUpdateAfterSale(repair: RepairMoneyRecord & { id: string }, saleLines: readonly SoldRepairLine[], now: string, staff: AfterSaleStaff | null): RepairPaymentUpdate {
  const own = linesOfRepair(saleLines, repair.id);
  const paidNow = own.reduce((sum, line) => sum + toPennies(soldLineTotal(line)), 0);
  const depositNow = own.filter((line) => isDepositLineOf(line, repair.id)).reduce((sum, line) => sum + toPennies(soldLineTotal(line)), 0);
  const update: RepairPaymentUpdate = {
    amount_paid: fromPennies(Math.max(0, toPennies(repair.amount_paid ?? 0) + paidNow)),
    deposit_amount: fromPennies(Math.max(0, toPennies(repair.deposit_amount ?? 0) + depositNow)),
    updated_at: now,
  };
  if (own.some(isItemLine)) update.repair_items = repairItemsAfterSale(repair.repair_items ?? [], own, now, staff);
  return update;
}

/** How much a refund takes off one repair: the refunded amount of its lines and of its deposit lines. */
export interface RepairRefundShare {
  repairId: string;
  amount: number;
  deposit: number;
}

/**
 * The repairs a refund lowers, each by the refunded amounts of its own lines:
 * a line sold with the repair but not for it (a case) lowers none. A sale
 * whose lines name no repair at all counts whole for its own `repair_id`.
 */
export function repairRefundShares(
  sale: { repair_id?: string | null; items?: readonly SoldRepairLine[] | null },
  refunded: ReadonlyArray<{ line: SoldRepairLine; amount: number }>,
): RepairRefundShare[] {
  const byRepair = new Map<string, { amount: number; deposit: number }>();
  for (const { line, amount } of refunded) {
    const repairId = linkedRepairIdOfLine(line);
    if (!repairId) continue;
    const entry = byRepair.get(repairId) ?? { amount: 0, deposit: 0 };
    entry.amount += toPennies(amount);
    if (isDepositLineOf(line, repairId)) entry.deposit += toPennies(amount);
    byRepair.set(repairId, entry);
  }
  const saleNamesRepairs = (sale.items ?? []).some((line) => linkedRepairIdOfLine(line) !== null);
  if (!byRepair.size && !saleNamesRepairs && sale.repair_id) {
    const total = refunded.reduce((sum, entry) => sum + toPennies(entry.amount), 0);
    if (total > 0) byRepair.set(sale.repair_id, { amount: total, deposit: 0 });
  }
  return [...byRepair].map(([repairId, entry]) => ({ repairId, amount: fromPennies(entry.amount), deposit: fromPennies(entry.deposit) }));
}

/** The repair's paid amount and deposit after a refund share, neither below 0. */
export function repairUpdateAfterRefund(repair: RepairMoneyRecord, share: RepairRefundShare, now: string): Omit<RepairPaymentUpdate, 'repair_items'> {
  return {
    amount_paid: fromPennies(Math.max(0, toPennies(repair.amount_paid ?? 0) - toPennies(share.amount))),
    deposit_amount: fromPennies(Math.max(0, toPennies(repair.deposit_amount ?? 0) - toPennies(share.deposit))),
    updated_at: now,
  };
}
