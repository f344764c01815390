/**
 * Customer export and import files. The CSV is read by a real quoted-CSV
 * parser, so an address holding a comma, a quote or a line break comes back
 * as it went out; values a spreadsheet would run as a formula are written
 * with a leading apostrophe, which the import takes off again.
 */
import { withoutBookkeeping } from '../../core/logic/sync-rules';
import type { Customer } from './customer-record';

/** The columns of the export and of an import, in file order. */
export const CUSTOMER_FILE_COLUMNS = ['first_name', 'last_name', 'mobile', 'email', 'address', 'city', 'postcode'] as const;
export type CustomerFileColumn = (typeof CUSTOMER_FILE_COLUMNS)[number];
const REQUIRED_COLUMNS: readonly CustomerFileColumn[] = ['first_name', 'last_name'];

/** How many parsed rows the import dialog shows before importing. */
export const IMPORT_PREVIEW_ROWS = 5;

/** A spreadsheet runs a cell beginning with one of these as a formula. */
const FORMULA_START = /^[=+\-@\t\r]/;

/** A value as written to a spreadsheet: a would-be formula gets a leading apostrophe. */
export function guardFormula(value: string): string {
  return FORMULA_START.test(value) ? `'${value}` : value;
}

/** A value read back: the apostrophe the export put before a would-be formula is taken off. */
export function unguardFormula(value: string): string {
  return value.startsWith("'") && FORMULA_START.test(value.slice(1)) ? value.slice(1) : value;
}

const quoted = (value: string) => `"${value.replace(/"/g, '""')}"`;

/** The CSV export: the header, then one line per customer, every value in double quotes. */
export function customersToCsv(customers: readonly Customer[]): string {
  const lines = [CUSTOMER_FILE_COLUMNS.join(',')];
  for (const customer of customers) {
    lines.push(CUSTOMER_FILE_COLUMNS.map((column) => quoted(guardFormula(String(customer[column] ?? '')))).join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** The JSON export: the full records, two-space indentation, without the device's bookkeeping. */
export function customersToJson(customers: readonly Customer[]): string {
  return JSON.stringify(
    customers.map((customer) => withoutBookkeeping(customer as unknown as Record<string, unknown>)),
    null,
    2,
  );
}

/** The downloadable template: the header and one sample row. */
export const CUSTOMER_IMPORT_TEMPLATE = `${CUSTOMER_FILE_COLUMNS.join(',')}\r\n"Jane","Smith","07700 900123","jane@example.com","1 High Street, Flat 2","London","SW1A 1AA"\r\n`;

/** One row of an import file, with the columns the import keeps. */
export type ImportRow = Record<CustomerFileColumn, string | null>;

export type ParsedImport = { ok: true; rows: ImportRow[] } | { ok: false; error: string };

function rowFrom(get: (column: CustomerFileColumn) => unknown): ImportRow {
  const row = {} as ImportRow;
  for (const column of CUSTOMER_FILE_COLUMNS) {
    const raw = get(column);
    const text = raw === null || raw === undefined ? '' : unguardFormula(String(raw).trim());
    row[column] = text === '' ? null : text;
  }
  return row;
}

/** Reads a CSV import: the first line names the columns; blank lines are skipped. */
export async function parseCustomerCsv(text: string): Promise<ParsedImport> {
  const { default: Papa } = await import('papaparse');
  const parsed = Papa.parse<string[]>(text.replace(/^\uFEFF/, ''), { delimiter: ',', skipEmptyLines: 'greedy' });
  const fatal = parsed.errors.find((error) => error.type === 'Quotes' || error.code === 'InvalidQuotes');
  if (fatal) return { ok: false, error: `Parse error: ${fatal.message}${fatal.row !== undefined ? ` (line ${fatal.row + 1})` : ''}` };
  const [header, ...lines] = parsed.data;
  if (!header || !header.some((cell) => cell.trim())) return { ok: false, error: 'Empty file' };
  const names = header.map((cell) => cell.trim());
  const missing = REQUIRED_COLUMNS.filter((column) => !names.includes(column));
  if (missing.length) return { ok: false, error: `Missing required columns: ${missing.join(', ')}` };
  const at = new Map(names.map((name, i) => [name, i] as const));
  return { ok: true, rows: lines.map((cells) => rowFrom((column) => (at.has(column) ? cells[at.get(column)!] : null))) };
}

/** Reads a JSON import: a list of objects, or one object. */
export function parseCustomerJson(text: string): ParsedImport {
  let value: unknown;
  try {
    value = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (error) {
    return { ok: false, error: `Parse error: ${error instanceof Error ? error.message : String(error)}` };
  }
  const list = Array.isArray(value) ? value : [value];
  if (!list.every((entry) => entry && typeof entry === 'object' && !Array.isArray(entry))) {
    return { ok: false, error: 'Parse error: expected a list of customer objects' };
  }
  return { ok: true, rows: list.map((entry) => rowFrom((column) => (entry as Record<string, unknown>)[column])) };
}

/** The rows' problems, one line each; any of them blocks the import. */
export function importRowErrors(rows: readonly ImportRow[]): string[] {
  const errors: string[] = [];
  rows.forEach((row, i) => {
    if (!row.first_name) errors.push(`Row ${i + 1}: first_name is required`);
    if (!row.last_name) errors.push(`Row ${i + 1}: last_name is required`);
  });
  return errors;
}

/** The records an import inserts: every row with both names, as new customers with zero totals. */
export function importRecords(rows: readonly ImportRow[], shopId: string, now: Date, makeId: () => string): Record<string, unknown>[] {
  const time = now.toISOString();
  return rows
    .filter((row) => row.first_name && row.last_name)
    .map((row) => ({
      id: makeId(),
      shop_id: shopId,
      first_name: row.first_name,
      last_name: row.last_name,
      name: `${row.first_name} ${row.last_name}`,
      mobile: row.mobile,
      email: row.email,
      address: row.address,
      city: row.city,
      postcode: row.postcode,
      contacts: [],
      notes: '',
      total_spend: 0,
      repair_count: 0,
      created_at: time,
      updated_at: time,
    }));
}
