import { expect, test } from 'vitest';
import { customerEditPayload, customerFormError, customerFullName, emptyCustomerForm, newCustomerRecord, type CustomerForm } from './customer-record';

test.each([
  ['Jo', 'Lee', 'Jo Lee'],
  [' Jo ', '', 'Jo'],
  ['', '', 'Customer'],
  [null, '  ', 'Customer'],
])('name of %j %j is %j', (first, last, name) => {
  expect(customerFullName(first, last)).toBe(name);
});

const form = (fields: Partial<CustomerForm>): CustomerForm => ({ ...emptyCustomerForm(), ...fields });

test('an edit sends the form (blanks as null), the joined name and only complete contacts — never totals or ids', () => {
  const payload = customerEditPayload(
    form({
      first_name: ' Jo ',
      last_name: 'Lee',
      mobile: ' ',
      email: 'Jo@Example.com',
      contacts: [
        { type: 'email', label: 'Work', value: ' jo@work.example ' },
        { type: 'phone', label: '', value: '0770' },
      ],
    }),
    new Date('2026-12-15T10:00:00Z'),
  );
  expect(payload).toEqual({
    first_name: 'Jo',
    last_name: 'Lee',
    name: 'Jo Lee',
    mobile: null,
    email: 'Jo@Example.com',
    company_name: null,
    contacts: [{ type: 'email', label: 'Work', value: 'jo@work.example' }],
    address: null,
    city: null,
    postcode: null,
    updated_at: '2026-12-15T10:00:00.000Z',
  });
  expect(customerEditPayload(form({}), new Date()).name).toBeUndefined();
});

test.each<[Partial<CustomerForm>, string | null]>([
  [{ first_name: 'Jo' }, null],
  [{ last_name: 'Lee' }, null],
  [{}, 'Enter a first or last name.'],
  [{ first_name: 'Jo', email: 'not-an-address' }, 'Enter a valid email address.'],
  [{ first_name: 'Jo', contacts: [{ type: 'email', label: 'Work', value: 'nope' }] }, 'Enter a valid email address for Work.'],
])('form %j → %j', (fields, error) => {
  expect(customerFormError(form(fields))).toBe(error);
});

test('a new customer starts with zero totals and no visit', () => {
  expect(newCustomerRecord('id-1', 'shop-1', form({ first_name: 'Jo' }), new Date('2026-12-15T10:00:00Z'))).toMatchObject({
    id: 'id-1',
    shop_id: 'shop-1',
    name: 'Jo',
    notes: '',
    repair_count: 0,
    total_spend: 0,
    last_visit: null,
    created_at: '2026-12-15T10:00:00.000Z',
  });
});
