/**
 * The basket lines the till builds for a repair: deposits split over the
 * devices of an intake, and the balance of a repair in the shop's chosen
 * layout, with what was paid earlier taken off so that nothing is charged twice.
 */
import { fromPennies, roundMoney, toPennies } from '../../core/logic/money';
import { lineAfterDiscount, type BasketLine } from '../../pos/logic/basket';
import {
  depositLineId,
  isAccessoryItem,
  itemQty,
  itemUnitPrice,
  repairBase,
  repairGrandTotal,
  repairItemTotals,
  type RepairItem,
  type RepairMoneyRecord,
} from './repair-money';

const NOTHING = 0.009;
/** Lines that add up to more than the balance by this much are replaced by one balance line. */
const CAP_TOLERANCE = 0.02;

/** How a repair appears in the basket and on the receipt (`receipt_repair_display`). */
export type RepairDisplay = 'grouped_breakdown' | 'grouped_total' | 'itemized';

/** The layout for a stored setting: anything unknown is "grouped_breakdown". */
export function repairDisplayOf(value: unknown): RepairDisplay {
  return value === 'grouped_total' || value === 'itemized' ? value : 'grouped_breakdown';
}

export type LineRole = 'repair_job' | 'repair_labour' | 'repair_component';

/** A basket line that pays for a repair. */
export type RepairBasketLine = BasketLine & {
  repair_id: string;
  item_kind: 'repair' | 'accessory';
  /**
   * The part of the item paid by earlier payments; the line charges only the
   * rest, and the repair keeps the item's own price after the sale.
   */
  prepaid_amount?: number;
};

/** A stock item as the repair lines read it. */
export interface RepairStockItem {
  id: string;
  item_name?: string | null;
  barcode?: string | null;
  cost_price?: number | null;
  tax_included?: boolean | null;
}

export interface RepairLineContext {
  display: RepairDisplay;
  /** The shop's repair category (Part of the repair settings). */
  repairCategory: string;
  /** The stock item of a repair item, when it is one. */
  stockItem: (inventoryId: string) => RepairStockItem | null | undefined;
  /** The time in ms, for made ids. */
  now: number;
  /** Five random base-36 characters for an item line's id. */
  randomSuffix: () => string;
}

/** Splits a deposit over n devices: equal whole pennies, the pennies left over one each to the last devices. */
export function splitDeposit(total: number, devices: number): number[] {
  if (devices <= 0) return [];
  const pennies = Math.max(0, toPennies(total));
  const each = Math.floor(pennies / devices);
  const left = pennies - each * devices;
  return Array.from({ length: devices }, (_, i) => fromPennies(each + (i >= devices - left ? 1 : 0)));
}

function deviceName(repair: RepairMoneyRecord): string {
  return [repair.device_make, repair.device_model].map((part) => (part ?? '').trim()).filter(Boolean).join(' ');
}

function named(prefix: string, repair: RepairMoneyRecord): string {
  const device = deviceName(repair);
  return `${prefix}${device ? ` ${device}` : ''} (${repair.ticket_number ?? ''})`;
}

function serviceLine(repair: RepairMoneyRecord & { id: string }, id: string, name: string, price: number, repairCategory: string): RepairBasketLine {
  return {
    id,
    name,
    base_name: name,
    receipt_name: name,
    barcode: null,
    price,
    original_price: price,
    cost_price: 0,
    qty: 1,
    tax_included: true,
    source: 'service',
    line_discount_type: null,
    line_discount_value: 0,
    is_variable_price: false,
    category: repairCategory,
    repair_id: repair.id,
    item_kind: 'repair',
  };
}

export interface DepositPlan {
  lines: RepairBasketLine[];
  /** The deposit of this sale of each repair that got a line. */
  deposits: Map<string, number>;
}

/**
 * Deposit lines for the repairs, the total split over them. A repair that
 * already has a deposit line in the basket gets none.
 */
