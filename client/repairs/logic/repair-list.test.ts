import { describe, expect, test } from 'vitest';
import { filterRepairs, indexRepairs, listPrice, matchesSearch, nextSort, NO_FILTERS, sortRepairs, type ListFilters } from './repair-list';
import type { Repair } from './repair-record';

const repair = (id: string, fields: Partial<Repair>): Repair =>
  ({ id, shop_id: 's', created_at: '2026-12-10T10:00:00.000Z', updated_at: '2026-12-10T10:00:00.000Z', customer_first_name: '', customer_last_name: '', device_make: '', device_model: '', status: 'intake', ...fields }) as Repair;

const repairs = [
  repair('a', { ticket_number: 'TKT-250314-9f2c', customer_first_name: 'Ada', customer_last_name: 'Lovelace', mobile: '07700 900123', device_make: 'Apple', device_model: 'iPhone 13', colour: 'Black', status: 'parts_ordered', quoted_price: 80, created_at: '2026-12-01T09:00:00.000Z' }),
  repair('b', { ticket_number: 'TKT-261215-1a2b', customer_first_name: 'Alan', customer_last_name: 'Turing', imei: '356938035643809', device_make: 'Samsung', device_model: 'Galaxy S21', colour: 'White', status: 'ready', final_price: 120, amount_paid: 100, created_at: '2026-12-15T09:00:00.000Z' }),
  repair('c', { ticket_number: '12345678', customer_first_name: 'Grace', customer_last_name: 'Hopper', device_make: 'Google', device_model: 'Pixel 8', status: 'awaiting_parts', quoted_price: 60, created_at: '2026-12-15T23:30:00.000Z' }),
];
const ids = (list: Repair[]) => list.map((r) => r.id);
const filters = (f: Partial<ListFilters>): ListFilters => ({ ...NO_FILTERS, ...f });

describe('the search box', () => {
  test.each([
    ['four hex digits of a ticket', '9f2c', ['a']],
    ['a full ticket number', 'TKT-261215-1a2b', ['b']],
    ['a part of a mobile', '900123', ['a']],
    ['a part of an IMEI', '3569380', ['b']],
    ['exactly 8 digits only as an equal ticket', '12345678', ['c']],
    ['8 digits of a mobile do not match by containment', '77009001', []],
    ['a make', 'samsung', ['b']],
    ['two words, each in some field', 'ada iphone', ['a']],
    ['a word beginning a name among several words', 'gr hop', ['c']],
    ['all words must match', 'ada samsung', []],
  ])('%s: %s', (_why, search, expected) => {
    expect(ids(repairs.filter((r) => matchesSearch(r, search)))).toEqual(expected);
  });
});

describe('the filters', () => {
  test.each([
    ['awaiting_parts also takes the older parts_ordered', filters({ status: 'awaiting_parts' }), ['a', 'c']],
    ['a column filter', filters({ columns: { make: ['Apple', 'Google'] } }), ['a', 'c']],
    ['filters combine', filters({ status: 'all', columns: { colour: ['White'] }, search: 'turing' }), ['b']],
  ])('%s', (_why, f, expected) => {
    expect(ids(filterRepairs(repairs, f))).toEqual(expected);
    // The page filters an index made once per list: the same rows, in the same order.
    expect(ids(filterRepairs(indexRepairs(repairs), f))).toEqual(expected);
  });
});

test('the booked-in range runs from 00:00 of the first day to 23:59:59.999 of the last, local time', () => {
  const at = (d: number, h: number, m: number, s = 0, ms = 0) => new Date(2026, 11, d, h, m, s, ms).toISOString();
  const days = [
    repair('before', { created_at: at(14, 23, 59, 59, 999) }),
    repair('first', { created_at: at(15, 0, 0) }),
    repair('last', { created_at: at(16, 23, 59, 59, 999) }),
    repair('after', { created_at: at(17, 0, 0) }),
  ];
  expect(ids(filterRepairs(days, filters({ from: '2026-12-15', to: '2026-12-16' })))).toEqual(['first', 'last']);
});

describe('sorting', () => {
  test.each([
    [{ key: 'price' as const, ascending: true }, ['c', 'a', 'b']],
    [{ key: 'payment' as const, ascending: false }, ['a', 'c', 'b']],
    [{ key: 'customer' as const, ascending: true }, ['a', 'b', 'c']],
    [{ key: 'booked' as const, ascending: false }, ['c', 'b', 'a']],
    [{ key: 'status' as const, ascending: true }, ['a', 'c', 'b']],
  ])('by %o', (order, expected) => {
    expect(ids(sortRepairs(repairs, order))).toEqual(expected);
  });

  test('booked-in times sort as moments, whatever offset the server or the device wrote; none sorts first', () => {
    const mixed = [
      repair('device', { created_at: '2026-12-15T09:00:00.000Z' }),
      repair('server', { created_at: '2026-12-15T10:30:00+02:00' }),
      repair('none', { created_at: '' }),
    ];
    expect(ids(sortRepairs(mixed, { key: 'booked', ascending: true }))).toEqual(['none', 'server', 'device']);
  });

  test('a click sorts ascending, a second click reverses', () => {
    const first = nextSort(null, 'make');
    expect(first).toEqual({ key: 'make', ascending: true });
    expect(nextSort(first, 'make')).toEqual({ key: 'make', ascending: false });
    expect(nextSort(first, 'model')).toEqual({ key: 'model', ascending: true });
  });
});

test('a row shows the quote for closed and unrepairable jobs, else the final price, the quote or the items', () => {
  const line = { inventory_id: 'i', name: 'x', category: 'Repair', qty: 2, price: 25, list_price: null, added_at: '', added_by_staff_id: null, added_by_staff_name: null, item_kind: 'repair' as const };
  expect(listPrice(repair('x', { status: 'unrepairable', quoted_price: 40, final_price: 0 }))).toBe(40);
  expect(listPrice(repair('x', { quoted_price: 40, final_price: 0, custom_metadata: { balance_closed: true } }))).toBe(40);
  expect(listPrice(repair('x', { quoted_price: 40, final_price: 45 }))).toBe(45);
  expect(listPrice(repair('x', { repair_items: [line] }))).toBe(50);
});
