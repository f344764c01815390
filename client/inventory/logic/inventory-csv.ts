/**
 * Stock items to and from CSV. Export quotes what needs quoting and keeps
 * spreadsheet formulas from running; import reads a real quoted CSV and plans
 * what to create and change — never zeroing what a file leaves out.
 */
import { categoryOrDefault, normaliseCategory } from '../../core/logic/shop-settings';
import { cleanBarcode } from './audit-rules';
import { metadataOf, numberOf, stockLevelOf, type InventoryItem } from './stock-records';

export const CSV_COLUMNS = [
  'id',
  'barcode',
  'item_name',
  'category',
  'condition',
  'cost_price',
  'retail_price',
  'stock_level',
  'low_stock_threshold',
  'supplier_name',
  'supplier_sku',
  'description',
  'tax_included',
  'is_variable_price',
] as const;

/** A leading =, +, - or @ makes a spreadsheet run the cell as a formula. */
const FORMULA_START = /^[=+\-@]/;
/** The guard: a leading apostrophe, which spreadsheets show as text and hide. */
const GUARD = "'";

/** One value as a CSV field: formulas guarded, quoted when it holds a comma, a quote or a line break. */
export function csvField(value: unknown): string {
  let text = value === null || value === undefined ? '' : typeof value === 'boolean' ? (value ? 'true' : 'false') : String(value);
  if (FORMULA_START.test(text)) text = GUARD + text;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The export file: the header and one line per item, lines ended by CRLF as spreadsheets expect. */
export function inventoryCsv(items: readonly InventoryItem[]): string {
  const lines = [CSV_COLUMNS.join(',')];
  for (const item of items) lines.push(CSV_COLUMNS.map((column) => csvField((item as unknown as Record<string, unknown>)[column])).join(','));
  return lines.join('\r\n') + '\r\n';
}

/** "inventory-export-<YYYY-MM-DD>.csv" for the local date. */
export function exportFileName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `inventory-export-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.csv`;
}

export const exportedMessage = (n: number) => `Exported ${n} items to CSV.`;

/** Parses CSV text with double-quote quoting; empty lines dropped. Loads the parser on first use. */
export async function parseCsv(text: string): Promise<string[][]> {
  const { default: Papa } = await import('papaparse');
  const result = Papa.parse<string[]>(text.replace(/^\uFEFF/, ''), { skipEmptyLines: 'greedy' });
  return result.data.map((row) => row.map((cell) => cell.replace(/\r/g, '')));
}

/** A cell as read back: a guarded formula loses its guard. */
export function cellText(raw: string | undefined): string {
  const text = raw ?? '';
  return text.startsWith(GUARD) && FORMULA_START.test(text.slice(1)) ? text.slice(1) : text;
}

function parseNumber(text: string): number | null {
  const cleaned = text.trim().replace(/^[£$€]/, '').replace(/,/g, '');
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return null;
  return Number(cleaned);
}

function parseWhole(text: string): number | null {
  const n = parseNumber(text);
  return n !== null && Number.isInteger(n) ? n : null;
}

/** A new stock item from a row (the id is the device's to make). */
export type CsvNewItem = Omit<InventoryItem, 'id' | 'created_at' | 'pos_service_id' | 'image_url' | 'commissionable' | 'commission_type' | 'commission_rate' | 'commission_fixed_amount'>;

export interface CsvUpdate {
  id: string;
  /** Only the fields the file changes. */
  fields: Partial<InventoryItem>;
  /** The count the file gives, when it differs from the item's. */
  stockLevel: number | null;
}

export interface CsvImportPlan {
  creates: CsvNewItem[];
  updates: CsvUpdate[];
  /** Rows that matched an item and change nothing. */
  unchanged: number;
  errors: number;
}

export type CsvPlanResult = { ok: true; plan: CsvImportPlan } | { ok: false; error: string };

/**
 * What an import does. A row without a name is skipped; a row without a
 * barcode is an error. A row whose id is an existing item updates only what
 * its cells say: a missing column or a blank cell keeps the stored value, and
 * a different stock level is returned apart, to be applied as a delta. Other
 * rows are new items with the usual defaults.
 */
