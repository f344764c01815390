import { describe, expect, test } from 'vitest';
import type { RepairItem, RepairMoneyRecord } from './repair-money';
import type { BasketLine } from '../../pos/logic/basket';
import { chargedToRepair, depositLines, repairBalanceLines, repairDisplayOf, splitDeposit, type RepairBasketLine, type RepairDisplay, type RepairLineContext } from './repair-till-lines';

const R = '11111111-1111-4111-8111-111111111111';
const NOW = 1765800000000;

const context = (display: RepairDisplay, stock: Record<string, { item_name: string; barcode: string; cost_price: number; tax_included: boolean }> = {}): RepairLineContext => ({
  display,
  repairCategory: 'Repairs',
  stockItem: (id) => (stock[id] ? { id, ...stock[id] } : null),
  now: NOW,
  randomSuffix: () => 'abcde',
});

const repair = (fields: Partial<RepairMoneyRecord>): RepairMoneyRecord & { id: string } => ({ ticket_number: 'TKT-261215-1111', device_make: 'Apple', device_model: 'iPhone 13', ...fields, id: fields.id ?? R });
const work = (id: string, price: number, qty = 1, extra: Partial<RepairItem> = {}): RepairItem => ({ inventory_id: id, name: id, qty, price, item_kind: 'repair', ...extra });
const accessory = (id: string, price: number): RepairItem => ({ inventory_id: id, name: id, qty: 1, price, item_kind: 'accessory' });

/** What a line charges: price × qty less its fixed discount. */
const charged = (line: RepairBasketLine) => Math.round((line.price * line.qty - (line.line_discount_type === 'fixed' ? line.line_discount_value : 0)) * 100) / 100;
/** The lines as [name, charged, role, shown amount] for compact comparison. */
const shape = (lines: RepairBasketLine[]) => lines.map((l) => [l.name, charged(l), l.line_role ?? null, l.display_amount ?? null]);

describe('deposits', () => {
  test.each([
    [10.01, 3, [3.33, 3.34, 3.34]],
    [10, 2, [5, 5]],
    [0.02, 3, [0, 0.01, 0.01]],
    [25, 1, [25]],
  ])('%s over %i devices → %o', (total, devices, shares) => {
    expect(splitDeposit(total, devices)).toEqual(shares);
  });

  test('one deposit line per repair with a share, none where the basket already holds one', () => {
    const a = repair({ id: 'aaaa', ticket_number: 'TKT-A' });
    const b = repair({ id: 'bbbb', ticket_number: 'TKT-B' });
    const c = repair({ id: 'cccc', ticket_number: 'TKT-C' });
    const plan = depositLines([a, b, c], 10.01, (id) => id === 'bbbb', { now: NOW, repairCategory: 'Repairs' });
    expect(plan.lines.map((l) => [l.id, l.name, l.price, l.repair_id, l.item_kind, l.source])).toEqual([
      [`deposit-aaaa-${NOW}-0`, 'Deposit for Repair #TKT-A', 3.33, 'aaaa', 'repair', 'service'],
      [`deposit-cccc-${NOW}-2`, 'Deposit for Repair #TKT-C', 3.34, 'cccc', 'repair', 'service'],
    ]);
    expect([...plan.deposits]).toEqual([
      ['aaaa', 3.33],
      ['cccc', 3.34],
    ]);
  });
});

