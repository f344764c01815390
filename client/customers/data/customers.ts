/**
 * The shop's customers on the device and on the backend: reading and
 * refreshing the list, finding a customer by contact, linking e-mailed sales,
 * totals, edits, notes, new customers and imports.
 */
import { escapeLikeText, ilikeAnyFilter, quoteFilterValue } from '../../core/logic/filter-escape';
import { customerHasEmail, emailKey, matchCustomerByContact, phoneSearchPatterns, samePhone, sameEmail } from '../logic/contact-match';
import { customerNoteEntry, noteLogLine, withLogLine, withNoteEntry } from '../logic/customer-notes';
import { customerEditPayload, customerName, newCustomerRecord, type Customer, type CustomerForm } from '../logic/customer-record';
import { customerRepairCount, customerSpend, type SpendRepair, type SpendTransaction } from '../logic/customer-spend';
import { importRecords, type ImportRow } from '../logic/customer-csv';
import { errorMessage, pageCustomerAccess, type CustomerAccess } from './customer-access';

type Row = Record<string, unknown>;
export type Result = { success: true } | { success: false; error: string };

/** Rows per page when the whole list is fetched, and how many pages at most. */
export const CUSTOMER_PAGE_SIZE = 1000;
export const CUSTOMER_MAX_PAGES = 50;
/** Columns a typed search is matched against on the backend. */
const SEARCH_COLUMNS = ['name', 'first_name', 'last_name', 'mobile', 'email'] as const;

/** Every customer of the shop on this device. */
export async function readLocalCustomers(shopId: string, access: CustomerAccess = pageCustomerAccess()): Promise<Customer[]> {
  return (await access.db.customers.where('shop_id').equals(shopId).toArray()) as unknown as Customer[];
}

/**
 * Fetches the shop's customers from the backend in pages (newest first),
 * only those holding the search text when one is given, and merges each page
 * into the local store. A failed page ends the paging; what came so far stays.
 */
export async function refreshCustomersFromServer(
  shopId: string,
  search = '',
  access: CustomerAccess = pageCustomerAccess(),
  onProgress?: (fetched: number) => void,
): Promise<{ fetched: number; error?: string }> {
  if (!access.online()) return { fetched: 0, error: 'offline' };
  const text = search.trim();
  let fetched = 0;
  for (let page = 0; page < CUSTOMER_MAX_PAGES; page++) {
    let query = access.client().from('customers').select('*').eq('shop_id', shopId);
    if (text) query = query.or(ilikeAnyFilter(SEARCH_COLUMNS, text));
    const from = page * CUSTOMER_PAGE_SIZE;
    const { data, error } = await query
      .order('created_at', { ascending: false })
      .order('id', { ascending: true })
      .range(from, from + CUSTOMER_PAGE_SIZE - 1);
    if (error) {
      console.warn('[Customers] paginated fetch failed:', error.message);
      return { fetched, error: error.message };
    }
    const rows = (data ?? []) as Row[];
    if (rows.length) await access.merge('customers', rows);
    fetched += rows.length;
    onProgress?.(fetched);
    if (rows.length < CUSTOMER_PAGE_SIZE) break;
  }
  return { fetched };
}

/**
 * A customer's total spend from the shop's repairs and sales on this device
 * (each repair counted once: by its payments once it has any, else by its price).
 */
export async function computeCustomerSpend(shopId: string, customerId: string, access: CustomerAccess = pageCustomerAccess()): Promise<number> {
  const { repairs, sales } = await spendSources(shopId, customerId, access);
  return customerSpend(customerId, repairs, sales);
}

async function spendSources(shopId: string, customerId: string, access: CustomerAccess): Promise<{ repairs: SpendRepair[]; sales: SpendTransaction[] }> {
  const repairs = (await access.db.repairs.where('customer_id').equals(customerId).filter((r) => r.shop_id === shopId).toArray()) as unknown as SpendRepair[];
  const sales = (await access.db.transactions.where('shop_id').equals(shopId).toArray()) as unknown as SpendTransaction[];
  return { repairs, sales };
}

