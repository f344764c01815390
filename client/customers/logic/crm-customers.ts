/**
 * Customers of a linked CRM workspace beside the shop's own: how the two
 * lists merge, how the source filter works, and how a CRM customer is offered
 * in the customer picker.
 */
import { customerName, type Customer } from './customer-record';

/** A customer of the CRM as its link route answers it. */
export interface CrmCustomer {
  id: string;
  contact_name?: string | null;
  business_name?: string | null;
  mobile?: string | null;
  landline?: string | null;
  email?: string | null;
  address?: string | null;
  address_postcode?: string | null;
  created_at?: string | null;
}

export interface CrmLink {
  crm_customer_id: string;
  pos_customer_id: string;
}

export type CustomerSource = 'POS' | 'CRM' | 'both';
export type SourceFilter = 'All' | 'POS' | 'CRM';

/** One line of the customer list: a shop customer (maybe linked) or a CRM-only customer. */
export interface CustomerListRow {
  key: string;
  source: CustomerSource;
  name: string;
  phone: string | null;
  email: string | null;
  company: string | null;
  repair_count: number;
  total_spend: number;
  last_visit: string | null;
  customer: Customer | null;
  crm: CrmCustomer | null;
}

export function crmDisplayName(crm: CrmCustomer): string {
  return crm.contact_name?.trim() || crm.business_name?.trim() || 'Unknown';
}

export function crmPhone(crm: CrmCustomer): string | null {
  return crm.mobile?.trim() || crm.landline?.trim() || null;
}

/** A shop customer as a list line; "both" when a CRM customer is linked to it. */
export function shopCustomerRow(customer: Customer, linkedIds: ReadonlySet<string>): CustomerListRow {
  return {
    key: customer.id,
    source: linkedIds.has(customer.id) ? 'both' : 'POS',
    name: customerName(customer),
    phone: customer.mobile ?? null,
    email: customer.email ?? null,
    company: customer.company_name ?? null,
    repair_count: Number(customer.repair_count) || 0,
    total_spend: Number(customer.total_spend) || 0,
    last_visit: customer.last_visit ?? null,
    customer,
    crm: null,
  };
}

/** CRM customers no shop customer is linked to, as list lines ("crm:<id>", no repairs or spend). */
export function crmOnlyRows(crmCustomers: readonly CrmCustomer[], links: readonly CrmLink[]): CustomerListRow[] {
  const linked = new Set(links.map((link) => link.crm_customer_id));
  return crmCustomers
    .filter((crm) => !linked.has(crm.id))
    .map((crm) => ({
      key: `crm:${crm.id}`,
      source: 'CRM' as const,
      name: crmDisplayName(crm),
      phone: crmPhone(crm),
      email: crm.email ?? null,
      company: crm.business_name ?? null,
      repair_count: 0,
      total_spend: 0,
      last_visit: crm.created_at ?? null,
      customer: null,
      crm,
    }));
}

/** "POS" shows shop customers (linked or not), "CRM" the CRM ones (linked or not). */
export function passesSourceFilter(row: CustomerListRow, filter: SourceFilter): boolean {
  if (filter === 'All') return true;
  return row.source === 'both' || row.source === filter;
}

/** Whether a line's shown name, phone, e-mail or company holds every word. */
export function rowMatchesWords(row: CustomerListRow, words: readonly string[]): boolean {
  const text = [row.name, row.phone, row.email, row.company].filter(Boolean).join('\n').toLowerCase();
  return words.every((word) => text.includes(word));
}

/** What a CRM customer fills into the repair intake: names split from the contact name. */
export function crmPickerCustomer(crm: CrmCustomer): { first_name: string; last_name: string; name: string; mobile: string | null; email: string | null; company_name: string | null } {
  const contact = crm.contact_name?.trim() ?? '';
  const business = crm.business_name?.trim() ?? '';
  const words = (contact || business || 'Customer').split(/\s+/);
  return {
    first_name: words[0] ?? 'Customer',
    last_name: words.slice(1).join(' '),
    name: [business, contact].filter(Boolean).join(' · ') || 'Customer',
    mobile: crmPhone(crm),
    email: crm.email ?? null,
    company_name: business || null,
  };
}
