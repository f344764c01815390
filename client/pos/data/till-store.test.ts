import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { LocalDb } from '../../core/data/local-db';
import { loadTillCatalogue, patchTillCatalogue } from './till-store';

let db: LocalDb;
beforeEach(async () => {
  db = new LocalDb(`till-store-${Math.random()}`);
  await db.inventory.bulkPut([
    { id: 'a', shop_id: 's1', item_name: 'Case 10', stock_level: 4 },
    { id: 'b', shop_id: 's1', item_name: 'case 2', stock_level: 1 },
    { id: 'c', shop_id: 's1', item_name: 'Écran', stock_level: 3, pos_service_id: 'btn' },
    { id: 'x', shop_id: 's2', item_name: 'Another shop', stock_level: 9 },
  ]);
});
afterEach(() => db.delete());

const names = (items: Array<{ item_name?: string | null }>) => items.map((item) => item.item_name);

test('the catalogue is in name order, and a reload after a stock change shows the new levels in that order', async () => {
  const first = await loadTillCatalogue('s1', db);
  expect(names(first.items)).toEqual(['case 2', 'Case 10', 'Écran']);
  expect(first.itemsByButton.get('btn')?.map((item) => item.id)).toEqual(['c']);

  await db.inventory.update('a', { stock_level: 3 });
  const second = await loadTillCatalogue('s1', db, first);
  expect(second.items.map((item) => [item.id, item.stock_level])).toEqual([['b', 1], ['a', 3], ['c', 3]]);

  // A renamed item, or one gone and another come in its place, sorts again.
  await db.inventory.update('a', { item_name: 'Adapter' });
  expect(names((await loadTillCatalogue('s1', db, second)).items)).toEqual(['Adapter', 'case 2', 'Écran']);
  await db.inventory.delete('b');
  await db.inventory.put({ id: 'd', shop_id: 's1', item_name: 'Battery' });
  expect(names((await loadTillCatalogue('s1', db, second)).items)).toEqual(['Adapter', 'Battery', 'Écran']);
});

test('after a sale only the items it named are read again, in place; anything that moves an item loads the whole catalogue', async () => {
  const first = await loadTillCatalogue('s1', db);
  await db.inventory.update('c', { stock_level: 2 });
  const patched = await patchTillCatalogue('s1', first, ['c', 'x', 'gone-elsewhere'], db);
  expect(patched?.items.map((item) => [item.id, item.stock_level])).toEqual([['b', 1], ['a', 4], ['c', 2]]);
  expect(patched?.itemsByButton.get('btn')?.map((item) => item.stock_level)).toEqual([2]);
  expect(first.items.find((item) => item.id === 'c')?.stock_level).toBe(3);
  expect(await patchTillCatalogue('s1', first, ['x'], db)).toBe(first);

  const whole = [
    ['renamed', () => db.inventory.update('a', { item_name: 'Adapter' })],
    ['moved to a button', () => db.inventory.update('a', { pos_service_id: 'btn' })],
    ['deleted', () => db.inventory.delete('a')],
    ['moved to another shop', () => db.inventory.update('a', { shop_id: 's2' })],
    ['new', () => db.inventory.put({ id: 'a2', shop_id: 's1', item_name: 'Battery' })],
  ] as const;
  for (const [why, change] of whole) {
    await db.inventory.put({ id: 'a', shop_id: 's1', item_name: 'Case 10', stock_level: 4 });
    await db.inventory.delete('a2');
    await change();
    expect(await patchTillCatalogue('s1', first, ['a', 'a2'], db), why).toBeNull();
  }
});
