/** A customer's running totals: spend over repairs and sales, repair count. */
import { fromPennies, toPennies } from '../../core/logic/money';

/** The fields of a repair the totals read. */
export interface SpendRepair {
  id: string;
  customer_id?: string | null;
  final_price?: number | string | null;
  quoted_price?: number | string | null;
}

/** The fields of a sale record the totals read. */
export interface SpendTransaction {
  id: string;
  customer_id?: string | null;
  type?: string | null;
  total_amount?: number | string | null;
  repair_id?: string | null;
  items?: unknown;
}

/** Money events that count as the customer spending; refunds and warranty claims do not. */
const SPEND_TYPES = new Set(['sale', 'exchange', 'repair_payment']);

function lineRepairIds(items: unknown): string[] {
  if (!Array.isArray(items)) return [];
  const ids: string[] = [];
  for (const line of items) {
    const id = line && typeof line === 'object' ? (line as { repair_id?: unknown }).repair_id : null;
    if (typeof id === 'string' && id) ids.push(id);
  }
  return ids;
}

/** The repairs a sale pays for: those of its lines, or — when no line names one — its own `repair_id`. */
export function repairsPaidBy(sale: SpendTransaction): string[] {
  const fromLines = lineRepairIds(sale.items);
  if (fromLines.length) return [...new Set(fromLines)];
  return sale.repair_id ? [sale.repair_id] : [];
}

/** What a repair is worth before it is paid at the till: its final price, else the quote. */
function repairPrice(repair: SpendRepair): number {
  const final = toPennies(repair.final_price);
  return final > 0 ? final : toPennies(repair.quoted_price);
}

/**
 * A customer's total spend, from the shop's repairs and sales on the device:
 * every positive sale, exchange and repair payment linked to the customer or
 * paying for one of their repairs, plus the price of each of their repairs
 * that has no such payment yet. A repair paid at the till is counted by its
 * payments only, so its price and its payment never add up twice.
 */
export function customerSpend(customerId: string, repairs: readonly SpendRepair[], sales: readonly SpendTransaction[]): number {
  const own = repairs.filter((repair) => repair.customer_id === customerId);
  const ownIds = new Set(own.map((repair) => repair.id));
  const paidRepairs = new Set<string>();
  let total = 0;
  for (const sale of sales) {
    if (!SPEND_TYPES.has(sale.type ?? '')) continue;
    const amount = toPennies(sale.total_amount);
    if (amount <= 0) continue;
    const paysOwnRepair = repairsPaidBy(sale).filter((id) => ownIds.has(id));
    if (sale.customer_id !== customerId && !paysOwnRepair.length) continue;
    for (const id of paysOwnRepair) paidRepairs.add(id);
    total += amount;
  }
  for (const repair of own) if (!paidRepairs.has(repair.id)) total += repairPrice(repair);
  return fromPennies(total);
}

/** How many of the shop's repairs belong to the customer. */
export function customerRepairCount(customerId: string, repairs: readonly SpendRepair[]): number {
  return repairs.filter((repair) => repair.customer_id === customerId).length;
}
