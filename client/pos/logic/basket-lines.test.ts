import { describe, expect, test } from 'vitest';
import { lineAfterDiscount } from './basket';
import { line, tradeIn } from './basket-fixture';
import {
  addService,
  addStockItem,
  changeQty,
  renameLine,
  setLineAmount,
  setLineDiscount,
  setUnitDiscount,
  toggleOrder,
  tradeInLine,
  type TillStockItem,
} from './basket-lines';

const ITEM: TillStockItem = { id: '11111111-2222-4333-8444-555555555555', item_name: 'USB-C Cable', category: 'Accessories', retail_price: 10, cost_price: 2, tax_included: true };
const NOW = 1_765_800_000_000;

describe('adding a stock item', () => {
  test('a price typed below the catalogue price becomes a fixed discount on the catalogue price', () => {
    const { lines } = addStockItem([], ITEM, { price: 8, qty: 2, now: NOW });
    expect(lines[0]).toMatchObject({ price: 10, original_price: 10, qty: 2, line_discount_type: 'fixed', line_discount_value: 4, id: `${ITEM.id}-${NOW}` });
    expect(lineAfterDiscount(lines[0]!)).toBe(16);
  });

  test.each([
    ['a plain add merges', {}, 1, 2],
    ['a typed product name stays separate', { productName: 'White 1m' }, 2, 1],
    ['a different price stays separate', { price: 12 }, 2, 1],
  ])('%s', (_name, second, lineCount, firstQty) => {
    const once = addStockItem([], ITEM, { now: NOW });
    const twice = addStockItem(once.lines, ITEM, { now: NOW + 1, ...second });
    expect(twice.lines).toHaveLength(lineCount);
    expect(twice.lines[0]!.qty).toBe(firstQty);
  });

  test('a variable-price item never merges and records what was entered', () => {
    const item = { ...ITEM, is_variable_price: true, retail_price: 99 };
    const first = addStockItem([], item, { price: 15, now: NOW });
    const second = addStockItem(first.lines, item, { price: 15, now: NOW });
    expect(second.lines.map((l) => [l.price, l.original_price, l.line_discount_type])).toEqual([
      [15, 15, null],
      [15, 15, null],
    ]);
    expect(new Set(second.lines.map((l) => l.id)).size).toBe(2);
  });

  test('names and category when sold from a button in a folder named after a category', () => {
    const button = { id: 'btn-1', name: 'Cable 1m', folderPath: ['Accessories', 'Cables'] };
    const { line: added, message } = addStockItem([], { ...ITEM, category: 'Part' }, { button, categories: ['Part', 'Accessories'], qty: 3, now: NOW });
    expect(added).toMatchObject({ name: 'Cable 1m', base_name: 'Cable 1m', receipt_name: 'Accessories > Cables — Cable 1m', category: 'Accessories', catalog_service_id: 'btn-1' });
    expect(message).toBe('Added: Cable 1m ×3');
    const named = addStockItem([], ITEM, { button, productName: '  Braided  ', now: NOW }).line;
    expect(named).toMatchObject({ name: 'Braided', product_detail: 'Braided', receipt_name: 'Accessories > Cables > Braided' });
    expect(addStockItem([], ITEM, { now: NOW }).line.receipt_name).toBe('Accessories — USB-C Cable');
  });

  test('a service merges only with the same VAT flag and no discount; a zero-priced item button never merges', () => {
    const button = { id: 'svc-1', name: 'Screen fit', type: 'service', price: 40, tax_included: true };
    const once = addService([], button, { now: NOW });
    expect(addService(once.lines, button, { now: NOW + 1 }).lines).toHaveLength(1);
    expect(addService(once.lines, button, { taxIncluded: false, now: NOW + 1 }).lines).toHaveLength(2);
    const free = { ...button, id: 'svc-2', type: 'item', price: 0 };
    const a = addService([], free, { price: 5, now: NOW });
    expect(addService(a.lines, free, { price: 5, now: NOW + 1 }).lines).toHaveLength(2);
    expect(once.line).toMatchObject({ source: 'service', catalog_service_id: 'svc-1', id: 'svc-1' });
  });
});

