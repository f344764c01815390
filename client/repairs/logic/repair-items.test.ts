import { describe, expect, test } from 'vitest';
import { addRepairItem, fitsAccessories, fitsRepairWork, jobQuote, pickerListsOf, scannedItemKind, shopRepairCategory } from './repair-items';
import type { RepairItem } from './repair-record';

const line = (fields: Partial<RepairItem>): RepairItem => ({
  inventory_id: 'i1', name: 'Screen', category: 'Parts', qty: 1, price: 80, list_price: 80, added_at: '', added_by_staff_id: null, added_by_staff_name: null, item_kind: 'repair', ...fields,
});

describe('the category of repair work', () => {
  test('new repair work takes the shop\'s repair category', () => {
    expect(shopRepairCategory(['Parts', 'REPAIRS'], ['Repair'])).toBe('REPAIRS');
    expect(shopRepairCategory(['Parts'], ['Phones', 'repair'])).toBe('repair');
    expect(shopRepairCategory([], [])).toBe('Repair');
  });
});

describe('the picker', () => {
  const folders = new Set(['f-repairs', 'f-acc']);
  const item = (category: string | null, folderIds: string[] = []) => ({ category, folderIds: new Set(folderIds) });
  const defaults = pickerListsOf(null);

  test.each([
    ['Screen Parts', true, false],
    ['Battery parts', true, false],
    ['Tempered Glass', false, true],
    ['Phone Case parts', false, false],
    ['Accessories > Cases', false, true],
    ['Phones', false, false],
  ])('by default %s is repair work %s, accessory %s', (category, repair, accessory) => {
    expect(fitsRepairWork(item(category), defaults, folders)).toBe(repair);
    expect(fitsAccessories(item(category), defaults, folders)).toBe(accessory);
  });

  test('a list of folders admits the items in those folders and below', () => {
    const lists = pickerListsOf({ repair: ['f-repairs'], accessory: ['f-acc'] });
    expect(fitsRepairWork(item('Anything', ['f-sub', 'f-repairs']), lists, folders)).toBe(true);
    expect(fitsRepairWork(item('Parts', ['f-other']), lists, folders)).toBe(false);
  });

  test.each([
    ['accessory', 'Tempered Glass', 'accessory'],
    ['repair', 'Tempered Glass', 'accessory'],
    ['accessory', 'Screen Parts', 'repair'],
    ['repair', 'Phones', null],
  ])('a scan with the picker on %s adds %s as %s', (mode, category, kind) => {
    expect(scannedItemKind(item(category), defaults, folders, mode as 'repair' | 'accessory')).toBe(kind);
  });
});

describe('lines and the quote', () => {
  test.each([
    ['the same item, kind and price raises the quantity', line({ price: 80.004 }), 1, 2],
    ['another price is its own line', line({ price: 70 }), 2, 1],
    ['the same item as an accessory is its own line', line({ item_kind: 'accessory' }), 2, 1],
  ])('%s', (_why, added, lines, firstQty) => {
    const items = addRepairItem([line({})], added);
    expect(items).toHaveLength(lines);
    expect(items[0]!.qty).toBe(firstQty);
  });

  test.each([
    ['repair-work lines', [line({ qty: 2, price: 20.005 }), line({ item_kind: 'accessory', price: 15 })], 10, 40.02],
    ['the typed quote when there is no repair work', [line({ item_kind: 'accessory', price: 15 })], 45, 45],
    ['0 without either', [], -3, 0],
  ])('the quote is %s', (_why, items, typed, quote) => {
    expect(jobQuote(items, typed)).toBe(quote);
  });
});