describe('the balance of a repair in each layout', () => {
  const job = 'Repair: Apple iPhone 13 (TKT-261215-1111)';

  test.each<[string, RepairDisplay, Partial<RepairMoneyRecord>, number, unknown[]]>([
    ['no items: one job line for the balance', 'grouped_breakdown', { quoted_price: 90 }, 20, [[job, 70, 'repair_job', null]]],
    [
      'total 120 with 50 paid: a job line of 70 and free component lines',
      'grouped_breakdown',
      { quoted_price: 120, repair_items: [work('screen', 120)] },
      50,
      [
        [job, 70, 'repair_job', null],
        ['screen', 0, 'repair_component', 120],
      ],
    ],
    [
      'job total only: components show no amount',
      'grouped_total',
      { quoted_price: 120, repair_items: [work('screen', 120)] },
      50,
      [
        [job, 70, 'repair_job', null],
        ['screen', 0, 'repair_component', null],
      ],
    ],
    [
      'nothing paid: the quote, parts listed, accessories charged',
      'grouped_breakdown',
      { quoted_price: 100, repair_items: [work('screen', 60), work('battery', 40), accessory('case', 20)] },
      0,
      [
        [job, 100, 'repair_job', null],
        ['screen', 0, 'repair_component', 60],
        ['battery', 0, 'repair_component', 40],
        ['case', 20, null, null],
      ],
    ],
    [
      'labour beyond the parts is shown, not charged again',
      'grouped_breakdown',
      { quoted_price: 80, repair_items: [accessory('case', 20)] },
      0,
      [
        [job, 80, 'repair_job', null],
        ['Labour / other work', 0, 'repair_component', 80],
        ['case', 20, null, null],
      ],
    ],
    [
      'paid beyond the job: the accessory carries only the rest',
      'grouped_breakdown',
      { quoted_price: 80, repair_items: [accessory('case', 20)] },
      90,
      [
        [job, 0, 'repair_job', null],
        ['Labour / other work', 0, 'repair_component', 80],
        ['case', 10, null, null],
      ],
    ],
    [
      'itemized: a covered part is left out, a part covered in part charges the rest',
      'itemized',
      { repair_items: [work('screen', 60), work('battery', 40), accessory('case', 20)] },
      70,
      [
        ['battery', 30, null, null],
        ['case', 20, null, null],
      ],
    ],
    [
      'itemized: a quote above the parts would charge more than the balance, so one balance line',
      'itemized',
      { quoted_price: 150, repair_items: [work('screen', 100)] },
      0,
      [['Repair balance: Apple iPhone 13 (TKT-261215-1111)', 100, 'repair_labour', null]],
    ],
    [
      'no quote but parts: the job line carries the parts',
      'grouped_breakdown',
      { repair_items: [work('screen', 100)] },
      0,
      [
        [job, 100, 'repair_job', null],
        ['screen', 0, 'repair_component', 100],
      ],
    ],
  ])('%s', (_name, display, fields, paid, expected) => {
    const result = repairBalanceLines(repair(fields), paid, context(display));
    expect(result.kind).toBe('lines');
    if (result.kind !== 'lines') return;
    expect(shape(result.lines)).toEqual(expected);
    expect(result.lines.reduce((sum, line) => sum + charged(line), 0)).toBeCloseTo(result.balance, 2);
    expect(result.lines.every((line) => line.repair_id === R)).toBe(true);
  });

  test('nothing is added for a paid repair', () => {
    expect(repairBalanceLines(repair({ quoted_price: 50 }), 50, context('grouped_breakdown'))).toEqual({ kind: 'zero balance', balance: 0 });
  });

  test('item lines: stock items sell as stock, till buttons as services, a price under the list price as a discount', () => {
    const stock = { screen: { item_name: 'iPhone 13 screen', barcode: '5012345678900', cost_price: 35, tax_included: false } };
    const items = [work('screen', 80, 1, { list_price: 90, name: '' }), work('pos:btn-1', 15, 2)];
    const result = repairBalanceLines(repair({ repair_items: items }), 0, context('itemized', stock));
    if (result.kind !== 'lines') throw new Error(result.kind);
    const [screen, service] = result.lines;
    expect(screen).toMatchObject({
      id: `screen-${NOW}-abcde`,
      name: 'iPhone 13 screen',
      source: 'inventory',
      barcode: '5012345678900',
      cost_price: 35,
      tax_included: false,
      price: 90,
      line_discount_type: 'fixed',
      line_discount_value: 10,
      repair_inventory_id: 'screen',
    });
    expect(service).toMatchObject({ source: 'service', catalog_service_id: 'btn-1', qty: 2, price: 15, repair_inventory_id: 'pos:btn-1' });
  });

  test('a part covered in part is marked with what was paid for it', () => {
    const result = repairBalanceLines(repair({ repair_items: [work('screen', 60), work('battery', 40)] }), 70, context('itemized'));
    if (result.kind !== 'lines') throw new Error(result.kind);
    expect(result.lines.map((l) => [l.name, l.prepaid_amount ?? 0])).toEqual([['battery', 10]]);
  });

  test.each([
    ['itemized', 'itemized'],
    ['grouped_total', 'grouped_total'],
    ['grouped_breakdown', 'grouped_breakdown'],
    ['something else', 'grouped_breakdown'],
    [undefined, 'grouped_breakdown'],
  ])('layout setting %s reads as %s', (value, display) => {
    expect(repairDisplayOf(value)).toBe(display);
  });
});

test('lines added while a repair is charged are sold against it; trade-ins, balances and other repairs are left alone', () => {
  const stock = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa';
  const base = { qty: 1, price: 20, tax_included: true, line_discount_type: null, line_discount_value: 0, cost_price: 0 } as const;
  const lines = [
    { ...base, id: `${stock}-${NOW}`, name: 'Charger', source: 'inventory' },
    { ...base, id: 'svc-1', name: 'Inspection', source: 'service', catalog_service_id: 'btn-1' },
    { ...base, id: 'trade-1', name: 'Trade-in', source: 'service', line_kind: 'trade_in' },
    { ...base, id: 'bal-1', name: 'Order balance', source: 'service', balance_of_transaction_id: 'sale-1' },
    { ...base, id: 'dep-1', name: 'Deposit', source: 'service', repair_id: 'other' },
  ] as unknown as BasketLine[];
  expect(lines.map((line) => chargedToRepair(line, R)).map((l) => [l.name, l.repair_id ?? null, l.repair_inventory_id ?? null])).toEqual([
    ['Charger', R, stock],
    ['Inspection', R, null],
    ['Trade-in', null, null],
    ['Order balance', null, null],
    ['Deposit', 'other', null],
  ]);
});
