import { describe, expect, test } from 'vitest';
import { canAccess, pageAccessKey, pageKeyOf } from './can-access';

describe('canAccess', () => {
  test.each([
    // key, role, config, expected, why
    ['dashboard', null, {}, false, 'no role never passes'],
    ['dashboard', 'sales', undefined, true, 'a key without default is open'],
    ['stats', 'sales', {}, false, 'built-in default closes stats to sales'],
    ['stats', 'director', {}, true, 'built-in default opens stats to directors'],
    ['stats', 'director', { stats: [] }, false, 'an empty list closes the key to everyone'],
    ['stats', 'sales', { stats: ['sales'] }, true, "the shop's list replaces the default"],
    ['stats', 'sales', { stats: 'sales' }, false, 'a non-list entry falls back to the default'],
    ['pos:add_inventory_from_scan', 'technician', null, false, 'action key default'],
    ['pos:add_inventory_from_scan', 'manager', null, true, 'action key default'],
    ['repairs', 'sales', { repairs: ['technician'] }, false, 'a listed key without the role'],
    ['toString', 'sales', {}, true, 'inherited object members are not entries'],
  ])('%s for %s with %j → %s (%s)', (key, role, config, expected, _why) => {
    expect(canAccess(key, role, config)).toBe(expected);
  });
});

test.each([
  ['/', 'dashboard', 'dashboard'],
  ['', 'dashboard', 'dashboard'],
  ['/pos', 'pos', 'pos'],
  ['/settings?tab=people', 'settings', 'settings'],
  ['/repairs/abc', 'repairs/abc', 'repairs'],
  ['/stats/', 'stats', 'stats'],
])('page keys of %s', (path, key, guard) => {
  expect(pageKeyOf(path)).toBe(key);
  expect(pageAccessKey(path)).toBe(guard);
});