/** Recomputes a customer's cached totals after a repair was saved for them (count, spend, last visit). */
export async function refreshCustomerTotals(shopId: string, customerId: string, access: CustomerAccess = pageCustomerAccess()): Promise<void> {
  const customer = await access.db.customers.get(customerId);
  if (!customer) return;
  const { repairs, sales } = await spendSources(shopId, customerId, access);
  const now = access.now().toISOString();
  const totals = { repair_count: customerRepairCount(customerId, repairs), total_spend: customerSpend(customerId, repairs, sales), last_visit: now, updated_at: now };
  await access.save('customers', 'update', { ...customer, ...totals, id: customerId }, totals);
}

/**
 * The customer with this mobile or e-mail: on the device first (numbers
 * compared by their digits, addresses in any case); then, online, on the
 * backend by mobile, then by e-mail. A customer found on the backend is kept
 * on the device.
 */
export async function findCustomerByContact(
  shopId: string,
  mobile: string | null | undefined,
  email: string | null | undefined,
  access: CustomerAccess = pageCustomerAccess(),
): Promise<Customer | null> {
  const local = matchCustomerByContact(await readLocalCustomers(shopId, access), mobile, email);
  if (local || !access.online()) return local;
  try {
    const patterns = phoneSearchPatterns(mobile);
    if (patterns.length) {
      const filter = patterns.map((pattern) => `mobile.ilike.${quoteFilterValue(pattern)}`).join(',');
      const { data } = await access.client().from('customers').select('*').eq('shop_id', shopId).or(filter).limit(50);
      const found = ((data ?? []) as unknown as Customer[]).find((row) => samePhone(row.mobile, mobile));
      if (found) return keep(found, access);
    }
    const key = emailKey(email);
    if (key) {
      const { data } = await access.client().from('customers').select('*').eq('shop_id', shopId).ilike('email', escapeLikeText(key)).limit(5);
      const found = ((data ?? []) as unknown as Customer[]).find((row) => sameEmail(row.email, key));
      if (found) return keep(found, access);
    }
  } catch (error) {
    console.warn('[Customers] contact lookup failed:', errorMessage(error));
  }
  return null;
}

async function keep(customer: Customer, access: CustomerAccess): Promise<Customer> {
  await access.merge('customers', [customer as unknown as Row]);
  return customer;
}

async function findCustomerByEmail(shopId: string, key: string, access: CustomerAccess): Promise<Customer | null> {
  const local = (await readLocalCustomers(shopId, access)).find((customer) => customerHasEmail(customer, key));
  if (local || !access.online()) return local ?? null;
  try {
    // The address as the customer's e-mail in any case, or among their e-mail contacts as typed in lower case.
    const contact = quoteFilterValue(JSON.stringify([{ value: key }]));
    const { data } = await access
      .client()
      .from('customers')
      .select('*')
      .eq('shop_id', shopId)
      .or(`email.ilike.${quoteFilterValue(escapeLikeText(key))},contacts.cs.${contact}`)
      .limit(5);
    const found = ((data ?? []) as unknown as Customer[]).find((customer) => customerHasEmail(customer, key));
    return found ? keep(found, access) : null;
  } catch (error) {
    console.warn('[Customers] e-mail lookup failed:', errorMessage(error));
    return null;
  }
}

/**
 * Links the sales of an e-mailed receipt to the customer who has that
 * address: each sale gets the customer, the customer's spend and last visit
 * are brought up to date — on the device and queued, and online also sent at
 * once. Answers whether a customer was found and their name.
 */
export async function linkSaleToCustomerByEmail(
  shopId: string,
  email: string,
  saleIds: readonly string[],
  access: CustomerAccess = pageCustomerAccess(),
): Promise<{ linked: boolean; customerName?: string }> {
  const key = emailKey(email);
  if (!key || !shopId) return { linked: false };
  const customer = await findCustomerByEmail(shopId, key, access);
  if (!customer) return { linked: false };
  const now = access.now().toISOString();

  const linked: string[] = [];
  for (const saleId of saleIds) {
    const sale = await access.db.transactions.get(saleId);
    if (sale && sale.shop_id !== shopId) continue;
    linked.push(saleId);
    if (sale) await access.save('transactions', 'update', { ...sale, id: saleId, customer_id: customer.id, updated_at: now }, { customer_id: customer.id, updated_at: now });
  }
  const totals = { total_spend: await computeCustomerSpend(shopId, customer.id, access), last_visit: now, updated_at: now };
  const local = (await access.db.customers.get(customer.id)) ?? customer;
  await access.save('customers', 'update', { ...local, ...totals, id: customer.id }, totals);

  if (access.online()) {
    // Sent at once as well; the queued copies make the same change again if these fail.
    try {
      const client = access.client();
      if (linked.length) await client.from('transactions').update({ customer_id: customer.id, updated_at: now }).eq('shop_id', shopId).in('id', linked);
      await client.from('customers').update(totals).eq('id', customer.id).eq('shop_id', shopId);
    } catch (error) {
      console.warn('[Customers] direct link update failed:', errorMessage(error));
    }
  }
  return { linked: true, customerName: customerName(customer) };
}

