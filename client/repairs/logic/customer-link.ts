/**
 * How an intake finds, creates or updates the customer of a repair, which
 * extra contacts go with the customer, and the customer's totals after a save.
 */
import { fromPennies, toPennies } from '../../core/logic/money';
import type { ContactRow, IntakeFormData } from './intake-form';
import { numberOf, textOf } from './repair-record';

/** A customer as the intake reads it (the customers feature owns the record). */
export interface CustomerLike {
  id: string;
  first_name?: string | null;
  last_name?: string | null;
  name?: string | null;
  mobile?: string | null;
  email?: string | null;
  company_name?: string | null;
  contacts?: unknown;
}

const low = (text: unknown) => textOf(text).trim().toLowerCase();

/**
 * A local customer with the same first and last names (both given) and the
 * same mobile or e-mail as the form; null when none.
 */
export function findMatchingCustomer<T extends CustomerLike>(customers: readonly T[], form: Pick<IntakeFormData, 'customer_first_name' | 'customer_last_name' | 'mobile' | 'email'>): T | null {
  const first = low(form.customer_first_name);
  const last = low(form.customer_last_name);
  if (!first || !last) return null;
  const mobile = form.mobile.trim();
  const email = low(form.email);
  return (
    customers.find(
      (c) => low(c.first_name) === first && low(c.last_name) === last && ((mobile && textOf(c.mobile).trim() === mobile) || (email && low(c.email) === email)),
    ) ?? null
  );
}

const samePhone = (a: string, b: string) => a.replace(/\s+/g, '') === b.replace(/\s+/g, '');

function sameContact(a: ContactRow, b: ContactRow): boolean {
  if (a.type !== b.type) return false;
  return a.type === 'phone' ? samePhone(a.value, b.value) : a.value.trim().toLowerCase() === b.value.trim().toLowerCase();
}

/** The extra contacts kept with the customer: rows with label and value, not repeating the main mobile or e-mail. */
export function customerContactsOf(rows: readonly ContactRow[], mobile: string, email: string): ContactRow[] {
  return rows
    .filter((row) => row.label.trim() && row.value.trim())
    .map((row) => ({ type: row.type, label: row.label.trim(), value: row.type === 'email' ? row.value.trim().toLowerCase() : row.value.trim() }))
    .filter((row) => !(row.type === 'phone' && mobile.trim() && samePhone(row.value, mobile)) && !(row.type === 'email' && email.trim() && row.value === email.trim().toLowerCase()));
}

function contactsOf(value: unknown): ContactRow[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((row): row is Record<string, unknown> => !!row && typeof row === 'object')
    .map((row) => ({ type: row.type === 'email' ? 'email' : 'phone', label: textOf(row.label), value: textOf(row.value) }));
}

/** The customer's contacts with new ones merged in (same label, value and type only once). */
export function mergeContacts(existing: unknown, added: readonly ContactRow[]): ContactRow[] {
  const merged = contactsOf(existing);
  for (const row of added) {
    if (!merged.some((m) => m.type === row.type && m.label === row.label && m.value === row.value)) merged.push(row);
  }
  return merged;
}

/** The names as the customer record joins them. */
export function customerName(first: string, last: string): string {
  return [first.trim(), last.trim()].filter(Boolean).join(' ') || 'Customer';
}

/** A contact offered under "Choose from previous contacts…". */
export interface ContactChoice extends ContactRow {
  source: 'customer' | 'repair';
}

/**
 * The contacts staff may pick: the customer's saved ones and the mobiles and
 * e-mails of the customer's other repairs, without the form's main ones and
 * without repeats.
 */
export function previousContactChoices(
  customer: CustomerLike | null,
  otherRepairs: ReadonlyArray<{ mobile?: string | null; email?: string | null }>,
  mainMobile: string,
  mainEmail: string,
): ContactChoice[] {
  const choices: ContactChoice[] = [];
  const add = (choice: ContactChoice) => {
    if (!choice.value.trim()) return;
    if (choice.type === 'phone' && mainMobile.trim() && samePhone(choice.value, mainMobile)) return;
    if (choice.type === 'email' && mainEmail.trim() && choice.value.trim().toLowerCase() === mainEmail.trim().toLowerCase()) return;
    if (choices.some((c) => sameContact(c, choice))) return;
    choices.push(choice);
  };
  for (const row of contactsOf(customer?.contacts)) add({ ...row, source: 'customer' });
  for (const repair of otherRepairs) {
    if (repair.mobile) add({ type: 'phone', label: 'Mobile (from repair)', value: repair.mobile, source: 'repair' });
    if (repair.email) add({ type: 'email', label: 'Email (from repair)', value: repair.email.toLowerCase(), source: 'repair' });
  }
  return choices;
}

/** A customer's repair count and spend over its repairs and its sales, exchanges and repair payments. */
export function customerTotals(
  customerId: string,
  repairs: ReadonlyArray<{ customer_id?: string | null; final_price?: number | null; quoted_price?: number | null }>,
  sales: ReadonlyArray<{ customer_id?: string | null; type?: string | null; total_amount?: number | null }>,
): { repair_count: number; total_spend: number } {
  const mine = repairs.filter((repair) => repair.customer_id === customerId);
  let pennies = 0;
  for (const repair of mine) pennies += toPennies(numberOf(repair.final_price) || numberOf(repair.quoted_price));
  for (const sale of sales) {
    if (sale.customer_id !== customerId || !['sale', 'exchange', 'repair_payment'].includes(String(sale.type))) continue;
    const total = numberOf(sale.total_amount);
    if (total > 0) pennies += toPennies(total);
  }
  return { repair_count: mine.length, total_spend: fromPennies(pennies) };
}