export function depositLines(
  repairs: ReadonlyArray<RepairMoneyRecord & { id: string }>,
  total: number,
  hasDepositLine: (repairId: string) => boolean,
  context: Pick<RepairLineContext, 'now' | 'repairCategory'>,
): DepositPlan {
  const shares = splitDeposit(total, repairs.length);
  const lines: RepairBasketLine[] = [];
  const deposits = new Map<string, number>();
  repairs.forEach((repair, index) => {
    const share = shares[index] ?? 0;
    if (share <= NOTHING || hasDepositLine(repair.id)) return;
    const name = `Deposit for Repair #${repair.ticket_number ?? ''}`;
    lines.push(serviceLine(repair, depositLineId(repair.id, context.now, index), name, share, context.repairCategory));
    deposits.set(repair.id, share);
  });
  return { lines, deposits };
}

/** What the lines charge, in pennies. */
function linesPennies(lines: readonly RepairBasketLine[]): number {
  return lines.reduce((sum, line) => sum + toPennies(lineAfterDiscount(line)), 0);
}

/** An earlier payment being taken off the lines it covers, in pennies. */
interface Absorber {
  left: number;
}

/**
 * The line of a repair item. While part of an earlier payment is still to be
 * taken off, a line it covers fully is left out and a line it covers in part
 * is charged only the uncovered rest.
 */
function itemLine(repair: RepairMoneyRecord & { id: string }, item: RepairItem, absorber: Absorber | null, context: RepairLineContext): RepairBasketLine | null {
  const stock = item.inventory_id.startsWith('pos:') ? null : context.stockItem(item.inventory_id);
  const qty = itemQty(item);
  const unit = itemUnitPrice(item);
  const full = toPennies(unit * qty);
  const name = (item.name ?? '').trim() || (stock?.item_name ?? '').trim() || 'Item';
  const line: RepairBasketLine = {
    id: `${item.inventory_id}-${context.now}-${context.randomSuffix()}`,
    name,
    base_name: name,
    receipt_name: name,
    barcode: stock?.barcode ?? null,
    price: unit,
    original_price: unit,
    cost_price: Number(stock?.cost_price) || 0,
    qty,
    tax_included: stock ? stock.tax_included !== false : true,
    source: stock ? 'inventory' : 'service',
    line_discount_type: null,
    line_discount_value: 0,
    is_variable_price: false,
    category: item.category ?? context.repairCategory,
    repair_id: repair.id,
    repair_inventory_id: item.inventory_id,
    item_kind: isAccessoryItem(item) ? 'accessory' : 'repair',
  };
  if (item.inventory_id.startsWith('pos:')) line.catalog_service_id = item.inventory_id.slice(4);
  if (absorber && absorber.left > 0) {
    const covered = Math.min(absorber.left, full);
    absorber.left -= covered;
    if (covered >= full) return null;
    const rest = fromPennies(full - covered);
    return { ...line, price: rest / qty, original_price: rest / qty, prepaid_amount: fromPennies(covered) };
  }
  const list = Number(item.list_price) || 0;
  if (list > unit + NOTHING) {
    line.price = list;
    line.original_price = list;
    line.line_discount_type = 'fixed';
    line.line_discount_value = roundMoney((list - unit) * qty);
  }
  return line;
}

export type BalanceLinesResult =
  | { kind: 'lines'; lines: RepairBasketLine[]; balance: number }
  | { kind: 'zero balance'; balance: number };

/**
 * The lines that charge the rest of a repair, given what has been paid for
 * it. Nothing when no balance is left. The lines add up to the balance: when
 * the layout's lines come to more, one capped balance line replaces them;
 * when they come to less, the job (or labour) line carries the rest.
 */
