import { describe, expect, test } from 'vitest';
import { cellText, csvField, importMessage, inventoryCsv, parseCsv, planCsvImport } from './inventory-csv';
import type { InventoryItem } from './stock-records';

const NOW = new Date('2026-12-15T10:00:00.000Z');

function item(fields: Partial<InventoryItem> = {}): InventoryItem {
  return {
    id: 'item-1',
    shop_id: 'shop',
    barcode: 'B1',
    item_name: 'Case',
    category: 'Accessories',
    condition: 'New',
    cost_price: 2,
    retail_price: 9.99,
    tax_included: true,
    is_variable_price: false,
    stock_level: 4,
    low_stock_threshold: 5,
    supplier_name: 'Acme',
    supplier_sku: 'AC-1',
    description: 'Blue',
    image_url: null,
    pos_service_id: null,
    commissionable: false,
    commission_type: 'percent',
    commission_rate: 0,
    commission_fixed_amount: 0,
    custom_metadata: { cost_price_includes_vat: true, retail_price_includes_vat: true, stock_tracking: 'counted', reorder_dismissed: true },
    ...fields,
  };
}

describe('CSV fields', () => {
  test.each([
    ['plain', 'plain'],
    ['a, b', '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['Crème brûlée', 'Crème brûlée'],
    ['=SUM(A1:A9)', "'=SUM(A1:A9)"],
    ['+44 7700', "'+44 7700"],
    ['-5', "'-5"],
    ['@cmd', "'@cmd"],
    ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    [true, 'true'],
    [null, ''],
    [12.5, '12.5'],
  ])('%j → %s', (value, written) => {
    expect(csvField(value)).toBe(written);
  });

  test('a guarded formula reads back as typed; an apostrophe before anything else stays', () => {
    expect(cellText("'=SUM(A1)")).toBe('=SUM(A1)');
    expect(cellText("'tis")).toBe("'tis");
  });
});

test('an export parses back to the same values, whatever its texts hold', async () => {
  const items = [
    item({ id: 'a', item_name: 'Cable, 2m "braided"', description: 'line one\nline two', supplier_name: 'Müller & Söhne' }),
    item({ id: 'b', item_name: '=cmd|calc', barcode: '-0001', stock_level: -2, description: null, tax_included: false, is_variable_price: true }),
  ];
  const rows = await parseCsv(inventoryCsv(items));
  expect(rows[0]).toEqual(['id', 'barcode', 'item_name', 'category', 'condition', 'cost_price', 'retail_price', 'stock_level', 'low_stock_threshold', 'supplier_name', 'supplier_sku', 'description', 'tax_included', 'is_variable_price']);
  const planned = planCsvImport(rows, new Map(items.map((i) => [i.id, i])), ['Accessories'], 'shop', NOW);
  expect(planned).toEqual({ ok: true, plan: { creates: [], updates: [], unchanged: 2, errors: 0 } });
  expect(rows.slice(1).map((row) => row.map(cellText))[1]?.slice(0, 3)).toEqual(['b', '-0001', '=cmd|calc']);
});

describe('planning an import', () => {
  const existing = new Map([['item-1', item()]]);

  test.each([
    [[['item_name']], 'CSV file is empty or invalid.'],
    [[['name', 'barcode'], ['Case', 'B1']], 'CSV must have an item_name column.'],
  ])('%j is refused', (rows, error) => {
    expect(planCsvImport(rows, existing, [], 'shop', NOW)).toEqual({ ok: false, error });
  });

  test('a row without a barcode is an error, a row without a name is skipped, the rest are imported', () => {
    const planned = planCsvImport(
      [
        ['Item_Name', 'BARCODE', 'Category', 'cost_price', 'stock_level', 'tax_included'],
        ['Charger', 'C1', 'accessory', '£1,204.50', '7', 'false'],
        ['No code', '', 'Part', '1', '1', 'true'],
        ['', 'X9', 'Part', '1', '1', 'true'],
        ['Glass', 'G1', '', 'n/a', 'lots', ''],
      ],
      existing,
      ['Screen', 'Battery'],
      'shop',
      NOW,
    );
    if (!planned.ok) throw new Error(planned.error);
    expect(planned.plan.errors).toBe(1);
    expect(planned.plan.creates.map((c) => [c.item_name, c.category, c.cost_price, c.stock_level, c.tax_included, c.low_stock_threshold])).toEqual([
      ['Charger', 'Accessories', 1204.5, 7, false, 5],
      ['Glass', 'Screen', 0, 0, false, 5],
    ]);
    expect(planned.plan.creates[0]?.custom_metadata).toEqual({ cost_price_includes_vat: true, retail_price_includes_vat: true, stock_tracking: 'counted' });
  });

  test('an update keeps what the file leaves out or blank, and returns a new count apart', () => {
    const planned = planCsvImport(
      [
        ['id', 'item_name', 'barcode', 'retail_price', 'supplier_name', 'description', 'stock_level'],
        ['item-1', 'Case', 'B1', '12', '', '', '9'],
      ],
      existing,
      [],
      'shop',
      NOW,
    );
    if (!planned.ok) throw new Error(planned.error);
    expect(planned.plan.updates).toEqual([{ id: 'item-1', fields: { retail_price: 12, updated_at: NOW.toISOString() }, stockLevel: 9 }]);
  });

  test('an update sets the VAT flags and keeps the other metadata keys', () => {
    const older = new Map([['item-1', item({ custom_metadata: { stock_tracking: 'counted', reorder_dismissed: true } })]]);
    const planned = planCsvImport([['id', 'item_name', 'barcode'], ['item-1', 'Case', 'B1']], older, [], 'shop', NOW);
    if (!planned.ok) throw new Error(planned.error);
    expect(planned.plan.updates[0]?.fields.custom_metadata).toEqual({ stock_tracking: 'counted', reorder_dismissed: true, cost_price_includes_vat: true, retail_price_includes_vat: true });
    expect(planned.plan.updates[0]?.stockLevel).toBeNull();
  });

  test('an id the shop does not have is a new item', () => {
    const planned = planCsvImport([['id', 'item_name', 'barcode'], ['someone-elses', 'Case', 'B7']], existing, [], 'shop', NOW);
    expect(planned.ok && planned.plan.creates.length).toBe(1);
  });
});

test.each([
  [3, 2, 0, 'Import complete: 3 created, 2 updated.'],
  [0, 0, 1, 'Import complete: 0 created, 0 updated, 1 errors.'],
])('import message %i/%i/%i', (c, u, e, text) => {
  expect(importMessage(c, u, e)).toBe(text);
});
