/**
 * What the till shows for picking: folders of till buttons with their
 * visibility and sort modes, popularity from recent sales, and the prepared
 * search texts of items and buttons.
 */
import { charMask, matchesWords } from '../../inventory/logic/inventory-list';
import { normaliseSearchText } from './search';
import type { TillStockItem } from './basket-lines';

/** A till button or folder as the till reads it. */
export interface TillButton {
  id: string;
  name: string;
  type: string;
  parent_id?: string | null;
  sort_order?: number | null;
  price?: number | null;
  cost_price?: number | null;
  barcode?: string | null;
  sku?: string | null;
  image_url?: string | null;
  tax_included?: boolean | null;
  is_active?: boolean | null;
  is_hidden?: boolean | null;
  tile_bg_color?: string | null;
  tile_border_color?: string | null;
  tile_icon?: string | null;
  tile_icon_color?: string | null;
}

export type SortMode = 'alpha' | 'popular' | 'custom';

/** A sold line as popularity reads it. */
export interface PopularitySale {
  type: string;
  created_at?: string;
  items?: Array<{ id?: string; qty?: number; catalog_service_id?: string; source?: string; line_kind?: string }> | null;
}

/** Popularity looks at this many days of sales. */
export const POPULARITY_DAYS = 120;
/**
 * Search and the item list show this many tiles at first, a little more than
 * a till's screen holds; "Show more" adds as many again. Every tile drawn
 * costs time on each keystroke, so the first page stays small.
 */
export const SEARCH_FIRST_PAGE = 60;

export const isFolder = (button: Pick<TillButton, 'type'>) => button.type === 'folder';

/** Shown on the till: active and not hidden. */
export function isVisibleButton(button: Pick<TillButton, 'is_active' | 'is_hidden'>): boolean {
  return button.is_active !== false && button.is_hidden !== true;
}

/** Whether a stock item's quantity is not counted ("untracked", or the older `stock_untracked`). */
export function isUntracked(item: Pick<TillStockItem, 'custom_metadata'>): boolean {
  const meta = item.custom_metadata ?? {};
  if (meta.stock_tracking === 'untracked') return true;
  if (meta.stock_tracking === 'counted') return false;
  return meta.stock_untracked === true;
}

/**
 * A button that sells trade-ins: its name has "trade" followed by "in"
 * directly or after one space or hyphen, or its SKU is TRADE-IN / TRADEIN.
 */
export function looksLikeTradeIn(button: Pick<TillButton, 'name' | 'sku'>): boolean {
  if (/trade[\s-]?in/.test((button.name ?? '').toLowerCase())) return true;
  const sku = (button.sku ?? '').trim().toUpperCase();
  return sku === 'TRADE-IN' || sku === 'TRADEIN';
}

/** The catalogue's buttons by id, with the folder walks the till needs. */
export class ButtonTree {
  readonly byId: ReadonlyMap<string, TillButton>;
  private readonly contentCache = new Map<string | null, TillButton[]>();
  private readonly pathCache = new Map<string, string[]>();

  constructor(readonly buttons: readonly TillButton[]) {
    this.byId = new Map(buttons.map((b) => [b.id, b]));
  }

  /** Folders above a button from the top; a loop in `parent_id` ends the walk. */
  ancestors(button: TillButton): TillButton[] {
    const chain: TillButton[] = [];
    const seen = new Set<string>([button.id]);
    let parentId = button.parent_id ?? null;
    while (parentId && !seen.has(parentId)) {
      seen.add(parentId);
      const parent = this.byId.get(parentId);
      if (!parent) break;
      chain.unshift(parent);
      parentId = parent.parent_id ?? null;
    }
    return chain;
  }

  /** The names of a button's folders from the top. */
  folderPath(button: TillButton): string[] {
    let path = this.pathCache.get(button.id);
    if (!path) {
      path = this.ancestors(button).map((folder) => folder.name);
      this.pathCache.set(button.id, path);
    }
    return path;
  }

  /** The nearest folder above the button that is itself visible, or null at the top level. */
  nearestVisibleFolder(button: TillButton): string | null {
    const chain = this.ancestors(button);
    for (let i = chain.length - 1; i >= 0; i--) {
      const folder = chain[i]!;
      if (isFolder(folder) && isVisibleButton(folder)) return folder.id;
    }
    return null;
  }

  /** Every visible button shown inside a folder (null: the top level), unsorted. */
  contents(folderId: string | null): TillButton[] {
    let list = this.contentCache.get(folderId);
    if (!list) {
      list = this.buttons.filter((b) => isVisibleButton(b) && this.nearestVisibleFolder(b) === folderId);
      this.contentCache.set(folderId, list);
    }
    return list;
  }

  /** A folder and every button below it. */
  descendants(folderId: string): TillButton[] {
    return this.buttons.filter((b) => b.id !== folderId && this.ancestors(b).some((a) => a.id === folderId));
  }
}

const byName = (a: Pick<TillButton, 'name'>, b: Pick<TillButton, 'name'>) => (a.name ?? '').localeCompare(b.name ?? '', 'en-GB', { sensitivity: 'base', numeric: true });

/** Sorted for the till: "alpha" by name, "popular" by sold quantity then name, "custom" by `sort_order`. */
export function sortButtons(buttons: readonly TillButton[], mode: SortMode, popularity: ReadonlyMap<string, number> = new Map()): TillButton[] {
  const list = [...buttons];
  if (mode === 'popular') return list.sort((a, b) => (popularity.get(b.id) ?? 0) - (popularity.get(a.id) ?? 0) || byName(a, b));
  if (mode === 'custom') return list.sort((a, b) => (Number(a.sort_order) || 0) - (Number(b.sort_order) || 0) || byName(a, b));
  return list.sort(byName);
}

