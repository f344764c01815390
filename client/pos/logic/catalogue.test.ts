import { describe, expect, test } from 'vitest';
import { ButtonTree, isUntracked, looksLikeTradeIn, popularityCounts, searchEntries, sortButtons, stockSearchEntries, type SearchTextCache, type TillButton } from './catalogue';
import { searchWords } from './search';

const b = (id: string, fields: Partial<TillButton> = {}): TillButton => ({ id, name: id, type: 'item', parent_id: null, ...fields });
const BUTTONS = [
  b('Phones', { type: 'folder' }),
  b('Hidden', { type: 'folder', parent_id: 'Phones', is_hidden: true }),
  b('Screen', { parent_id: 'Hidden', sort_order: 2 }),
  b('Battery', { parent_id: 'Phones', sort_order: 1 }),
  b('Gone', { parent_id: 'Phones', is_active: false }),
  b('Loop1', { type: 'folder', parent_id: 'Loop2' }),
  b('Loop2', { type: 'folder', parent_id: 'Loop1' }),
  b('Cable'),
];

describe('folders', () => {
  const tree = new ButtonTree(BUTTONS);
  test('a button inside a hidden folder shows in the nearest visible folder above it', () => {
    expect(tree.contents('Phones').map((x) => x.id).sort()).toEqual(['Battery', 'Screen']);
    expect(tree.contents(null).map((x) => x.id).sort()).toEqual(['Cable', 'Phones']);
    expect(tree.contents('Loop1').map((x) => x.id)).toEqual(['Loop2']);
    expect(tree.folderPath(tree.byId.get('Screen')!)).toEqual(['Phones', 'Hidden']);
  });

  test('sort modes', () => {
    const items = tree.contents('Phones');
    expect(sortButtons(items, 'alpha').map((x) => x.id)).toEqual(['Battery', 'Screen']);
    expect(sortButtons(items, 'custom').map((x) => x.id)).toEqual(['Battery', 'Screen']);
    expect(sortButtons(items, 'popular', new Map([['Screen', 3]])).map((x) => x.id)).toEqual(['Screen', 'Battery']);
  });
});

test('popularity: sales add, refunds subtract, trade-ins and old sales are skipped, folders sum their descendants', () => {
  const tree = new ButtonTree(BUTTONS);
  const links = new Map([['11111111-2222-4333-8444-555555555555', ['Battery', 'Cable']]]);
  const counts = popularityCounts(
    [
      { type: 'sale', created_at: '2026-12-01T00:00:00Z', items: [{ id: 'x', qty: 2, catalog_service_id: 'pos:Screen' }, { id: '11111111-2222-4333-8444-555555555555-1765', qty: 1 }, { id: 't', qty: 1, line_kind: 'trade_in' }] },
      { type: 'refund', created_at: '2026-12-02T00:00:00Z', items: [{ id: 'pos:Screen', qty: -1 }, { id: 'Cable', qty: 5, source: 'service' }] },
      { type: 'sale', created_at: '2026-01-01T00:00:00Z', items: [{ id: 'y', qty: 9, catalog_service_id: 'Battery' }] },
      { type: 'warranty_claim', items: [{ id: 'z', qty: 9, catalog_service_id: 'Battery' }] },
    ],
    tree,
    links,
    new Date('2026-12-15T00:00:00Z'),
  );
  expect(Object.fromEntries(counts)).toEqual({ Screen: 1, Battery: 1, Phones: 2, Hidden: 1 });
});

test('trade-in buttons and untracked stock', () => {
  expect(['Trade-in', 'TRADE IN phone', 'tradein', 'Trade  in', 'Traded items'].map((name) => looksLikeTradeIn({ name }))).toEqual([true, true, true, false, false]);
  expect(looksLikeTradeIn({ name: 'Buy', sku: ' tradein ' })).toBe(true);
  expect([{ stock_tracking: 'untracked' }, { stock_untracked: true }, { stock_tracking: 'counted', stock_untracked: true }, null].map((custom_metadata) => isUntracked({ custom_metadata }))).toEqual([true, true, false, false]);
});

test('stock items are found by the names and folders of their buttons', () => {
  const tree = new ButtonTree(BUTTONS);
  const entries = stockSearchEntries([{ id: 'i1', item_name: 'Li-ion 3000', barcode: '5012345678900' }], tree, new Map([['i1', ['Battery']]]));
  expect(searchEntries(entries, searchWords('phones battery')).map((i) => i.id)).toEqual(['i1']);
  expect(searchEntries(entries, searchWords('liion 5012')).map((i) => i.id)).toEqual(['i1']);
  expect(searchEntries(entries, searchWords('screen'))).toEqual([]);
});

test('search words are found across spaces and accents, and a word the text lacks rules an item out', () => {
  const entries = stockSearchEntries([{ id: 'c1', item_name: 'Café USB-C cable 2m', barcode: null }], new ButtonTree([]), new Map());
  const cases: Array<[string, boolean]> = [
    ['cafe usbc', true],
    ['CAFÉ', true],
    ['usb-c cable 2m', true],
    ['bccable', true],
    ['cables', false],
    ['cafe x', false],
    ['2mm', false],
  ];
  expect(cases.map(([query]) => [query, searchEntries(entries, searchWords(query)).length === 1])).toEqual(cases);
});

test('prepared search texts are kept between loads only while the item text stays the same', () => {
  const cache: SearchTextCache = new Map();
  const tree = new ButtonTree([]);
  stockSearchEntries([{ id: 'i1', item_name: 'Pixel 8 case' }, { id: 'i2', item_name: 'Gone soon' }], tree, new Map(), cache);
  const reloaded = stockSearchEntries([{ id: 'i1', item_name: 'Pixel 9 case', stock_level: 2 }], tree, new Map(), cache);
  expect(searchEntries(reloaded, searchWords('pixel 9')).map((item) => item.stock_level)).toEqual([2]);
  expect(searchEntries(reloaded, searchWords('pixel 8'))).toEqual([]);
  expect([...cache.keys()]).toEqual(['i1']);
});
