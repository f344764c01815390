/**
 * Finding customers by typed words, and the list's order. With tens of
 * thousands of customers on a device the search runs on every keystroke,
 * so each record's searchable text is made once, in list order, and a
 * search is one pass of substring tests over those texts.
 */
import { phoneKey } from './contact-match';
import { customerName, type Customer } from './customer-record';

/** The typed search as lower-case words. */
export function searchWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

/**
 * The text a customer is found by: full, first and last name, mobile (also
 * as bare digits), e-mail and the contacts as JSON, in lower case.
 */
export function customerSearchText(customer: Customer): string {
  let text = searchTexts.get(customer);
  if (text === undefined) {
    text = makeSearchText(customer);
    searchTexts.set(customer, text);
  }
  return text;
}

// A record read from the local store is never changed in place (a change is a
// new object), so its text is made once however often the list is re-sorted.
const searchTexts = new WeakMap<Customer, string>();

function makeSearchText(customer: Customer): string {
  const contacts = customer.contacts ? JSON.stringify(customer.contacts) : '';
  return [customer.name, customer.first_name, customer.last_name, customer.mobile, phoneKey(customer.mobile), customer.email, contacts]
    .filter((part) => part !== null && part !== undefined && part !== '')
    .join('\n')
    .toLowerCase();
}

/** Whether every word occurs in the customer's searchable text. */
export function customerMatches(customer: Customer, words: readonly string[]): boolean {
  const text = customerSearchText(customer);
  return words.every((word) => text.includes(word));
}

export type CustomerSortColumn = 'name' | 'repair_count' | 'total_spend' | 'last_visit';
export interface CustomerSort {
  column: CustomerSortColumn;
  direction: 'asc' | 'desc';
}

/** The list's starting order: last visit, newest first. */
export const DEFAULT_CUSTOMER_SORT: CustomerSort = { column: 'last_visit', direction: 'desc' };

/** A stored sort choice, or the default when it is missing or not one the list knows. */
export function parseCustomerSort(text: string | null | undefined): CustomerSort {
  try {
    const value = JSON.parse(text ?? '') as Partial<CustomerSort>;
    const columns: CustomerSortColumn[] = ['name', 'repair_count', 'total_spend', 'last_visit'];
    if (value && columns.includes(value.column as CustomerSortColumn) && (value.direction === 'asc' || value.direction === 'desc')) {
      return { column: value.column as CustomerSortColumn, direction: value.direction };
    }
  } catch {
    // Not stored or not readable: the default order.
  }
  return DEFAULT_CUSTOMER_SORT;
}

/** What the list is sorted by: a shop customer or a line of the merged CRM list. */
export type SortableCustomer = Pick<Customer, 'name' | 'first_name' | 'last_name' | 'repair_count' | 'total_spend' | 'last_visit'>;

function sortValue(customer: SortableCustomer, column: CustomerSortColumn): number | string {
  switch (column) {
    case 'name':
      return customerName(customer).toLowerCase();
    case 'repair_count':
      return Number(customer.repair_count) || 0;
    case 'total_spend':
      return Number(customer.total_spend) || 0;
    case 'last_visit': {
      const time = customer.last_visit ? new Date(customer.last_visit).getTime() : NaN;
      return Number.isNaN(time) ? -Infinity : time;
    }
  }
}

/** Customers in the chosen order; ties (and customers never seen) keep a stable order by name. */
export function sortCustomers<C extends SortableCustomer>(customers: readonly C[], sort: CustomerSort): C[] {
  const sign = sort.direction === 'asc' ? 1 : -1;
  const keyed = customers.map((customer) => ({ customer, key: sortValue(customer, sort.column), name: customerName(customer).toLowerCase() }));
  keyed.sort((a, b) => {
    if (a.key !== b.key) return (a.key < b.key ? -1 : 1) * sign;
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  });
  return keyed.map((entry) => entry.customer);
}

/** Customers ready to be searched on every keystroke: in list order, each with its text. */
export interface CustomerIndex<C extends Customer = Customer> {
  customers: readonly C[];
  texts: readonly string[];
}

export function buildCustomerIndex<C extends Customer>(customers: readonly C[], sort: CustomerSort = DEFAULT_CUSTOMER_SORT): CustomerIndex<C> {
  const ordered = sortCustomers(customers, sort);
  return { customers: ordered, texts: ordered.map(customerSearchText) };
}

/** The customers holding every typed word, in list order; all of them for an empty search. */
export function searchCustomerIndex<C extends Customer>(index: CustomerIndex<C>, query: string): C[] {
  const words = searchWords(query);
  if (!words.length) return [...index.customers];
  const found: C[] = [];
  const { customers, texts } = index;
  for (let i = 0; i < texts.length; i++) {
    const text = texts[i]!;
    let all = true;
    for (const word of words) {
      if (!text.includes(word)) {
        all = false;
        break;
      }
    }
    if (all) found.push(customers[i]!);
  }
  return found;
}