describe('line edits', () => {
  test('reducing the quantity of a line with a fixed discount of 3.00 from 3 to 2 leaves 2.00', () => {
    const lines = [line({ id: 'x', qty: 3, line_discount_type: 'fixed', line_discount_value: 3 })];
    expect(changeQty(lines, 'x', -1)[0]).toMatchObject({ qty: 2, line_discount_value: 2 });
    expect(changeQty(changeQty(lines, 'x', -1), 'x', -2)).toEqual([]);
  });

  test('a line sold above its catalogue price keeps that price when its quantity changes', () => {
    const { lines } = addStockItem([], ITEM, { price: 12.5, now: NOW });
    expect(changeQty(lines, lines[0]!.id, 1)[0]).toMatchObject({ qty: 2, price: 12.5 });
  });

  test.each([
    ['below the catalogue price: a discount', 7.5, { price: 10, line_discount_type: 'fixed', line_discount_value: 5 }],
    ['above it: the new price', 11, { price: 11, original_price: 10, line_discount_type: null }],
    ['negative: nothing', -3, { price: 10, line_discount_type: 'fixed', line_discount_value: 20 }],
  ])('typing the unit amount %s', (_name, amount, expected) => {
    expect(setLineAmount([line({ id: 'x', qty: 2 })], 'x', amount)[0]).toMatchObject(expected);
  });

  test('a credit line takes a typed amount as its credit', () => {
    expect(setLineAmount([tradeIn(50)], 'trade-in-50', 35)[0]).toMatchObject({ price: -35, original_price: -35 });
  });

  test('discounts are clamped and the per-unit fixed field never exceeds the price', () => {
    const lines = [line({ id: 'x', qty: 2, price: 12, original_price: 10 })];
    expect(setLineDiscount(lines, 'x', 'percent', 140)[0]).toMatchObject({ line_discount_value: 100, price: 10 });
    expect(setLineDiscount(lines, 'x', 'fixed', -4)[0]).toMatchObject({ line_discount_value: 0 });
    expect(setUnitDiscount(lines, 'x', 25)[0]).toMatchObject({ line_discount_type: 'fixed', line_discount_value: 20 });
  });

  test('renaming re-derives the receipt name; an empty name goes back to the base name', () => {
    const { lines } = addStockItem([], ITEM, { button: { id: 'b', name: 'Cable', folderPath: ['Cables'] }, now: NOW });
    const renamed = renameLine(lines, lines[0]!.id, 'Red');
    expect(renamed[0]).toMatchObject({ name: 'Red', receipt_name: 'Cables > Red' });
    expect(renameLine(renamed, lines[0]!.id, ' ')[0]).toMatchObject({ name: 'Cable', receipt_name: 'Cables — Cable' });
  });

  test('"Order this" is not offered on credit or balance lines', () => {
    const lines = [line({ id: 'x' }), tradeIn(5), line({ id: 'b', balance_of_transaction_id: 't1' })];
    expect(toggleOrder(toggleOrder(toggleOrder(lines, 'x'), 'trade-in-5'), 'b').map((l) => Boolean(l.to_order))).toEqual([true, false, false]);
  });
});

describe('trade-in form', () => {
  test.each([
    [{ name: ' ', amount: '10' }, 'Describe what was taken in.'],
    [{ name: 'Phone', amount: 'abc' }, 'Enter a valid trade-in amount.'],
    [{ name: 'Phone', amount: '0' }, 'Enter a valid trade-in amount.'],
    [{ name: 'Phone', amount: '' }, 'Enter a valid trade-in amount.'],
    [{ name: 'Phone', amount: '10', contact: { email: 'no at sign' } }, 'Enter a valid email address, or leave it blank.'],
    [{ name: 'Phone', amount: '10', contact: { email: 'a@b' } }, 'Enter a valid email address, or leave it blank.'],
  ])('refuses %o', (form, error) => {
    expect(tradeInLine(form, NOW)).toEqual({ error });
  });

  test('adds a credit line with the note cut to 200 characters', () => {
    const result = tradeInLine({ name: 'iPhone 11', amount: '120.5', note: 'x'.repeat(250), contact: { first_name: ' Ann ', email: 'ann@example.test' } }, NOW, 'GBP');
    expect('line' in result && result.line).toMatchObject({
      id: `trade-in-${NOW}`,
      price: -120.5,
      original_price: -120.5,
      line_kind: 'trade_in',
      category: 'Trade-In',
      trade_in_contact: { first_name: 'Ann', email: 'ann@example.test' },
    });
    expect('line' in result && result.line.note).toHaveLength(200);
    expect('message' in result && result.message).toBe('Trade-in: iPhone 11 − £120.50');
  });
});
