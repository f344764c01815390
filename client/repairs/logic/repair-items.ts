/**
 * The parts, services and accessories of a repair job: which stock items may
 * be added as repair work or as accessories, how a line is merged into the
 * job, which lines count as accessories, and the quote the lines make.
 */
import { BALANCE_TOLERANCE, fromPennies, toPennies } from '../../core/logic/money';
import type { RepairItem } from './repair-record';
import { isAccessoryItem, isRepairCategory } from './repair-money';

/**
 * The category of new repair-work lines: the first configured inventory
 * category named "repair" or "repairs", else the first such till folder, else "Repair".
 */
export function shopRepairCategory(categories: readonly string[], folderNames: readonly string[]): string {
  const named = (name: string) => ['repair', 'repairs'].includes(name.trim().toLowerCase());
  return categories.find(named) ?? folderNames.find(named) ?? 'Repair';
}

export const DEFAULT_REPAIR_PICKER = {
  repair: ['Repair', 'Repairs', 'Part', 'Parts', 'Service', 'Labour', 'Labor'],
  accessory: ['Accessories', 'Case', 'Cases', 'Tempered Glass', 'Screen Protector'],
} as const;

export interface PickerLists {
  repair: readonly string[] | null;
  accessory: readonly string[] | null;
}

/** The explicit picker lists of the setting `repair_picker_categories` (null where a list is not set). */
export function pickerListsOf(setting: unknown): PickerLists {
  const value = setting && typeof setting === 'object' ? (setting as Record<string, unknown>) : {};
  const list = (v: unknown) => (Array.isArray(v) && v.length ? v.filter((x): x is string => typeof x === 'string') : null);
  return { repair: list(value.repair), accessory: list(value.accessory) };
}

/** A stock item as the picker sees it: its category and the till folders it sits in (with their parents). */
export interface PickableItem {
  category: string | null | undefined;
  /** Ids of the folders the item is linked to, and all their parent folders. */
  folderIds: ReadonlySet<string>;
}

function lastSegment(category: string): string {
  return category.split('>').at(-1)!.trim();
}

function matchesList(item: PickableItem, list: readonly string[], knownFolders: ReadonlySet<string>): boolean {
  if (list.some((entry) => knownFolders.has(entry))) return list.some((entry) => item.folderIds.has(entry));
  const category = (item.category ?? '').trim().toLowerCase();
  if (!category) return false;
  const names = list.map((name) => name.trim().toLowerCase());
  return names.includes(category) || names.includes(lastSegment(category));
}

function looksLikeParts(category: string | null | undefined): boolean {
  const name = (category ?? '').toLowerCase();
  if (/tempered|case|accessor/.test(name)) return false;
  return isRepairCategory(name) || /\bparts?\b/.test(name);
}

/** Whether a stock item may be added as repair work. */
export function fitsRepairWork(item: PickableItem, lists: PickerLists, knownFolders: ReadonlySet<string>): boolean {
  if (lists.repair) return matchesList(item, lists.repair, knownFolders);
  return matchesList(item, DEFAULT_REPAIR_PICKER.repair, knownFolders) || looksLikeParts(item.category);
}

/** Whether a stock item may be added as an accessory. */
export function fitsAccessories(item: PickableItem, lists: PickerLists, knownFolders: ReadonlySet<string>): boolean {
  return matchesList(item, lists.accessory ?? DEFAULT_REPAIR_PICKER.accessory, knownFolders);
}

export const NOT_IN_PICKER_MESSAGE = 'This product is not in your repair work or accessory categories (Settings → Inventory).';

/**
 * The kind a scanned item is added as: an accessory when the picker shows
 * accessories and the item fits them, else repair work when it fits that,
 * else an accessory when it fits those; null when it fits neither list.
 */
export function scannedItemKind(item: PickableItem, lists: PickerLists, knownFolders: ReadonlySet<string>, pickerMode: 'repair' | 'accessory'): 'repair' | 'accessory' | null {
  const accessory = fitsAccessories(item, lists, knownFolders);
  const repair = fitsRepairWork(item, lists, knownFolders);
  if (pickerMode === 'accessory' && accessory) return 'accessory';
  if (repair) return 'repair';
  return accessory ? 'accessory' : null;
}

export const STAFF_NEEDED_FOR_ITEMS = 'Enter your staff PIN first to add repair items.';

/**
 * The job's lines with one more: the same stock item of the same kind at a
 * unit price within a penny raises that line's quantity instead.
 */
export function addRepairItem(items: readonly RepairItem[], item: RepairItem): RepairItem[] {
  const index = items.findIndex((line) => line.inventory_id === item.inventory_id && line.item_kind === item.item_kind && Math.abs(line.price - item.price) <= BALANCE_TOLERANCE);
  if (index < 0) return [...items, item];
  return items.map((line, i) => (i === index ? { ...line, qty: line.qty + Math.max(1, item.qty) } : line));
}

/** The sum of quantity × price over lines, in whole pennies. */
export function linesTotal(items: readonly RepairItem[]): number {
  return fromPennies(items.reduce((sum, item) => sum + toPennies(item.price) * Math.max(1, Math.round(item.qty || 1)), 0));
}

/** The job quote: the repair-work lines when they add up to something, else the typed quote when positive, else 0. */
export function jobQuote(items: readonly RepairItem[], typedQuote: number): number {
  const work = linesTotal(items.filter((item) => !isAccessoryItem(item)));
  if (work > BALANCE_TOLERANCE) return work;
  return typedQuote > 0 ? typedQuote : 0;
}
