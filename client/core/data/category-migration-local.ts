/**
 * Applies the category clean-up to this device's copy of the shop's data.
 * Local only: the records keep their sync state and nothing is queued, so a
 * clean-up never sends a write the user did not make.
 */
import { migrateLines, migrateSettingsRow, migrateStockItem, migrateTillButtons } from '../logic/category-migration';
import type { LocalDb } from './local-db';

type Row = Record<string, unknown> & { id: string };

/** Shops whose whole store was cleaned in this page: the large tables are walked once per page load. */
const cleanedShops = new Set<string>();

async function rewrite(db: LocalDb, store: 'inventory' | 'shopSettings' | 'posServices' | 'transactions' | 'repairs', shopId: string, change: (rows: Row[]) => Row[]): Promise<number> {
  const table = db.recordStore(store);
  const rows = (await table.where('shop_id').equals(shopId).toArray()) as Row[];
  const changed = change(rows);
  if (changed.length > 0) await table.bulkPut(changed);
  return changed.length;
}

const each = (migrate: (row: Row) => Record<string, unknown> | null) => (rows: Row[]) =>
  rows.map((row) => migrate(row)).filter((row): row is Row => row !== null);

/** Cleans the settings row on every load, and the rest of the shop's data once per page load. */
export async function migrateCategoriesLocally(db: LocalDb, shopId: string): Promise<void> {
  await rewrite(db, 'shopSettings', shopId, each(migrateSettingsRow));
  if (cleanedShops.has(shopId)) return;
  cleanedShops.add(shopId);
  await rewrite(db, 'inventory', shopId, each(migrateStockItem));
  await rewrite(db, 'posServices', shopId, (rows) => migrateTillButtons(rows) as Row[]);
  await rewrite(db, 'transactions', shopId, each((row) => migrateLines(row, 'items')));
  await rewrite(db, 'repairs', shopId, each((row) => migrateLines(row, 'repair_items')));
}