export function repairBalanceLines(repair: RepairMoneyRecord & { id: string }, paid: number, context: RepairLineContext): BalanceLinesResult {
  const total = repairGrandTotal(repair);
  const balance = roundMoney(Math.max(0, total - paid));
  if (balance <= NOTHING) return { kind: 'zero balance', balance };
  const items = repair.repair_items ?? [];
  const jobId = `${repair.id}-job-${context.now}`;
  if (!items.length) return { kind: 'lines', lines: [{ ...serviceLine(repair, jobId, named('Repair:', repair), balance, context.repairCategory), line_role: 'repair_job' }], balance };

  const base = repairBase(repair);
  const { work, accessories } = repairItemTotals(repair);
  const somethingPaid = paid > NOTHING;
  const jobPart = Math.max(0, total - accessories);
  const unpaidJob = roundMoney(Math.max(0, jobPart - paid));
  const beyondJob = Math.max(0, toPennies(paid) - toPennies(jobPart));
  const onJob = somethingPaid ? { left: toPennies(paid) - beyondJob } : null;
  const onAccessories = somethingPaid ? { left: beyondJob } : null;
  const lines: RepairBasketLine[] = [];
  const labourId = `${repair.id}-labour-${context.now}`;

  if (context.display === 'itemized') {
    for (const item of items) {
      const line = itemLine(repair, item, isAccessoryItem(item) ? onAccessories : onJob, context);
      if (line) lines.push(line);
    }
    if (base - work > NOTHING) {
      lines.push({ ...serviceLine(repair, labourId, named('Repair labour:', repair), somethingPaid ? unpaidJob : roundMoney(base - work), context.repairCategory), line_role: 'repair_labour' });
    }
  } else {
    const quoteIncludesAccessories = accessories > 0 && Math.abs(base - (work + accessories)) <= CAP_TOLERANCE;
    const jobPrice = somethingPaid ? unpaidJob : quoteIncludesAccessories ? roundMoney(base - accessories) : base;
    lines.push({ ...serviceLine(repair, jobId, named('Repair:', repair), jobPrice, context.repairCategory), line_role: 'repair_job' });
    for (const item of items) {
      if (isAccessoryItem(item)) continue;
      const line = itemLine(repair, item, null, context);
      if (!line) continue;
      const component: RepairBasketLine = { ...line, price: 0, original_price: 0, line_discount_type: null, line_discount_value: 0, hide_price: true, line_role: 'repair_component' };
      if (context.display === 'grouped_breakdown') component.display_amount = roundMoney(itemUnitPrice(item) * itemQty(item));
      lines.push(component);
    }
    if (context.display === 'grouped_breakdown' && base - work > NOTHING) {
      lines.push({ ...serviceLine(repair, labourId, 'Labour / other work', 0, context.repairCategory), hide_price: true, line_role: 'repair_component', display_amount: roundMoney(base - work) });
    }
    for (const item of items) {
      if (!isAccessoryItem(item)) continue;
      const line = itemLine(repair, item, onAccessories, context);
      if (line) lines.push(line);
    }
  }

  const charged = linesPennies(lines);
  const due = toPennies(balance);
  if (fromPennies(charged - due) > CAP_TOLERANCE) {
    return { kind: 'lines', lines: [{ ...serviceLine(repair, `${repair.id}-balance-${context.now}`, named('Repair balance:', repair), balance, context.repairCategory), line_role: 'repair_labour' }], balance };
  }
  if (fromPennies(due - charged) > CAP_TOLERANCE) {
    // A quote below the items (or no quote at all) would leave part of the
    // balance off the basket: the job line, or a labour line, carries the rest.
    const carrier = lines.find((line) => line.line_role === 'repair_job' || line.line_role === 'repair_labour');
    const rest = fromPennies(due - charged);
    if (carrier) {
      carrier.price = roundMoney(carrier.price + rest);
      carrier.original_price = carrier.price;
    } else {
      lines.push({ ...serviceLine(repair, labourId, named('Repair labour:', repair), rest, context.repairCategory), line_role: 'repair_labour' });
    }
  }
  return { kind: 'lines', lines, balance };
}

const STOCK_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;

/**
 * A line added while a repair is being charged ("charge an item" from the
 * repair): it is sold against that repair, and a stock item keeps its id so
 * the repair lists it after the sale. Trade-ins, order balances and lines of
 * other repairs stay as they are.
 */
export function chargedToRepair(line: BasketLine, repairId: string): BasketLine {
  if (line.repair_id || line.line_kind || line.balance_of_transaction_id) return line;
  const stockId = line.source === 'inventory' ? STOCK_ID.exec(line.id)?.[0] : undefined;
  return { ...line, repair_id: repairId, item_kind: line.item_kind ?? 'repair', ...(stockId && !line.repair_inventory_id ? { repair_inventory_id: stockId } : {}) };
}
