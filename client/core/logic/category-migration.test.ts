import { describe, expect, test } from 'vitest';
import { migrateLines, migrateSettingsRow, migrateStockItem, migrateTillButtons } from './category-migration';

describe('stock items', () => {
  test.each([
    [{ category: 'accessory' }, { category: 'Accessories' }],
    [{ category: 'Screen', custom_metadata: { display_category: 'ACCESSORIES', vat: true } }, { category: 'Screen', custom_metadata: { display_category: 'Accessories', vat: true } }],
    [{ category: 'Accessories', custom_metadata: { display_category: 'Phone cases' } }, null],
    [{ category: null }, null],
  ])('%j → %j', (item, expected) => expect(migrateStockItem(item)).toEqual(expected));
});

test('the settings row: categories, extras, and the nested rule fields', () => {
  const row = {
    shop_id: 's1',
    inventory_categories: ['accessory', 'Phones', 'Accessories'],
    repair_extras: [{ key: 'acc', label: 'accessory', commissionable: true }, { key: 'w', label: 'Warranty' }],
    commission_bundle_rules: [{ id: 'r1', target_name: 'Accessory', categories: ['accessories', 'Screen'], nested: { category: 'ACCESSORY' } }],
    staff_leaderboard_columns: { columns: [{ id: 'accessories', label: 'Accessories' }] },
  };
  expect(migrateSettingsRow(row)).toEqual({
    shop_id: 's1',
    inventory_categories: ['Accessories', 'Phones'],
    repair_extras: [{ key: 'acc', label: 'Accessories', commissionable: true }, { key: 'w', label: 'Warranty' }],
    commission_bundle_rules: [{ id: 'r1', target_name: 'Accessories', categories: ['Accessories', 'Screen'], nested: { category: 'Accessories' } }],
    staff_leaderboard_columns: { columns: [{ id: 'Accessories', label: 'Accessories' }] },
  });
  expect(migrateSettingsRow({ inventory_categories: [] })).toEqual({ inventory_categories: ['Accessories'] });
  expect(migrateSettingsRow({ inventory_categories: ['Accessories', 'Part'], repair_extras: [] })).toBeNull();
});

test('till buttons are renamed unless a sibling already has the name', () => {
  const buttons = [
    { id: 'a', parent_id: null, name: 'accessory' },
    { id: 'b', parent_id: 'f1', name: 'ACCESSORY' },
    { id: 'c', parent_id: 'f1', name: 'accessories' },
    { id: 'd', parent_id: 'f2', name: 'Screens' },
  ];
  expect(migrateTillButtons(buttons).map((button) => [button.id, button.name])).toEqual([
    ['a', 'Accessories'],
    ['c', 'Accessories'],
  ]);
});

test('sale and repair lines', () => {
  expect(migrateLines({ id: 't1', items: [{ name: 'Case', category: 'accessory' }, { name: 'Fix', category: 'Repair' }] }, 'items')).toEqual({
    id: 't1',
    items: [{ name: 'Case', category: 'Accessories' }, { name: 'Fix', category: 'Repair' }],
  });
  expect(migrateLines({ id: 'r1', repair_items: [{ category: 'Part' }] }, 'repair_items')).toBeNull();
  expect(migrateLines({ id: 'r1' }, 'repair_items')).toBeNull();
});
