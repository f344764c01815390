/**
 * The customer of an intake: found among the shop's customers on this
 * device, created, or updated with the form's details — always as a local
 * write queued for the backend.
 */
import type { StoredRecord } from '../../core/data/local-db';
import { withoutBookkeeping } from '../../core/logic/sync-rules';
import { customerContactsOf, customerName, customerTotals, findMatchingCustomer, mergeContacts, type CustomerLike } from '../logic/customer-link';
import type { IntakeFormData } from '../logic/intake-form';
import { cleanName } from '../logic/intake-form';
import { pageDeps, type RepairsDeps } from './repair-store';

/**
 * Writes customer fields locally, queued: an insert of the whole record while
 * the backend has never seen it, else an update of the fields.
 */
async function writeCustomer(fields: Record<string, unknown> & { id: string }, deps: RepairsDeps): Promise<void> {
  const { engine } = deps;
  const existing = await engine.db.customers.get(fields.id);
  const { id: _id, ...patch } = fields;
  if (!existing || existing._localOnly) {
    await engine.queue.saveLocal('customers', 'insert', fields, withoutBookkeeping({ ...(existing ?? {}), ...fields }));
  } else {
    await engine.queue.saveLocal('customers', 'update', fields, patch);
  }
}

export async function localCustomers(shopId: string, deps: RepairsDeps = pageDeps()): Promise<CustomerLike[]> {
  return (await deps.engine.db.customers.where('shop_id').equals(shopId).toArray()) as unknown as CustomerLike[];
}

/**
 * Links the form to a customer on save: a new repair takes a matching local
 * customer, or a new one when any detail was typed; a linked customer takes
 * the form's names and contacts. Answers the customer id (or null).
 */
export async function linkCustomerForSave(shopId: string, form: IntakeFormData, isNew: boolean, deps: RepairsDeps = pageDeps()): Promise<string | null> {
  const { engine } = deps;
  const first = cleanName(form.customer_first_name);
  const last = cleanName(form.customer_last_name);
  const mobile = form.mobile.trim();
  const email = form.email.trim().toLowerCase();
  const company = form.company_name.trim() || null;
  const contacts = customerContactsOf(form.repair_contacts, mobile, email);
  let customerId = form.customer_id && !form.customer_id.startsWith('crm:') ? form.customer_id : null;
  if (!customerId && isNew) {
    const match = findMatchingCustomer(await localCustomers(shopId, deps), { ...form, customer_first_name: first, customer_last_name: last });
    if (match) customerId = match.id;
  }
  if (!customerId) {
    if (!first && !last && !mobile && !email) return null;
    const id = engine.context.makeId();
    await writeCustomer({
      id,
      shop_id: shopId,
      first_name: first,
      last_name: last,
      name: customerName(first, last),
      mobile: mobile || null,
      email: email || null,
      company_name: company,
      contacts,
      repair_count: 0,
      total_spend: 0,
      created_at: engine.context.nowIso(),
      updated_at: engine.context.nowIso(),
    }, deps);
    return id;
  }
  const existing = (await engine.db.customers.get(customerId)) as (StoredRecord & CustomerLike) | undefined;
  const update = {
    id: customerId,
    shop_id: shopId,
    first_name: first,
    last_name: last,
    name: customerName(first, last),
    mobile: mobile || null,
    email: email || null,
    company_name: company,
    contacts: mergeContacts(existing?.contacts, contacts),
    updated_at: engine.context.nowIso(),
  };
  await writeCustomer(update, deps);
  return customerId;
}

/** After a new repair: the customer's repair count, spend and last visit, written locally as pending. */
export async function refreshCustomerTotals(shopId: string, customerId: string, deps: RepairsDeps = pageDeps()): Promise<void> {
  const { engine } = deps;
  const existing = await engine.db.customers.get(customerId);
  if (!existing) return;
  const repairs = await engine.db.repairs.where('customer_id').equals(customerId).toArray();
  const sales = await engine.db.transactions.where('shop_id').equals(shopId).filter((sale) => sale.customer_id === customerId).toArray();
  const totals = customerTotals(customerId, repairs as never, sales as never);
  const at = engine.context.nowIso();
  await writeCustomer({ id: customerId, shop_id: shopId, ...totals, last_visit: at, updated_at: at }, deps);
}

/** The other repairs of a customer (for "Choose from previous contacts…"). */
export async function customerRepairs(customerId: string, deps: RepairsDeps = pageDeps()) {
  return deps.engine.db.repairs.where('customer_id').equals(customerId).toArray();
}
