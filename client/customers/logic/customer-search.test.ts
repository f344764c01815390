import { expect, test } from 'vitest';
import type { Customer } from './customer-record';
import { buildCustomerIndex, parseCustomerSort, searchCustomerIndex, sortCustomers, DEFAULT_CUSTOMER_SORT } from './customer-search';

const c = (id: string, fields: Partial<Customer>): Customer => ({ id, shop_id: 's', ...fields });
const people = [
  c('john', { name: 'John Smith', first_name: 'John', last_name: 'Smith', mobile: '07700 123456', last_visit: '2026-12-01T10:00:00Z', total_spend: 120, repair_count: 2 }),
  c('joan', { name: 'Joan Jones', first_name: 'Joan', last_name: 'Jones', email: 'joan@example.com', last_visit: '2026-12-10T10:00:00Z', total_spend: 15, repair_count: 0 }),
  c('ade', { name: 'Ade Okafor', first_name: 'Ade', last_name: 'Okafor', contacts: [{ label: 'Work', value: '020 7946 0000', type: 'phone' }], total_spend: '300', repair_count: 5 }),
];
const index = buildCustomerIndex(people);

test.each([
  ['jo 0770', ['john']],
  ['JO', ['joan', 'john']],
  ['07700123456', ['john']],
  ['joan@example', ['joan']],
  ['7946', ['ade']],
  ['smith jones', []],
  ['', ['joan', 'john', 'ade']],
])('"%s" finds %j (newest visit first)', (query, ids) => {
  expect(searchCustomerIndex(index, query).map((x) => x.id)).toEqual(ids);
});

test.each([
  [{ column: 'name', direction: 'asc' } as const, ['ade', 'joan', 'john']],
  [{ column: 'total_spend', direction: 'desc' } as const, ['ade', 'john', 'joan']],
  [{ column: 'repair_count', direction: 'asc' } as const, ['joan', 'john', 'ade']],
  [{ column: 'last_visit', direction: 'asc' } as const, ['ade', 'john', 'joan']],
])('sorted by %j', (sort, ids) => {
  expect(sortCustomers(people, sort).map((x) => x.id)).toEqual(ids);
});

test('a stored sort choice is used only when it is one the list knows', () => {
  expect(parseCustomerSort('{"column":"name","direction":"asc"}')).toEqual({ column: 'name', direction: 'asc' });
  expect(parseCustomerSort('{"column":"postcode","direction":"asc"}')).toEqual(DEFAULT_CUSTOMER_SORT);
  expect(parseCustomerSort('not json')).toEqual(DEFAULT_CUSTOMER_SORT);
  expect(parseCustomerSort(null)).toEqual(DEFAULT_CUSTOMER_SORT);
});
