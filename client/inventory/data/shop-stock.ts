/** The shop's stock as the inventory page shows it, read from this device's store. */
import type { SuppliersByItem } from '../logic/inventory-list';
import { numberOf, type InventoryItem, type PosService } from '../logic/stock-records';
import { pageStockDeps, type StockDeps } from './stock-deps';

export interface ShopStock {
  items: InventoryItem[];
  buttons: PosService[];
  /** Suppliers of the batches that still hold stock, per item. */
  batchSuppliers: SuppliersByItem;
  /** Item id → the till buttons it is linked to. */
  linksByItem: Map<string, string[]>;
}

export async function loadShopStock(shopId: string, deps: StockDeps = pageStockDeps()): Promise<ShopStock> {
  const [items, buttons, batches, links] = await Promise.all([
    deps.db.inventory.where('shop_id').equals(shopId).toArray(),
    deps.db.posServices.where('shop_id').equals(shopId).toArray(),
    deps.db.stockBatches.where('shop_id').equals(shopId).toArray(),
    deps.db.inventoryPosServices.where('shop_id').equals(shopId).toArray(),
  ]);
  const batchSuppliers = new Map<string, Set<string>>();
  for (const batch of batches) {
    const supplier = typeof batch.supplier_name === 'string' ? batch.supplier_name.trim() : '';
    if (!supplier || numberOf(batch.qty_remaining) <= 0) continue;
    const id = String(batch.inventory_id);
    const set = batchSuppliers.get(id) ?? new Set<string>();
    set.add(supplier);
    batchSuppliers.set(id, set);
  }
  const linksByItem = new Map<string, string[]>();
  for (const link of links) {
    const id = String(link.inventory_id);
    linksByItem.set(id, [...(linksByItem.get(id) ?? []), String(link.pos_service_id)]);
  }
  return { items: items as unknown as InventoryItem[], buttons: buttons as unknown as PosService[], batchSuppliers, linksByItem };
}
