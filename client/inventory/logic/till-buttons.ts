/**
 * The till's buttons: folders that hold buttons, and item buttons (services
 * and product tiles). Paths, visibility, new-button defaults, the
 * duplicate-name check of the editors and the texts of save failures.
 */
import { NETWORK_TIMEOUT_LABEL, SAVE_TIMED_OUT_MESSAGE } from '../../core/logic/network-timeout';
import type { PosService } from './stock-records';

type ButtonView = Pick<PosService, 'id' | 'name' | 'type' | 'parent_id' | 'is_active' | 'is_hidden'>;

function byId<T extends ButtonView>(buttons: readonly T[]): Map<string, T> {
  return new Map(buttons.map((b) => [b.id, b]));
}

/** The folders above a button, from the top; a loop in the data ends the walk. */
export function ancestorsOf<T extends ButtonView>(button: T, buttons: readonly T[] | ReadonlyMap<string, T>): T[] {
  const map = buttons instanceof Map ? (buttons as ReadonlyMap<string, T>) : byId(buttons as readonly T[]);
  const chain: T[] = [];
  const seen = new Set<string>([button.id]);
  let parentId = button.parent_id;
  while (parentId && !seen.has(parentId)) {
    const parent = map.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    chain.unshift(parent);
    parentId = parent.parent_id;
  }
  return chain;
}

/** The names of a button's folders from the top, joined by " › " (or another separator). */
export function buttonPath<T extends ButtonView>(button: T, buttons: readonly T[] | ReadonlyMap<string, T>, separator = ' › '): string {
  return ancestorsOf(button, buttons)
    .map((folder) => folder.name)
    .join(separator);
}

/** "<path> — <name>", or the name alone at the top level. */
export function buttonDisplayName<T extends ButtonView>(button: T, buttons: readonly T[] | ReadonlyMap<string, T>): string {
  const path = buttonPath(button, buttons);
  return path ? `${path} — ${button.name}` : button.name;
}

/** A folder is hidden for pickers when it or a folder above it is hidden or inactive. */
export function isHiddenForPickers<T extends ButtonView>(button: T, buttons: readonly T[] | ReadonlyMap<string, T>): boolean {
  if (button.is_hidden || button.is_active === false) return true;
  return ancestorsOf(button, buttons).some((folder) => folder.is_hidden || folder.is_active === false);
}

/** The folders a picker offers: visible ones, with their paths, by path. */
export function pickableFolders<T extends ButtonView>(buttons: readonly T[]): { folder: T; path: string }[] {
  const map = byId(buttons);
  return buttons
    .filter((b) => b.type === 'folder' && !isHiddenForPickers(b, map))
    .map((folder) => ({ folder, path: [buttonPath(folder, map), folder.name].filter(Boolean).join(' › ') }))
    .sort((a, b) => a.path.localeCompare(b.path, 'en-GB', { sensitivity: 'base' }));
}

/** The children of a folder (null: the top level), in their order, then by name. */
export function childrenOf<T extends ButtonView & { sort_order?: number | null }>(buttons: readonly T[], parentId: string | null): T[] {
  return buttons
    .filter((b) => (b.parent_id ?? null) === parentId)
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0) || a.name.localeCompare(b.name, 'en-GB', { sensitivity: 'base' }));
}

/** Whether `candidate` is `folderId` itself or lies inside it (a folder cannot move into its own subtree). */
export function isInside<T extends ButtonView>(candidateId: string | null, folderId: string, buttons: readonly T[]): boolean {
  if (!candidateId) return false;
  if (candidateId === folderId) return true;
  const candidate = buttons.find((b) => b.id === candidateId);
  return !!candidate && ancestorsOf(candidate, buttons).some((a) => a.id === folderId);
}

/** A new folder as `createFolder` inserts it. */
export function newFolderRecord(id: string, shopId: string, name: string, parentId: string | null, now: string): PosService {
  return {
    ...newButtonBase(id, shopId, now),
    name,
    type: 'folder',
    parent_id: parentId,
  };
}

