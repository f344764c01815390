/**
 * Stock items and till services as the repair picker offers them, read from
 * the local store: with their category and the till folders they sit in, so
 * the picker can tell repair work from accessories.
 */
import type { StoredRecord } from '../../core/data/local-db';
import { numberOf, textOf } from '../logic/repair-record';
import type { PickableItem } from '../logic/repair-items';
import { pageDeps, type RepairsDeps } from './repair-store';

/** One stock item or service that may become a repair line. */
export interface PickerItem extends PickableItem {
  /** The stock item's id, or "pos:" and the till button's id. */
  id: string;
  name: string;
  price: number;
  barcode: string | null;
  variablePrice: boolean;
  isService: boolean;
  stockLevel: number | null;
}

export interface PickerCatalogue {
  items: PickerItem[];
  /** Every till folder id of the shop (a picker list that holds some lists folders, not names). */
  folderIds: Set<string>;
  folderNames: string[];
}

function withAncestors(start: Iterable<string>, parents: ReadonlyMap<string, string | null>): Set<string> {
  const out = new Set<string>();
  for (const id of start) {
    let current: string | null | undefined = id;
    for (let depth = 0; current && !out.has(current) && depth < 50; depth++) {
      out.add(current);
      current = parents.get(current) ?? null;
    }
  }
  return out;
}

function asItem(row: StoredRecord, folderIds: Set<string>): PickerItem {
  return {
    id: row.id,
    name: textOf(row.item_name) || 'Item',
    category: (row.category as string | null) ?? null,
    price: numberOf(row.retail_price),
    barcode: (row.barcode as string | null) ?? null,
    variablePrice: row.is_variable_price === true,
    isService: false,
    stockLevel: typeof row.stock_level === 'number' ? row.stock_level : null,
    folderIds,
  };
}

/** The shop's stock items and till services with their folders. */
export async function loadPickerCatalogue(shopId: string, deps: RepairsDeps = pageDeps()): Promise<PickerCatalogue> {
  const { db } = deps.engine;
  const [stock, buttons, links] = await Promise.all([
    db.inventory.where('shop_id').equals(shopId).toArray(),
    db.posServices.where('shop_id').equals(shopId).toArray(),
    db.inventoryPosServices.where('shop_id').equals(shopId).toArray(),
  ]);
  const parents = new Map(buttons.map((b) => [b.id, (b.parent_id as string | null) ?? null]));
  const folders = buttons.filter((b) => b.type === 'folder');
  const linked = new Map<string, string[]>();
  for (const link of links) {
    const list = linked.get(String(link.inventory_id)) ?? [];
    list.push(String(link.pos_service_id));
    linked.set(String(link.inventory_id), list);
  }
  const items = stock.map((row) => asItem(row, withAncestors([...(linked.get(row.id) ?? []), ...(row.pos_service_id ? [String(row.pos_service_id)] : [])], parents)));
  for (const button of buttons) {
    if (button.type !== 'item' || button.is_active === false) continue;
    const folder = (button.parent_id as string | null) ?? null;
    const folderName = folder ? textOf(buttons.find((b) => b.id === folder)?.name) : '';
    items.push({
      id: `pos:${button.id}`,
      name: textOf(button.name) || 'Service',
      category: folderName || null,
      price: numberOf(button.price),
      barcode: (button.barcode as string | null) ?? null,
      variablePrice: false,
      isService: true,
      stockLevel: null,
      folderIds: withAncestors(folder ? [folder] : [], parents),
    });
  }
  items.sort((a, b) => a.name.localeCompare(b.name));
  return { items, folderIds: new Set(folders.map((f) => f.id)), folderNames: folders.map((f) => textOf(f.name)) };
}

/** The stock item with this barcode: on this device first, then — online — on the backend. */
export async function findStockByBarcode(shopId: string, code: string, catalogue: PickerCatalogue, deps: RepairsDeps = pageDeps()): Promise<PickerItem | null> {
  const wanted = code.trim().toLowerCase();
  if (!wanted) return null;
  const local = catalogue.items.find((item) => !item.isService && item.barcode?.trim().toLowerCase() === wanted);
  if (local) return local;
  const online = await deps.engine.findInventoryByBarcodeOnline(shopId, code);
  return online ? asItem(online, new Set()) : null;
}
