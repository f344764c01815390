import { describe, expect, test } from 'vitest';
import { DEFAULT_SORT, filterItems, indexItems, NO_FILTERS, searchText, sortIndex, toggleSort, type ListFilters } from './inventory-list';
import type { InventoryItem } from './stock-records';

const item = (id: string, fields: Partial<InventoryItem>) =>
  ({ id, item_name: id, barcode: null, description: null, supplier_name: null, category: 'Part', stock_level: 10, low_stock_threshold: 5, cost_price: 1, retail_price: 2, custom_metadata: {}, ...fields }) as InventoryItem;

const items = [
  item('a', { item_name: 'iPhone 13 Screen (OLED)', barcode: '5012345', supplier_name: 'Parts Direct', category: 'Screen', stock_level: 2 }),
  item('b', { item_name: 'Crème case', description: 'For Galaxy S23', category: 'accessory', stock_level: 0, custom_metadata: { reorder: { on_order: true } as never } }),
  item('c', { item_name: 'Gift wrap', custom_metadata: { stock_tracking: 'untracked' }, stock_level: 0 }),
  item('d', { item_name: 'Battery', stock_level: 3, custom_metadata: { reorder_dismissed: true } }),
  item('e', { item_name: 'USB-C cable', stock_level: 40 }),
  // Letters beyond ASCII share mask bits with others: the quick skip must never hide them.
  item('f', { item_name: 'Smørrebrød Ελληνικά 日本 tray', stock_level: 20 }),
];
const index = indexItems(items);
const run = (filters: Partial<ListFilters>, suppliers = new Map<string, Set<string>>()) => filterItems(index, { ...NO_FILTERS, ...filters }, suppliers).map((i) => i.id);

test('search texts lose case, accents and punctuation', () => {
  expect(searchText('  Crème-Brûlée (XL)!! ')).toBe('creme brulee xl');
});

describe('filters', () => {
  test.each([
    { filters: { search: 'SCREEN oled' }, ids: ['a'] },
    { filters: { search: 'iphone13' }, ids: ['a'] },
    { filters: { search: 'creme galaxy' }, ids: ['b'] },
    { filters: { search: 'usbc' }, ids: ['e'] },
    { filters: { search: '501234' }, ids: ['a'] },
    { filters: { search: 'screen battery' }, ids: [] },
    { filters: { search: 'smørre ελλη' }, ids: ['f'] },
    { filters: { search: '日本' }, ids: ['f'] },
    { filters: { search: 'zz' }, ids: [] },
    { filters: { category: 'Accessories' }, ids: ['b'] },
    { filters: { stock: 'low' as const }, ids: ['a', 'd'] },
    { filters: { stock: 'out' as const }, ids: ['b'] },
    { filters: { stock: 'reorder' as const }, ids: ['a'] },
    { filters: { stock: 'on_order' as const }, ids: ['b'] },
    { filters: { supplier: 'parts direct' }, ids: ['a'] },
  ])('$filters', ({ filters, ids }) => {
    expect(run(filters)).toEqual(ids);
  });

  test('a supplier also matches through a batch that still holds stock', () => {
    expect(run({ supplier: 'Cable Co' }, new Map([['e', new Set(['Cable Co'])]]))).toEqual(['e']);
  });
});

test('sorting by a column, turning round on the second click; status puts low items first', () => {
  const byName = sortIndex(index, DEFAULT_SORT).map((e) => e.item.id);
  expect(byName).toEqual(['d', 'b', 'c', 'a', 'f', 'e']);
  const order = toggleSort(toggleSort(DEFAULT_SORT, 'stock'), 'stock');
  expect(order).toEqual({ key: 'stock', ascending: false });
  expect(sortIndex(index, order).map((e) => e.item.id)).toEqual(['e', 'f', 'd', 'a', 'b', 'c']);
  expect(sortIndex(index, { key: 'status', ascending: true }).map((e) => e.item.id).slice(0, 3)).toEqual(['b', 'a', 'd']);
});
