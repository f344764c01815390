import { expect, test } from 'vitest';
import { canAccess } from '../../core/logic/can-access';
import { accessConfigFromGrid, ACCESS_KEYS, defaultAccessGrid, isGridChanged, loadAccessGrid, toggleAccess } from './access-grid';

const ALL = ['sales', 'technician', 'manager', 'admin', 'director'];

test('loading: a stored list wins, an empty one included; otherwise the default', () => {
  const grid = loadAccessGrid({ stats: [], pos: ['manager'], customers: 'nonsense' });
  expect(grid.stats).toEqual([]);
  expect(grid.pos).toEqual(['manager']);
  expect(grid.customers).toEqual(ALL);
  expect(grid['pos:add_inventory_from_scan']).toEqual(['manager', 'admin', 'director']);
  expect(Object.keys(grid)).toEqual(ACCESS_KEYS.map((k) => k.key));
});

test.each([
  [null],
  [{}],
  [{ stats: [] }],
  [{ settings: ['director'], 'settings:hardware': ['sales'], custom_key: ['admin'], customers: 'nonsense' }],
])('saving the grid as loaded from %j changes nothing', (stored) => {
  expect(accessConfigFromGrid(loadAccessGrid(stored), stored)).toEqual(stored ?? {});
  expect(isGridChanged(loadAccessGrid(stored), stored)).toBe(false);
});

test('an empty list that closes Stats stays closed after a save', () => {
  const stored = { stats: [] };
  const saved = accessConfigFromGrid(toggleAccess(toggleAccess(loadAccessGrid(stored), 'pos', 'sales'), 'pos', 'sales'), stored);
  expect(canAccess('stats', 'director', saved)).toBe(false);
});

test('a toggle writes that key only, in role order; keys the editor does not know are kept', () => {
  const stored = { custom_key: ['admin'] };
  let grid = toggleAccess(loadAccessGrid(stored), 'customers', 'technician');
  grid = toggleAccess(grid, 'customers', 'technician');
  grid = toggleAccess(grid, 'stats', 'manager');
  grid = toggleAccess(grid, 'reports', 'sales');
  expect(accessConfigFromGrid(grid, stored)).toEqual({ custom_key: ['admin'], stats: ['manager', 'admin', 'director'], reports: ['technician', 'manager', 'admin', 'director'] });
});

test('reset puts the defaults back; saving it writes only the keys that differed', () => {
  const stored = { stats: [], reports: ['director'] };
  expect(accessConfigFromGrid(defaultAccessGrid(), stored)).toEqual({ stats: ['admin', 'director'], reports: ALL });
});
