/** The shop's customer record, its names and contacts, and what an edit sends. */

export type ContactType = 'phone' | 'email';

/** An extra phone number or e-mail address of a customer ("Work", "Partner", …). */
export interface CustomerContact {
  label: string;
  value: string;
  type: ContactType;
}

/** A `customers` record as the device keeps it. */
export interface Customer {
  id: string;
  shop_id: string;
  created_at?: string | null;
  updated_at?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  name?: string | null;
  mobile?: string | null;
  email?: string | null;
  company_name?: string | null;
  contacts?: unknown;
  address?: string | null;
  city?: string | null;
  postcode?: string | null;
  notes?: string | null;
  repair_count?: number | null;
  total_spend?: number | string | null;
  last_visit?: string | null;
}

/** The name a customer is shown under: first and last name, "Customer" when both are empty. */
export function customerFullName(first: string | null | undefined, last: string | null | undefined): string {
  const joined = [first ?? '', last ?? ''].map((part) => part.trim()).filter(Boolean).join(' ');
  return joined || 'Customer';
}

/** The display name of a record: its stored name, else its first and last name. */
export function customerName(customer: Pick<Customer, 'name' | 'first_name' | 'last_name'>): string {
  const stored = customer.name?.trim();
  return stored || customerFullName(customer.first_name, customer.last_name);
}

/** A record's extra contacts, whatever shape the backend sent (JSON text, list, nothing). */
export function contactsOf(value: unknown): CustomerContact[] {
  let list: unknown = value;
  if (typeof list === 'string') {
    try {
      list = JSON.parse(list);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === 'object')
    .map((entry) => ({
      label: typeof entry.label === 'string' ? entry.label : '',
      value: typeof entry.value === 'string' ? entry.value : '',
      type: entry.type === 'email' ? 'email' : 'phone',
    }));
}

/** Only contacts with both a label and a value are kept. */
export function keptContacts(contacts: readonly CustomerContact[]): CustomerContact[] {
  return contacts
    .map((contact) => ({ label: contact.label.trim(), value: contact.value.trim(), type: contact.type }))
    .filter((contact) => contact.label && contact.value);
}

/** What the customer form holds. */
export interface CustomerForm {
  first_name: string;
  last_name: string;
  mobile: string;
  email: string;
  company_name: string;
  contacts: CustomerContact[];
  address: string;
  city: string;
  postcode: string;
}

export function emptyCustomerForm(): CustomerForm {
  return { first_name: '', last_name: '', mobile: '', email: '', company_name: '', contacts: [], address: '', city: '', postcode: '' };
}

/** The form filled from a record. */
export function formFromCustomer(customer: Customer): CustomerForm {
  return {
    first_name: customer.first_name ?? '',
    last_name: customer.last_name ?? '',
    mobile: customer.mobile ?? '',
    email: customer.email ?? '',
    company_name: customer.company_name ?? '',
    contacts: contactsOf(customer.contacts),
    address: customer.address ?? '',
    city: customer.city ?? '',
    postcode: customer.postcode ?? '',
  };
}

const blankToNull = (text: string): string | null => (text.trim() ? text.trim() : null);

/**
 * The fields an edit sends: the form's fields (blank ones as null), the
 * joined name when there is one, the kept contacts and the time. Totals,
 * ids and the creation time are never part of an edit.
 */
export function customerEditPayload(form: CustomerForm, now: Date): Record<string, unknown> {
  const payload: Record<string, unknown> = {
    first_name: form.first_name.trim(),
    last_name: form.last_name.trim(),
    mobile: blankToNull(form.mobile),
    email: blankToNull(form.email),
    company_name: blankToNull(form.company_name),
    contacts: keptContacts(form.contacts),
    address: blankToNull(form.address),
    city: blankToNull(form.city),
    postcode: blankToNull(form.postcode),
    updated_at: now.toISOString(),
  };
  const joined = [form.first_name.trim(), form.last_name.trim()].filter(Boolean).join(' ');
  if (joined) payload.name = joined;
  return payload;
}

/** Why a form may not be saved, or null. A customer needs some name to be found again. */
export function customerFormError(form: CustomerForm): string | null {
  if (!form.first_name.trim() && !form.last_name.trim()) return 'Enter a first or last name.';
  const email = form.email.trim();
  if (email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return 'Enter a valid email address.';
  for (const contact of keptContacts(form.contacts)) {
    if (contact.type === 'email' && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(contact.value)) return `Enter a valid email address for ${contact.label}.`;
  }
  return null;
}

/** A new customer record from the form, with zero totals, made on the device. */
export function newCustomerRecord(id: string, shopId: string, form: CustomerForm, now: Date): Customer & Record<string, unknown> {
  const edit = customerEditPayload(form, now);
  return {
    ...edit,
    id,
    shop_id: shopId,
    name: customerFullName(form.first_name, form.last_name),
    notes: '',
    repair_count: 0,
    total_spend: 0,
    last_visit: null,
    created_at: now.toISOString(),
  };
}
