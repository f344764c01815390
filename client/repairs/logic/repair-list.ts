/**
 * The repairs list: filters that combine, the search box, the sortable
 * columns and the paging of 150 rows.
 */
import { isProductBarcode, normaliseTicket, ticketMatcher } from '../../core/logic/scan-classify';
import { isBalanceClosed, itemAmount } from './repair-money';
import { numberOf, textOf, type Repair } from './repair-record';
import { normaliseStatusKey } from './statuses';
import { ticketNumbersOf } from './tickets';

export const LIST_PAGE_SIZE = 150;

export type ColumnFilterKey = 'ticket' | 'customer' | 'make' | 'model' | 'colour' | 'status';

export interface ListFilters {
  /** A status key, or "all". */
  status: string;
  /** Per-column value filters: a value kept when the column shows one of them. */
  columns: Partial<Record<ColumnFilterKey, readonly string[]>>;
  /** Booked-in dates as local days "YYYY-MM-DD", both ends inclusive. */
  from?: string | null;
  to?: string | null;
  search: string;
}

export const NO_FILTERS: ListFilters = { status: 'all', columns: {}, search: '' };

export function fullName(repair: Pick<Repair, 'customer_first_name' | 'customer_last_name'>): string {
  return `${textOf(repair.customer_first_name).trim()} ${textOf(repair.customer_last_name).trim()}`.trim();
}

/** The value a column filter compares for a repair. */
export function columnValue(repair: Repair, key: ColumnFilterKey): string {
  switch (key) {
    case 'ticket':
      return textOf(repair.ticket_number);
    case 'customer':
      return fullName(repair);
    case 'make':
      return textOf(repair.device_make);
    case 'model':
      return textOf(repair.device_model);
    case 'colour':
      return textOf(repair.colour);
    case 'status':
      return normaliseStatusKey(repair.status);
  }
}

function localDayStart(day: string): number {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, (m ?? 1) - 1, d ?? 1, 0, 0, 0, 0).getTime();
}

function localDayEnd(day: string): number {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, (m ?? 1) - 1, d ?? 1, 23, 59, 59, 999).getTime();
}

/** The lower-cased texts a search word is looked for in. */
interface SearchKeys {
  full: string;
  /** The searched fields joined by a character no one types, so one look covers them all. */
  fields: string;
  words: string[];
  /** Its ticket numbers (the current and a rewritten one), normalised for matching. */
  tickets: string[];
}

const FIELD_BREAK = '\u0000';

function makeSearchKeys(repair: Repair): SearchKeys {
  const full = fullName(repair).toLowerCase();
  const fields = [full, repair.customer_first_name, repair.customer_last_name, repair.mobile, repair.imei, repair.device_make, repair.device_model, repair.ticket_number]
    .map((v) => textOf(v).toLowerCase())
    .filter(Boolean)
    .join(FIELD_BREAK);
  return { full, fields, words: full.split(/\s+/).filter(Boolean), tickets: ticketNumbersOf(repair).map(normaliseTicket) };
}

/** One typed word, with what it is as a ticket number worked out once. */
interface SearchWord {
  text: string;
  ticket: (stored: string) => boolean;
  barcode: boolean;
}

function wordMatches(keys: SearchKeys, word: SearchWord, several: boolean): boolean {
  // A product barcode typed alone (say 8 digits) matches only a ticket equal to it, never a tail.
  if (!several && word.barcode) return keys.tickets.some(word.ticket);
  if (keys.fields.includes(word.text)) return true;
  if (keys.tickets.some(word.ticket)) return true;
  return several && keys.words.some((w) => w.startsWith(word.text));
}

/**
 * Whether a repair matches the search text: every word must match the name,
 * mobile, IMEI, make, model or ticket (by containment or by ticket matching);
 * with several words a word may also begin a word of the full name.
 */
export function matchesSearch(repair: Repair, search: string): boolean {
  const matcher = searchMatcher(search);
  return !matcher || matcher(makeSearchKeys(repair));
}

/** A ready-made matcher for one search text over a repair's search texts (the words split and read once). */
function searchMatcher(search: string): ((keys: SearchKeys) => boolean) | null {
  const words: SearchWord[] = search
    .trim()
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean)
    // The field break never matches: a pasted one is dropped rather than joining two fields.
    .map((word) => word.split(FIELD_BREAK).join(''))
    .filter(Boolean)
    .map((text) => ({ text, ticket: ticketMatcher(normaliseTicket(text)), barcode: isProductBarcode(text) }));
  if (!words.length) return null;
  const several = words.length > 1;
  return (keys) => words.every((word) => wordMatches(keys, word, several));
}

/**
 * The repairs with their search texts, made once when the list (or its
 * order) changes, so a key in the search box only compares.
 */
export interface RepairListIndex {
  repairs: readonly Repair[];
  keys: readonly SearchKeys[];
}

export function indexRepairs(repairs: readonly Repair[]): RepairListIndex {
  return { repairs, keys: repairs.map(makeSearchKeys) };
}

