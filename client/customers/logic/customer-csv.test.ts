import { describe, expect, test } from 'vitest';
import type { Customer } from './customer-record';
import { CUSTOMER_IMPORT_TEMPLATE, customersToCsv, customersToJson, guardFormula, importRecords, importRowErrors, parseCustomerCsv, parseCustomerJson, unguardFormula } from './customer-csv';

const awkward: Customer[] = [
  {
    id: '1',
    shop_id: 's',
    first_name: 'Zoë',
    last_name: "O'Brien, Jr.",
    mobile: '+44 7700 900123',
    email: 'zoe@example.com',
    address: '1 High Street, Flat "B"\nRear entrance',
    city: '=HYPERLINK("http://evil.example","x")',
    postcode: null,
  },
  { id: '2', shop_id: 's', first_name: 'Bob', last_name: '-minus', mobile: '@home', email: '', address: '  spaced  ', city: 'Leeds', postcode: 'LS1 4AP' },
];

test('a CSV export reads back to the same values: commas, quotes, line breaks and would-be formulas', async () => {
  const csv = customersToCsv(awkward);
  expect(csv.split('\r\n')[0]).toBe('first_name,last_name,mobile,email,address,city,postcode');
  // A spreadsheet never sees a formula.
  expect(csv).toContain(`"'=HYPERLINK(""http://evil.example"",""x"")"`);
  expect(csv).toContain(`"'+44 7700 900123"`);
  const parsed = await parseCustomerCsv(csv);
  expect(parsed).toEqual({
    ok: true,
    rows: [
      { first_name: 'Zoë', last_name: "O'Brien, Jr.", mobile: '+44 7700 900123', email: 'zoe@example.com', address: '1 High Street, Flat "B"\nRear entrance', city: '=HYPERLINK("http://evil.example","x")', postcode: null },
      { first_name: 'Bob', last_name: '-minus', mobile: '@home', email: null, address: 'spaced', city: 'Leeds', postcode: 'LS1 4AP' },
    ],
  });
});

test.each([
  ["'=1+1", '=1+1'],
  ["'-5", '-5'],
  ["O'Brien", "O'Brien"],
  ["'quoted'", "'quoted'"],
])('unguard %j → %j', (stored, value) => {
  expect(unguardFormula(stored)).toBe(value);
  expect(unguardFormula(guardFormula(value))).toBe(value);
});

describe('reading an import file', () => {
  test.each([
    ['', 'Empty file'],
    ['\n\n', 'Empty file'],
    ['first_name,mobile\nJo,0770', 'Missing required columns: last_name'],
    ['email,mobile\nx@y.z,1', 'Missing required columns: first_name, last_name'],
    ['first_name,last_name\n"Jo,Lee', 'Parse error:'],
  ])('%j → %j', async (text, error) => {
    const parsed = await parseCustomerCsv(text);
    expect(parsed.ok).toBe(false);
    if (!parsed.ok) expect(parsed.error.startsWith(error)).toBe(true);
  });

  test('columns in any order, extra columns ignored, blank lines skipped, a byte-order mark tolerated', async () => {
    const parsed = await parseCustomerCsv('\uFEFFnotes,last_name,first_name\r\n\r\nhello,Lee,Jo\r\n');
    expect(parsed).toEqual({ ok: true, rows: [{ first_name: 'Jo', last_name: 'Lee', mobile: null, email: null, address: null, city: null, postcode: null }] });
  });

  test('the template is a valid import of one customer', async () => {
    const parsed = await parseCustomerCsv(CUSTOMER_IMPORT_TEMPLATE);
    expect(parsed.ok && parsed.rows).toHaveLength(1);
    expect(parsed.ok && importRowErrors(parsed.rows)).toEqual([]);
  });

  test('JSON: a list or one object; anything else is a parse error', () => {
    expect(parseCustomerJson('{"first_name":"Jo","last_name":"Lee","city":""}')).toMatchObject({ ok: true, rows: [{ first_name: 'Jo', last_name: 'Lee', city: null }] });
    expect(parseCustomerJson('[{"first_name":"A","last_name":"B"},{"first_name":"C","last_name":"D"}]')).toMatchObject({ ok: true, rows: [{ first_name: 'A' }, { first_name: 'C' }] });
    expect(parseCustomerJson('[1,2]')).toEqual({ ok: false, error: 'Parse error: expected a list of customer objects' });
    expect(parseCustomerJson('{oops').ok).toBe(false);
  });
});

test('every row without a first or last name is reported, counting data rows from 1', () => {
  const rows = [
    { first_name: 'Jo', last_name: null, mobile: null, email: null, address: null, city: null, postcode: null },
    { first_name: 'Al', last_name: 'Ng', mobile: null, email: null, address: null, city: null, postcode: null },
    { first_name: null, last_name: null, mobile: null, email: null, address: null, city: null, postcode: null },
  ];
  expect(importRowErrors(rows)).toEqual(['Row 1: last_name is required', 'Row 3: first_name is required', 'Row 3: last_name is required']);
});

test('imported records are new customers with zero totals and their own ids', () => {
  let n = 0;
  const records = importRecords(
    [{ first_name: 'Al', last_name: 'Ng', mobile: '0770', email: null, address: null, city: null, postcode: null }],
    'shop-1',
    new Date('2026-12-15T09:00:00Z'),
    () => `id-${++n}`,
  );
  expect(records).toEqual([
    {
      id: 'id-1',
      shop_id: 'shop-1',
      first_name: 'Al',
      last_name: 'Ng',
      name: 'Al Ng',
      mobile: '0770',
      email: null,
      address: null,
      city: null,
      postcode: null,
      contacts: [],
      notes: '',
      total_spend: 0,
      repair_count: 0,
      created_at: '2026-12-15T09:00:00.000Z',
      updated_at: '2026-12-15T09:00:00.000Z',
    },
  ]);
});

test('the JSON export holds the full records without the device’s bookkeeping', () => {
  const text = customersToJson([{ id: '1', shop_id: 's', name: 'Jo', _syncStatus: 'pending' } as Customer]);
  expect(text).toBe('[\n  {\n    "id": "1",\n    "shop_id": "s",\n    "name": "Jo"\n  }\n]');
});