/** A new customer from the customers page: made on the device, queued, and sent when the network allows. */
export async function createCustomer(shopId: string, form: CustomerForm, access: CustomerAccess = pageCustomerAccess()): Promise<Customer> {
  const record = newCustomerRecord(access.makeId(), shopId, form, access.now());
  await access.save('customers', 'insert', record);
  if (access.online()) void access.push(shopId).catch(() => {});
  return record;
}

/**
 * Saves an edited profile: on the backend first (an error stops there and
 * changes nothing), then on the device.
 */
export async function updateCustomer(customer: Customer, form: CustomerForm, access: CustomerAccess = pageCustomerAccess()): Promise<Result & { customer?: Customer }> {
  const payload = customerEditPayload(form, access.now());
  return backendFirst(customer, payload, 'Failed to update customer', access);
}

async function backendFirst(customer: Customer, payload: Row, failure: string, access: CustomerAccess): Promise<Result & { customer?: Customer }> {
  if (!access.online()) return { success: false, error: `${failure}: you are offline` };
  try {
    const { error } = await access.client().from('customers').update(payload).eq('id', customer.id).eq('shop_id', customer.shop_id);
    if (error) return { success: false, error: `${failure}: ${error.message}` };
  } catch (error) {
    return { success: false, error: `${failure}: ${errorMessage(error)}` };
  }
  const local = (await access.db.customers.get(customer.id)) ?? (customer as unknown as Row);
  const next = { ...local, ...payload, id: customer.id } as Row & { id: string };
  await access.save('customers', 'update', next, payload);
  return { success: true, customer: next as unknown as Customer };
}

/** The customer's notes as the backend has them now, so an entry never overwrites one added elsewhere. */
async function currentNotes(customer: Customer, access: CustomerAccess): Promise<string> {
  const { data } = await access.client().from('customers').select('notes').eq('id', customer.id).eq('shop_id', customer.shop_id).maybeSingle();
  const notes = (data as { notes?: unknown } | null)?.notes;
  return typeof notes === 'string' ? notes : (customer.notes ?? '');
}

/** "Edit All": replaces the whole notes text. */
export async function saveCustomerNotes(customer: Customer, notes: string, access: CustomerAccess = pageCustomerAccess()): Promise<Result & { customer?: Customer }> {
  return backendFirst(customer, { notes, updated_at: access.now().toISOString() }, 'Failed to save notes', access);
}

/** Adds an entry of the customers page ("[date, time — staff]" and the text below). */
export async function addCustomerNote(customer: Customer, text: string, staffName: string | null, access: CustomerAccess = pageCustomerAccess()): Promise<Result & { customer?: Customer }> {
  return appendWith(customer, (notes, now) => withNoteEntry(notes, customerNoteEntry(text, staffName, now)), 'Failed to add note', access);
}

/** Appends a log line to a customer's notes from other work (a repair e-mail sent, …): backend first, then the device. */
export async function appendCustomerNote(customer: Customer, text: string, staffName: string | null, access: CustomerAccess = pageCustomerAccess()): Promise<Result & { customer?: Customer }> {
  return appendWith(customer, (notes, now) => withLogLine(notes, noteLogLine(text, staffName, now)), 'Failed to add note', access);
}

async function appendWith(customer: Customer, add: (notes: string, now: Date) => string, failure: string, access: CustomerAccess): Promise<Result & { customer?: Customer }> {
  if (!access.online()) return { success: false, error: `${failure}: you are offline` };
  let notes: string;
  try {
    notes = await currentNotes(customer, access);
  } catch (error) {
    return { success: false, error: `${failure}: ${errorMessage(error)}` };
  }
  const now = access.now();
  return backendFirst(customer, { notes: add(notes, now), updated_at: now.toISOString() }, failure, access);
}

