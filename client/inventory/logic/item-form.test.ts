import { describe, expect, test } from 'vitest';
import { formRecord, formValuesOf, itemFormError, type ItemFormValues } from './item-form';
import type { InventoryItem } from './stock-records';

const values = (fields: Partial<ItemFormValues> = {}): ItemFormValues => ({ ...formValuesOf(null), item_name: 'Glass', category: 'Accessories', condition: 'New', ...fields });
const items = [{ id: 'other', item_name: 'Blue case', barcode: 'TL-ABC' }] as InventoryItem[];

describe('checks before saving, in order', () => {
  test.each([
    { role: 'sales', fields: {}, error: 'You do not have permission to edit inventory.' },
    { role: 'manager', fields: { item_name: '  ' }, error: 'Item name is required.' },
    { role: 'manager', fields: { barcode: ' tl-abc ' }, error: 'Barcode tl-abc is already used by “Blue case”.' },
    { role: 'manager', fields: { category: '' }, error: 'Choose an inventory category.' },
    { role: 'manager', fields: { condition: '' }, error: 'Choose a condition.' },
    { role: 'director', fields: {}, folders: 0, error: 'Link the item to at least one POS category so it appears in the POS browser.' },
    { role: 'admin', fields: { retail_price: '9,99' }, error: 'Enter the retail price as an amount, for example 9.99.' },
    { role: 'admin', fields: { stock_level: '-3' }, error: 'Enter the stock level as a whole number of 0 or more.' },
    { role: 'admin', fields: { stock_level: '-3', dont_track: true }, error: null },
    { role: 'admin', fields: {}, error: null },
  ])('$role $fields → $error', ({ role, fields, folders = 1, error }) => {
    expect(itemFormError(values(fields), { role, items, folderCount: folders, requireFolder: true })).toBe(error);
  });
});

describe('the record a form makes', () => {
  test('a new item: the typed level counted, or 0 untracked; "accessory" stored as "Accessories" with the chosen text kept', () => {
    const counted = formRecord(values({ stock_level: '12', category: 'accessory', cost_price: '£3.5' }), 'shop');
    expect(counted.record).toMatchObject({ stock_level: 12, category: 'Accessories', cost_price: 3.5, custom_metadata: { stock_tracking: 'counted', display_category: 'accessory' } });
    expect(formRecord(values({ stock_level: '12', dont_track: true }), 'shop').record).toMatchObject({ stock_level: 0, custom_metadata: { stock_tracking: 'untracked' } });
    expect(formRecord(values({ stock_level: '' }), 'shop').tracking).toBe('untracked');
  });

  test('an existing item keeps its level and the metadata the form does not own; the older flag goes', () => {
    const item = { id: 'i', stock_level: 7, pos_service_id: 'f1', custom_metadata: { stock_untracked: false, reorder: { on_order: true }, display_category: 'Cases' } } as unknown as InventoryItem;
    const { record } = formRecord(values({ stock_level: '999' }), 'shop', item);
    expect(record.stock_level).toBe(7);
    expect(record.custom_metadata).toEqual({ reorder: { on_order: true }, cost_price_includes_vat: true, retail_price_includes_vat: true, stock_tracking: 'counted' });
  });
});
