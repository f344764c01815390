import { describe, expect, test } from 'vitest';
import { changedFields, inventoryUpdateFields, inventoryWritableFields, stockReasons } from './audit-rules';

describe('what a form may write', () => {
  const form = {
    id: 'item-1',
    shop_id: 'shop-1',
    barcode: '  TL-ABC  ',
    item_name: 'Screen',
    stock_level: 4,
    created_at: '2026-01-01',
    _syncStatus: 'pending',
    supplier_name: undefined,
    custom_metadata: { stock_tracking: 'counted' },
  };

  test('only writable fields, undefined ones left out, the barcode trimmed', () => {
    expect(inventoryWritableFields(form)).toEqual({
      shop_id: 'shop-1',
      barcode: 'TL-ABC',
      item_name: 'Screen',
      stock_level: 4,
      custom_metadata: { stock_tracking: 'counted' },
    });
  });

  test.each([[''], ['   '], [null]])('barcode %j is stored as null', (barcode) => {
    expect(inventoryWritableFields({ barcode }).barcode).toBeNull();
  });

  test('an update never carries an absolute stock level', () => {
    expect(inventoryUpdateFields(form)).not.toHaveProperty('stock_level');
    expect(inventoryUpdateFields(form)).toHaveProperty('item_name', 'Screen');
  });
});

test('changed fields compare JSON texts, absent and null alike', () => {
  expect(
    changedFields(
      { item_name: 'A', cost_price: 2, custom_metadata: { a: 1 }, description: null },
      { item_name: 'A', cost_price: 2.5, custom_metadata: { a: 2 }, supplier_name: 'Acme' },
    ),
  ).toEqual(['cost_price', 'custom_metadata', 'supplier_name']);
});

test('movement reasons name the batch cost and, when typed, the supplier', () => {
  expect(stockReasons.saleBatch(2, 5, 'GBP')).toBe('POS Sale - 2 sold (batch @ £5.00)');
  expect(stockReasons.added('Delivery', 3.5, 'Parts Ltd', 'GBP')).toBe('Delivery (batch @ £3.50) from Parts Ltd');
  expect(stockReasons.added('Delivery', 3.5, null, 'GBP')).toBe('Delivery (batch @ £3.50)');
  expect(stockReasons.refund('Wrong size', 4, 'GBP')).toBe('Refund - Wrong size (batch @ £4.00)');
});