/** Rows per insert request of an import: well inside the server's request size. */
export const IMPORT_BATCH_ROWS = 1000;

/**
 * Inserts the import's customers on the backend. Ids are made once per
 * import, so sending the same prepared import again after a failure skips
 * what already arrived instead of doubling it.
 */
export async function importCustomers(
  records: readonly Row[],
  access: CustomerAccess = pageCustomerAccess(),
  onProgress?: (done: number, total: number) => void,
): Promise<Result & { imported: number }> {
  if (!records.length) return { success: false, error: 'No valid rows to import', imported: 0 };
  if (!access.online()) return { success: false, error: 'Import failed: you are offline', imported: 0 };
  let imported = 0;
  for (let from = 0; from < records.length; from += IMPORT_BATCH_ROWS) {
    const batch = records.slice(from, from + IMPORT_BATCH_ROWS);
    try {
      const { error } = await access.client().from('customers').upsert(batch, { onConflict: 'id', ignoreDuplicates: true });
      if (error) return { success: false, error: `Import failed: ${error.message}`, imported };
    } catch (error) {
      return { success: false, error: `Import failed: ${errorMessage(error)}`, imported };
    }
    imported += batch.length;
    onProgress?.(imported, records.length);
  }
  return { success: true, imported };
}

/** The records an import of these rows would insert, with their ids made now. */
export function prepareImport(rows: readonly ImportRow[], shopId: string, access: Pick<CustomerAccess, 'now' | 'makeId'> = pageCustomerAccess()): Row[] {
  return importRecords(rows, shopId, access.now(), access.makeId);
}

/** A repair as the customer's profile lists it. */
export interface CustomerRepair {
  id: string;
  ticket_number?: string | null;
  device_make?: string | null;
  device_model?: string | null;
  status?: string | null;
  created_at?: string | null;
  customer_reported_issue?: string | null;
  technician_notes?: string | null;
  mobile?: string | null;
  email?: string | null;
  quoted_price?: number | null;
  final_price?: number | null;
}

const REPAIR_COLUMNS = 'id, ticket_number, device_make, device_model, status, created_at, customer_reported_issue, technician_notes, mobile, email, quoted_price, final_price';

/** The customer's repairs, newest first: from the backend when online, else from the device. */
export async function customerRepairs(shopId: string, customerId: string, access: CustomerAccess = pageCustomerAccess()): Promise<CustomerRepair[]> {
  const newestFirst = (a: CustomerRepair, b: CustomerRepair) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? ''));
  if (access.online()) {
    try {
      const { data, error } = await access.client().from('repairs').select(REPAIR_COLUMNS).eq('shop_id', shopId).eq('customer_id', customerId).order('created_at', { ascending: false });
      if (!error && data) return data as unknown as CustomerRepair[];
    } catch {
      // Fall back to the device's copy below.
    }
  }
  const local = (await access.db.repairs.where('customer_id').equals(customerId).filter((r) => r.shop_id === shopId).toArray()) as unknown as CustomerRepair[];
  return local.sort(newestFirst);
}

/** The picker's backend search: the shop's customers holding the text, most recent visit first. */
export const PICKER_SEARCH_LIMIT = 25;

export async function searchCustomersOnServer(shopId: string, text: string, access: CustomerAccess = pageCustomerAccess()): Promise<Customer[]> {
  if (!access.online() || !text.trim()) return [];
  try {
    const { data, error } = await access
      .client()
      .from('customers')
      .select('*')
      .eq('shop_id', shopId)
      .or(ilikeAnyFilter(SEARCH_COLUMNS, text.trim()))
      .order('last_visit', { ascending: false, nullsFirst: false })
      .limit(PICKER_SEARCH_LIMIT);
    if (error || !data) return [];
    const rows = data as unknown as Customer[];
    if (rows.length) await access.merge('customers', rows as unknown as Row[]);
    return rows;
  } catch {
    return [];
  }
}

/** Keeps a customer the CRM link route brought into the shop on the device, as the server has it. */
export async function keepLinkedCustomer(customer: Customer, access: CustomerAccess = pageCustomerAccess()): Promise<void> {
  await access.merge('customers', [customer as unknown as Row]);
}
