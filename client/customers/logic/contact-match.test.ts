import { describe, expect, test } from 'vitest';
import { customerHasEmail, matchCustomerByContact, phoneKey, phoneSearchPatterns } from './contact-match';

test.each([
  ['07700 123456', '07700123456'],
  [' 07700-123-456 ', '07700123456'],
  ['(07700) 123.456', '07700123456'],
  ['+44 7700 123456', '07700123456'],
  ['0044 7700 123456', '07700123456'],
  ['+44 (0)7700 123456', '07700123456'],
  ['+33 6 12 34 56 78', '33612345678'],
  ['', ''],
  [null, ''],
])('phone %j compares as %j', (phone, key) => {
  expect(phoneKey(phone)).toBe(key);
});

describe('finding a customer by contact', () => {
  const people = [
    { id: 'a', mobile: null, email: 'Ann.Lee@Example.com' },
    { id: 'b', mobile: '07700 123456', email: null },
    { id: 'c', mobile: '', email: '' },
  ];

  test.each<[string | null, string | null, string | null]>([
    [null, 'ann.lee@example.com', 'a'],
    [null, '  ANN.LEE@EXAMPLE.COM ', 'a'],
    ['+44 7700 123456', null, 'b'],
    ['07700123456', 'nobody@example.com', 'b'],
    ['07700 123457', null, null],
    ['', '', null],
    [null, null, null],
  ])('mobile %j / e-mail %j → %j', (mobile, email, id) => {
    expect(matchCustomerByContact(people, mobile, email)?.id ?? null).toBe(id);
  });
});

test('an e-mail held only as an extra contact belongs to the customer; a phone contact of the same text does not', () => {
  const customer = { email: null, contacts: [{ label: 'Work', value: 'Jo@Work.example', type: 'email' }, { label: 'Odd', value: 'x@y.example', type: 'phone' }] };
  expect(customerHasEmail(customer, 'jo@work.example')).toBe(true);
  expect(customerHasEmail(customer, 'x@y.example')).toBe(false);
  expect(customerHasEmail({ email: null, contacts: '[{"label":"Home","value":"h@h.example","type":"email"}]' }, 'H@H.example')).toBe(true);
});

test('backend patterns find a UK number stored in national or international form', () => {
  expect(phoneSearchPatterns('07700 123')).toEqual(['%0%7%7%0%0%1%2%3%', '%4%4%7%7%0%0%1%2%3%']);
  expect(phoneSearchPatterns('+1 555')).toEqual(['%1%5%5%5%']);
  expect(phoneSearchPatterns('  ')).toEqual([]);
});
