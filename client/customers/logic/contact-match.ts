/** Whether a phone number or e-mail address belongs to a customer, whatever way it was typed. */
import { contactsOf, type Customer } from './customer-record';

/** An e-mail address as compared: trimmed, lower case. */
export function emailKey(email: string | null | undefined): string {
  return (email ?? '').trim().toLowerCase();
}

/** The country code whose numbers the shop's staff also type in national form ("07700…" for "+44 7700…"). */
const HOME_COUNTRY_CODE = '44';

/**
 * A phone number as compared: its digits only, so spaces, dashes, dots and
 * brackets do not matter; an international UK number ("+44 7700 …", "0044
 * 7700 …", "+44 (0)7700 …") becomes its national form "07700 …".
 */
export function phoneKey(phone: string | null | undefined): string {
  const text = (phone ?? '').trim().replace(/\(0\)/g, '');
  let digits = text.replace(/\D/g, '');
  const international = text.startsWith('+') || digits.startsWith('00');
  if (!international) return digits;
  if (digits.startsWith('00')) digits = digits.slice(2);
  return digits.startsWith(HOME_COUNTRY_CODE) ? `0${digits.slice(HOME_COUNTRY_CODE.length)}` : digits;
}

export function samePhone(a: string | null | undefined, b: string | null | undefined): boolean {
  const key = phoneKey(a);
  return key !== '' && key === phoneKey(b);
}

export function sameEmail(a: string | null | undefined, b: string | null | undefined): boolean {
  const key = emailKey(a);
  return key !== '' && key === emailKey(b);
}

/** The first customer with this mobile or this e-mail address; an empty one matches nothing. */
export function matchCustomerByContact<C extends Pick<Customer, 'mobile' | 'email'>>(customers: readonly C[], mobile: string | null | undefined, email: string | null | undefined): C | null {
  return customers.find((customer) => samePhone(customer.mobile, mobile) || sameEmail(customer.email, email)) ?? null;
}

/** Whether the address is the customer's e-mail or one of their extra e-mail contacts. */
export function customerHasEmail(customer: Pick<Customer, 'email' | 'contacts'>, email: string | null | undefined): boolean {
  if (sameEmail(customer.email, email)) return true;
  return contactsOf(customer.contacts).some((contact) => contact.type === 'email' && sameEmail(contact.value, email));
}

/**
 * LIKE patterns that find a number on the backend however it was stored:
 * its digits with anything between them, in national form and — for a UK
 * number — in international form too. The exact match is then made with
 * `samePhone` on the rows that come back.
 */
export function phoneSearchPatterns(phone: string | null | undefined): string[] {
  const key = phoneKey(phone);
  if (!key) return [];
  const spread = (digits: string) => `%${digits.split('').join('%')}%`;
  const patterns = [spread(key)];
  if (key.startsWith('0') && key.length > 1) patterns.push(spread(`${HOME_COUNTRY_CODE}${key.slice(1)}`));
  return patterns;
}