/** The repairs that pass every filter, in the order given. */
export function filterRepairs(list: readonly Repair[] | RepairListIndex, filters: ListFilters): Repair[] {
  const status = filters.status && filters.status !== 'all' ? normaliseStatusKey(filters.status) : null;
  const columns = Object.entries(filters.columns).filter(([, values]) => values && values.length) as Array<[ColumnFilterKey, readonly string[]]>;
  const from = filters.from ? localDayStart(filters.from) : null;
  const to = filters.to ? localDayEnd(filters.to) : null;
  const search = searchMatcher(filters.search);
  const { repairs, keys } = Array.isArray(list) ? { repairs: list as readonly Repair[], keys: null } : (list as RepairListIndex);
  return repairs.filter((repair, i) => {
    if (status && normaliseStatusKey(repair.status) !== status) return false;
    for (const [key, values] of columns) if (!values.includes(columnValue(repair, key))) return false;
    if (from !== null || to !== null) {
      const at = Date.parse(textOf(repair.created_at));
      if (Number.isNaN(at) || (from !== null && at < from) || (to !== null && at > to)) return false;
    }
    return !search || search(keys ? keys[i]! : makeSearchKeys(repair));
  });
}

export type SortKey = 'ticket' | 'customer' | 'make' | 'model' | 'colour' | 'price' | 'payment' | 'booked' | 'ready' | 'collected' | 'status';

export interface SortOrder {
  key: SortKey;
  ascending: boolean;
}

/** Newest booked first: the list's order until a column is clicked. */
export const DEFAULT_SORT: SortOrder = { key: 'booked', ascending: false };

/** Clicking a column sorts by it ascending; clicking it again reverses. */
export function nextSort(current: SortOrder | null, key: SortKey): SortOrder {
  return current && current.key === key ? { key, ascending: !current.ascending } : { key, ascending: true };
}

function sortValue(repair: Repair, key: SortKey, paidOf: (repair: Repair) => number): string | number {
  switch (key) {
    case 'ticket':
      return textOf(repair.ticket_number).toLowerCase();
    case 'customer':
      return fullName(repair).toLowerCase();
    case 'make':
      return textOf(repair.device_make).toLowerCase();
    case 'model':
      return textOf(repair.device_model).toLowerCase();
    case 'colour':
      return textOf(repair.colour).toLowerCase();
    case 'price':
      return numberOf(repair.final_price) || numberOf(repair.quoted_price);
    case 'payment':
      return (numberOf(repair.final_price) || numberOf(repair.quoted_price)) - paidOf(repair);
    case 'booked':
      return timeOf(repair.created_at);
    case 'ready':
      return timeOf(repair.updated_at);
    case 'collected':
      return timeOf(repair.collected_at);
    case 'status':
      return normaliseStatusKey(repair.status);
  }
}

/** A moment as a number to sort by (server and device write different offsets); none sorts before every date. */
function timeOf(value: unknown): number {
  const at = Date.parse(textOf(value));
  return Number.isNaN(at) ? Number.NEGATIVE_INFINITY : at;
}

/** One collator for every text comparison: the same order as `localeCompare`, without its cost per call. */
const collator = new Intl.Collator();

function compareValues(a: string | number, b: string | number): number {
  if (typeof a === 'number' && typeof b === 'number') return a === b ? 0 : a < b ? -1 : 1;
  return collator.compare(String(a), String(b));
}

/**
 * The repairs sorted by a column (ties keep their order). The sort is
 * stable, so filtering a sorted list gives the same rows as sorting the
 * filtered one: the page sorts once and filters on each key.
 */
export function sortRepairs(repairs: readonly Repair[], order: SortOrder, paidOf: (repair: Repair) => number = (r) => numberOf(r.amount_paid)): Repair[] {
  const keyed = repairs.map((repair, index) => ({ repair, index, value: sortValue(repair, order.key, paidOf) }));
  const direction = order.ascending ? 1 : -1;
  keyed.sort((a, b) => {
    const cmp = compareValues(a.value, b.value);
    return cmp !== 0 ? cmp * direction : a.index - b.index;
  });
  return keyed.map((entry) => entry.repair);
}

/** How many rows are shown after `pages` presses of "Show more" (150 each). */
export function visibleCount(total: number, shown: number): { visible: number; more: number } {
  const visible = Math.min(total, shown);
  return { visible, more: total - visible };
}

/** The price a list row shows: the quote for unrepairable or closed jobs, else the final price, else the quote, else the items. */
export function listPrice(repair: Repair): number {
  const quoted = numberOf(repair.quoted_price);
  if (repair.status === 'unrepairable' || isBalanceClosed(repair)) return quoted;
  const finalPrice = numberOf(repair.final_price);
  if (finalPrice > 0) return finalPrice;
  if (quoted > 0) return quoted;
  return (repair.repair_items ?? []).reduce((sum, item) => sum + itemAmount(item), 0);
}
