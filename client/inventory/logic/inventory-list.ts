/**
 * The inventory list: search, filters and sorting over the shop's stock
 * items. The search text of each item is prepared once per list, so a
 * keystroke over tens of thousands of items only compares prepared texts.
 */
import { sameCategory } from '../../core/logic/shop-settings';
import { isOnOrder, needsReorder } from './reorder-rules';
import { isLowStock, isOutOfStock, isUntracked, numberOf, stockLevelOf, thresholdOf, type InventoryItem } from './stock-records';

/** Lower case, accents removed, every run of other characters one space. */
export function searchText(value: string): string {
  return value
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

/** The words of a search, as prepared texts. */
export function searchWords(query: string): string[] {
  const text = searchText(query);
  return text ? text.split(' ') : [];
}

/** An item with its prepared search texts. */
export interface IndexedItem<T> {
  item: T;
  /** Name, barcode, description, supplier and category joined. */
  text: string;
  /** The same without spaces ("iphone13" finds "iPhone 13"). */
  compact: string;
  /** Which characters the text holds, folded onto 32 bits (see `charMask`). */
  mask: number;
}

/**
 * The characters of a text as bits, each character on bit (code mod 32).
 * Folding makes some characters share a bit, so a mask can only say that a
 * word cannot occur: an item whose mask lacks a bit of the word is skipped
 * without reading its text, which is most items once a word is typed.
 */
export function charMask(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i++) mask |= 1 << (text.charCodeAt(i) & 31);
  return mask;
}

type Searchable = Pick<InventoryItem, 'item_name' | 'barcode' | 'description' | 'supplier_name' | 'category'>;

export function indexItems<T extends Searchable>(items: readonly T[]): IndexedItem<T>[] {
  return items.map((item) => {
    const text = searchText([item.item_name, item.barcode, item.description, item.supplier_name, item.category].filter((v) => typeof v === 'string' && v).join(' '));
    const compact = text.replace(/ /g, '');
    return { item, text, compact, mask: charMask(compact) };
  });
}

/**
 * Every word occurs in the joined text, or in it without spaces. A word has
 * no spaces, so whatever the text holds the compact text holds too: one look
 * there answers both, which halves the work for the many items that miss.
 */
export function matchesWords(entry: { compact: string }, words: readonly string[]): boolean {
  for (const word of words) if (!entry.compact.includes(word)) return false;
  return true;
}

export type StockFilter = 'all' | 'low' | 'reorder' | 'on_order' | 'out';

export const STOCK_FILTERS: ReadonlyArray<{ value: StockFilter; label: string }> = [
  { value: 'all', label: 'All Stock' },
  { value: 'low', label: 'Low Stock' },
  { value: 'reorder', label: 'Needs reorder' },
  { value: 'on_order', label: 'On order' },
  { value: 'out', label: 'Out of Stock' },
];

export const ALL_CATEGORIES = 'All Categories';
export const ALL_SUPPLIERS = 'All suppliers';

export function matchesStockFilter(item: InventoryItem, filter: StockFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'low':
      return isLowStock(item) && !isOutOfStock(item);
    case 'reorder':
      return needsReorder(item);
    case 'on_order':
      return isOnOrder(item);
    case 'out':
      return isOutOfStock(item);
  }
}

export interface ListFilters {
  search: string;
  category: string;
  supplier: string;
  stock: StockFilter;
}

export const NO_FILTERS: ListFilters = { search: '', category: ALL_CATEGORIES, supplier: ALL_SUPPLIERS, stock: 'all' };

/** Suppliers of an item: its own, and those of its batches that still hold stock. */
export type SuppliersByItem = ReadonlyMap<string, ReadonlySet<string>>;

function sameText(a: string | null | undefined, b: string): boolean {
  return !!a && a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** The items that pass every filter, in the order given. */
export function filterItems<T extends InventoryItem>(index: readonly IndexedItem<T>[], filters: ListFilters, batchSuppliers: SuppliersByItem = new Map(), limit = Infinity): T[] {
  const words = searchWords(filters.search);
  const needed = charMask(words.join(''));
  const out: T[] = [];
  for (const entry of index) {
    const item = entry.item;
    if (words.length && ((entry.mask & needed) !== needed || !matchesWords(entry, words))) continue;
    if (filters.category !== ALL_CATEGORIES && !sameCategory(item.category, filters.category)) continue;
    if (filters.supplier !== ALL_SUPPLIERS && !sameText(item.supplier_name, filters.supplier) && ![...(batchSuppliers.get(item.id) ?? [])].some((s) => sameText(s, filters.supplier))) continue;
    if (!matchesStockFilter(item, filters.stock)) continue;
    out.push(item);
    if (out.length >= limit) break;
  }
  return out;
}

export type SortKey = 'name' | 'barcode' | 'category' | 'supplier' | 'cost' | 'retail' | 'stock' | 'status';

export interface SortOrder {
  key: SortKey;
  ascending: boolean;
}

export const DEFAULT_SORT: SortOrder = { key: 'name', ascending: true };

/** Clicking a column: the same column turns round, another starts ascending. */
export function toggleSort(current: SortOrder, key: SortKey): SortOrder {
  return current.key === key ? { key, ascending: !current.ascending } : { key, ascending: true };
}

const collator = new Intl.Collator('en-GB', { sensitivity: 'base', numeric: true });

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Items below their warning level first (the most short first), then the rest. */
function statusRank(item: InventoryItem): number {
  if (isUntracked(item)) return 2;
  return isLowStock(item) ? 0 : 1;
}

function compare(a: InventoryItem, b: InventoryItem, key: SortKey): number {
  switch (key) {
    case 'name':
      return collator.compare(textOf(a.item_name), textOf(b.item_name));
    case 'barcode':
      return collator.compare(textOf(a.barcode), textOf(b.barcode));
    case 'category':
      return collator.compare(textOf(a.category), textOf(b.category));
    case 'supplier':
      return collator.compare(textOf(a.supplier_name), textOf(b.supplier_name));
    case 'cost':
      return numberOf(a.cost_price) - numberOf(b.cost_price);
    case 'retail':
      return numberOf(a.retail_price) - numberOf(b.retail_price);
    case 'stock':
      return stockLevelOf(a) - stockLevelOf(b);
    case 'status':
      return statusRank(a) - statusRank(b) || stockLevelOf(a) - thresholdOf(a) - (stockLevelOf(b) - thresholdOf(b));
  }
}

/** A sorted copy; ties fall back to the name, so the order never jumps. */
export function sortIndex<T extends InventoryItem>(index: readonly IndexedItem<T>[], order: SortOrder): IndexedItem<T>[] {
  const sign = order.ascending ? 1 : -1;
  return [...index].sort((x, y) => sign * compare(x.item, y.item, order.key) || collator.compare(textOf(x.item.item_name), textOf(y.item.item_name)));
}

/** The suppliers the supplier filter offers: items' and their stocked batches', by name. */
export function supplierChoices(items: readonly InventoryItem[], batchSuppliers: SuppliersByItem): string[] {
  const names = new Map<string, string>();
  const add = (name: string | null | undefined) => {
    const trimmed = name?.trim();
    if (trimmed && !names.has(trimmed.toLowerCase())) names.set(trimmed.toLowerCase(), trimmed);
  };
  for (const item of items) add(item.supplier_name);
  for (const set of batchSuppliers.values()) for (const name of set) add(name);
  return [...names.values()].sort(collator.compare);
}

/** How the stock column reads. */
export function stockLabel(item: InventoryItem): string {
  return isUntracked(item) ? 'Not counted' : String(stockLevelOf(item));
}