export function planCsvImport(rows: readonly (readonly string[])[], existing: ReadonlyMap<string, InventoryItem>, categories: readonly string[], shopId: string, now: Date): CsvPlanResult {
  if (rows.length < 2) return { ok: false, error: 'CSV file is empty or invalid.' };
  const header = (rows[0] ?? []).map((name) => name.trim().toLowerCase());
  const col = new Map<string, number>();
  header.forEach((name, i) => {
    if (!col.has(name)) col.set(name, i);
  });
  if (!col.has('item_name')) return { ok: false, error: 'CSV must have an item_name column.' };
  const has = (name: string) => col.has(name);
  const firstCategory = categoryOrDefault(typeof categories[0] === 'string' ? categories[0] : '');
  const stamp = now.toISOString();
  const plan: CsvImportPlan = { creates: [], updates: [], unchanged: 0, errors: 0 };

  for (const row of rows.slice(1)) {
    const cell = (name: string) => cellText(col.has(name) ? row[col.get(name) as number] : undefined).trim();
    const name = cell('item_name');
    if (!name) continue;
    const barcode = cleanBarcode(cell('barcode'));
    if (!barcode) {
      plan.errors++;
      continue;
    }
    const id = cell('id');
    const current = id ? existing.get(id) : undefined;
    if (current) {
      const update = planUpdate(current, cell, has, barcode, name, stamp);
      if (update) plan.updates.push(update);
      else plan.unchanged++;
      continue;
    }
    const textOrNull = (column: string) => cell(column) || null;
    plan.creates.push({
      shop_id: shopId,
      barcode,
      item_name: name,
      category: cell('category') ? normaliseCategory(cell('category')) : firstCategory,
      condition: textOrNull('condition'),
      cost_price: parseNumber(cell('cost_price')) ?? 0,
      retail_price: parseNumber(cell('retail_price')) ?? 0,
      stock_level: parseWhole(cell('stock_level')) ?? 0,
      low_stock_threshold: parseWhole(cell('low_stock_threshold')) ?? 5,
      supplier_name: textOrNull('supplier_name'),
      supplier_sku: textOrNull('supplier_sku'),
      description: textOrNull('description'),
      tax_included: has('tax_included') ? cell('tax_included').toLowerCase() === 'true' : true,
      is_variable_price: cell('is_variable_price').toLowerCase() === 'true',
      custom_metadata: { cost_price_includes_vat: true, retail_price_includes_vat: true, stock_tracking: 'counted' },
      updated_at: stamp,
    });
  }
  return { ok: true, plan };
}

function planUpdate(current: InventoryItem, cell: (name: string) => string, has: (name: string) => boolean, barcode: string, name: string, stamp: string): CsvUpdate | null {
  const next: Partial<InventoryItem> = { barcode, item_name: name };
  const text = (column: 'condition' | 'supplier_name' | 'supplier_sku' | 'description') => {
    if (has(column) && cell(column)) next[column] = cell(column);
  };
  text('condition');
  text('supplier_name');
  text('supplier_sku');
  text('description');
  if (has('category') && cell('category')) next.category = normaliseCategory(cell('category'));
  for (const column of ['cost_price', 'retail_price'] as const) {
    const value = has(column) ? parseNumber(cell(column)) : null;
    if (value !== null) next[column] = value;
  }
  const threshold = has('low_stock_threshold') ? parseWhole(cell('low_stock_threshold')) : null;
  if (threshold !== null) next.low_stock_threshold = threshold;
  for (const column of ['tax_included', 'is_variable_price'] as const) {
    const value = has(column) ? cell(column).toLowerCase() : '';
    if (value === 'true' || value === 'false') next[column] = value === 'true';
  }
  const fields: Partial<InventoryItem> = {};
  for (const [key, value] of Object.entries(next) as [keyof InventoryItem, unknown][]) {
    const stored = (current as unknown as Record<string, unknown>)[key];
    const same = typeof value === 'number' ? numberOf(stored) === value : (stored ?? null) === value;
    if (!same) (fields as Record<string, unknown>)[key] = value;
  }
  const meta = metadataOf(current);
  if (meta.cost_price_includes_vat !== true || meta.retail_price_includes_vat !== true) {
    fields.custom_metadata = { ...meta, cost_price_includes_vat: true, retail_price_includes_vat: true };
  }
  const typedLevel = has('stock_level') ? parseWhole(cell('stock_level')) : null;
  const stockLevel = typedLevel !== null && typedLevel !== stockLevelOf(current) ? typedLevel : null;
  if (!Object.keys(fields).length && stockLevel === null) return null;
  if (Object.keys(fields).length) fields.updated_at = stamp;
  return { id: current.id, fields, stockLevel };
}

/** "Import complete: <c> created, <u> updated[, <e> errors]." */
export function importMessage(created: number, updated: number, errors: number): string {
  return `Import complete: ${created} created, ${updated} updated${errors ? `, ${errors} errors` : ''}.`;
}