/** A stored sort mode: "popular" or "custom", else "alpha". */
export function readSortMode(value: string | null | undefined): SortMode {
  return value === 'popular' || value === 'custom' ? value : 'alpha';
}

const UUID_WITH_SUFFIX = /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})-\d+(?:-\d+)?$/i;

/**
 * Sold quantities per till button over the recent sales: sales, repair
 * payments and exchanges add, refunds subtract; trade-ins are skipped. A line
 * counts for the button it was sold from, else its "pos:" id or service id,
 * else every button linked to its stock item. A folder counts its own and all
 * its descendants' sales. Negative counts become 0.
 */
export function popularityCounts(
  sales: Iterable<PopularitySale>,
  tree: ButtonTree,
  linksByItem: ReadonlyMap<string, readonly string[]>,
  now: Date,
): Map<string, number> {
  const since = now.getTime() - POPULARITY_DAYS * 86_400_000;
  const own = new Map<string, number>();
  const add = (id: string, qty: number) => own.set(id, (own.get(id) ?? 0) + qty);
  for (const sale of sales) {
    const sign = sale.type === 'refund' ? -1 : sale.type === 'sale' || sale.type === 'repair_payment' || sale.type === 'exchange' ? 1 : 0;
    if (sign === 0) continue;
    if (sale.created_at && Date.parse(sale.created_at) < since) continue;
    for (const item of sale.items ?? []) {
      if (!item || item.line_kind === 'trade_in') continue;
      const qty = sign * Math.abs(Number(item.qty) || 0);
      if (!qty) continue;
      const fromButton = (item.catalog_service_id ?? '').replace(/^pos:/, '');
      if (fromButton) {
        add(fromButton, qty);
        continue;
      }
      const rawId = item.id ?? '';
      const id = UUID_WITH_SUFFIX.exec(rawId)?.[1] ?? rawId;
      if (id.startsWith('pos:')) add(id.slice(4), qty);
      else if (item.source === 'service') add(id, qty);
      else for (const buttonId of linksByItem.get(id) ?? []) add(buttonId, qty);
    }
  }
  const counts = new Map<string, number>();
  for (const button of tree.buttons) {
    let total = Math.max(0, own.get(button.id) ?? 0);
    if (isFolder(button)) for (const below of tree.descendants(button.id)) total += Math.max(0, own.get(below.id) ?? 0);
    if (total > 0) counts.set(button.id, total);
  }
  return counts;
}

/**
 * A candidate of the till search, prepared once per catalogue load: its
 * normalised text without spaces (a query word never holds a space, so
 * whatever the spaced text holds this holds too, and "usbc" finds "USB-C")
 * and the mask of its characters, which rules out most candidates of a
 * keystroke without reading their text.
 */
export interface SearchEntry<T> {
  value: T;
  compact: string;
  mask: number;
}

/** A candidate's prepared text and the joined fields it was made from. */
interface PreparedText {
  source: string;
  compact: string;
  mask: number;
}

/** Prepared texts by candidate id, from the previous catalogue load. */
export type SearchTextCache = Map<string, PreparedText>;

const sourceText = (parts: readonly unknown[]) => parts.filter((p) => p !== null && p !== undefined).join(' ');

function prepared(source: string): PreparedText {
  const compact = normaliseSearchText(source).replace(/ /g, '');
  return { source, compact, mask: charMask(compact) };
}

/**
 * Stock items searched in their name, barcode, category, description,
 * supplier, and the names and folder paths of the buttons linked to them.
 * With a cache, an item whose text did not change since the last load keeps
 * its prepared text (after a sale only stock levels change); the cache is
 * refilled with this load's texts.
 */
export function stockSearchEntries(
  items: readonly TillStockItem[],
  tree: ButtonTree,
  linksByItem: ReadonlyMap<string, readonly string[]>,
  cache?: SearchTextCache,
): SearchEntry<TillStockItem>[] {
  const previous = cache ? new Map(cache) : undefined;
  cache?.clear();
  return items.map((item) => {
    const parts: unknown[] = [item.item_name, item.barcode, item.category, item.description, item.supplier_name];
    for (const buttonId of linksByItem.get(item.id) ?? []) {
      const button = tree.byId.get(buttonId);
      if (button) parts.push(button.name, ...tree.folderPath(button));
    }
    const source = sourceText(parts);
    const known = previous?.get(item.id);
    const text = known && known.source === source ? known : prepared(source);
    cache?.set(item.id, text);
    return { value: item, compact: text.compact, mask: text.mask };
  });
}

/** Visible selling buttons searched in their name, folder path, and their linked item's name, barcode and category. */
export function buttonSearchEntries(tree: ButtonTree, itemsByButton: ReadonlyMap<string, TillStockItem | undefined>): SearchEntry<TillButton>[] {
  return tree.buttons
    .filter((b) => !isFolder(b) && isVisibleButton(b))
    .map((button) => {
      const item = itemsByButton.get(button.id);
      const { compact, mask } = prepared(sourceText([button.name, ...tree.folderPath(button), item?.item_name, item?.barcode, item?.category]));
      return { value: button, compact, mask };
    });
}

/** The entries whose text holds every word of the query. */
export function searchEntries<T>(entries: readonly SearchEntry<T>[], words: readonly string[]): T[] {
  if (words.length === 0) return entries.map((e) => e.value);
  const needed = charMask(words.join(''));
  const found: T[] = [];
  for (const entry of entries) if ((entry.mask & needed) === needed && matchesWords(entry, words)) found.push(entry.value);
  return found;
}