/** The fields every new button starts with. */
export function newButtonBase(id: string, shopId: string, now: string): PosService {
  return {
    id,
    shop_id: shopId,
    created_at: now,
    updated_at: now,
    name: '',
    type: 'item',
    parent_id: null,
    sort_order: 0,
    price: null,
    cost_price: null,
    sku: null,
    barcode: null,
    tax_included: true,
    staff_commission_rate: 0,
    commissionable: false,
    commission_type: 'percent',
    commission_fixed_amount: 0,
    image_url: null,
    tile_border_color: null,
    tile_bg_color: null,
    tile_icon_color: null,
    tile_icon: null,
    is_active: true,
    is_hidden: false,
  };
}

/** A name for comparing: trimmed, lower case. */
export const nameKey = (name: string | null | undefined) => (name ?? '').trim().toLowerCase();

/**
 * The lines of the duplicate-name warning: other stock items and till tiles
 * with the same name (at most 5, then "(+n more)"). Empty when none.
 */
export function duplicateNameMatches(
  name: string,
  items: readonly { id: string; item_name: string }[],
  buttons: readonly ButtonView[],
  exclude: { itemId?: string; buttonIds?: readonly string[] } = {},
): string[] {
  const key = nameKey(name);
  if (!key) return [];
  const map = byId(buttons);
  const visibleNames = new Set(buttons.filter((b) => b.type === 'item' && !isHiddenForPickers(b, map)).map((b) => nameKey(b.name)));
  const lines: string[] = [];
  for (const item of items) {
    if (item.id === exclude.itemId || nameKey(item.item_name) !== key) continue;
    const hidden = !visibleNames.has(key);
    lines.push(`Inventory: "${item.item_name}"${hidden ? ' (not visible on till — use Restore instead of creating a duplicate)' : ''}`);
  }
  for (const button of buttons) {
    if (button.type !== 'item' || exclude.buttonIds?.includes(button.id) || nameKey(button.name) !== key) continue;
    const state = button.is_active === false ? ' (removed from till)' : button.is_hidden ? ' (hidden)' : '';
    lines.push(`Till tile: ${buttonDisplayName(button, map)}${state}`);
  }
  if (lines.length <= 5) return lines;
  return [...lines.slice(0, 5), `(+${lines.length - 5} more)`];
}

/** The whole question of the duplicate-name check. */
export function duplicateNameQuestion(name: string, matches: readonly string[]): string {
  return [`Another product already uses the name "${name.trim()}".`, ...matches, 'Save anyway?'].join('\n');
}

/** The text shown when saving a product failed. */
export function describeSaveError(error: unknown): string {
  if (error === null || error === undefined || (typeof error !== 'object' && typeof error !== 'string')) return 'Something went wrong while saving the product.';
  const message = typeof error === 'string' ? error : String((error as { message?: unknown }).message ?? '');
  const code = typeof error === 'object' ? String((error as { code?: unknown }).code ?? '') : '';
  const name = typeof error === 'object' ? String((error as { name?: unknown }).name ?? '') : '';
  if (message === NETWORK_TIMEOUT_LABEL || code === NETWORK_TIMEOUT_LABEL) return SAVE_TIMED_OUT_MESSAGE;
  if (message.includes('Failed to fetch') || name === 'NetworkError' || /network ?error|fetch failed/i.test(message)) {
    return 'Could not reach the server. Check your internet connection and try again.';
  }
  return message || 'Something went wrong while saving the product.';
}

/** A backend refusal that names the database's category check. */
export function isCategoryCheckError(error: unknown): boolean {
  const text = typeof error === 'object' && error ? `${String((error as { message?: unknown }).message ?? '')} ${String((error as { details?: unknown }).details ?? '')}` : String(error ?? '');
  return /category/i.test(text) && /check constraint|violates check/i.test(text);
}

export function categoryNotAllowedMessage(category: string, error: unknown): string {
  const message = typeof error === 'object' && error ? String((error as { message?: unknown }).message ?? '') : String(error ?? '');
  return (
    `Category “${category}” isn’t allowed by the database yet. Use Accessories, Part, Service, Bundle, or Phone` +
    ' — or ask whoever runs your backend to remove the category check from the inventory table. ' +
    message
  ).trim();
}
