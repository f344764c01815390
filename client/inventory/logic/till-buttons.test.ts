import { describe, expect, test } from 'vitest';
import type { PosService } from './stock-records';
import { buttonDisplayName, buttonPath, describeSaveError, duplicateNameMatches, isHiddenForPickers, isInside, pickableFolders } from './till-buttons';

const b = (id: string, name: string, parent: string | null, type: 'folder' | 'item' = 'folder', extra: Partial<PosService> = {}) =>
  ({ id, name, parent_id: parent, type, is_active: true, is_hidden: false, ...extra }) as PosService;

const buttons = [
  b('phones', 'Phones', null),
  b('apple', 'Apple', 'phones'),
  b('cases', 'Cases', 'apple'),
  b('hidden', 'Old stock', null, 'folder', { is_hidden: true }),
  b('under-hidden', 'Spares', 'hidden'),
  b('tile', 'Screen protector', 'cases', 'item'),
  b('removed', 'Screen protector', 'phones', 'item', { is_active: false }),
  // A loop in bad data must not hang the walk.
  b('loop-a', 'A', 'loop-b'),
  b('loop-b', 'B', 'loop-a'),
];

describe('folders', () => {
  test('path, display name and loops', () => {
    expect(buttonPath(buttons[2] as PosService, buttons)).toBe('Phones › Apple');
    expect(buttonDisplayName(buttons[5] as PosService, buttons)).toBe('Phones › Apple › Cases — Screen protector');
    expect(buttonDisplayName(buttons[0] as PosService, buttons)).toBe('Phones');
    expect(buttonPath(buttons[7] as PosService, buttons)).toBe('B');
  });

  test('a folder inside a hidden one is hidden for pickers; pickers list the rest by path', () => {
    expect(isHiddenForPickers(buttons[4] as PosService, buttons)).toBe(true);
    expect(pickableFolders(buttons).map((f) => f.path)).toEqual(['A › B', 'B › A', 'Phones', 'Phones › Apple', 'Phones › Apple › Cases']);
  });

  test('a folder cannot move into itself or below itself', () => {
    expect(isInside('cases', 'phones', buttons)).toBe(true);
    expect(isInside('phones', 'phones', buttons)).toBe(true);
    expect(isInside('hidden', 'phones', buttons)).toBe(false);
    expect(isInside(null, 'phones', buttons)).toBe(false);
  });
});

test('the duplicate-name check names stock items and tiles, their state, and at most five', () => {
  const items = [
    { id: 'i1', item_name: ' screen PROTECTOR ' },
    { id: 'i2', item_name: 'Other' },
  ];
  expect(duplicateNameMatches('Screen protector', items, buttons)).toEqual([
    'Inventory: " screen PROTECTOR "',
    'Till tile: Phones › Apple › Cases — Screen protector',
    'Till tile: Phones — Screen protector (removed from till)',
  ]);
  expect(duplicateNameMatches('Screen protector', items, buttons, { itemId: 'i1', buttonIds: ['tile'] })).toEqual(['Till tile: Phones — Screen protector (removed from till)']);
  // Only a removed tile carries the name: the stock item is not visible on the till.
  expect(duplicateNameMatches('Screen protector', items, buttons.filter((x) => x.id !== 'tile'))[0]).toBe('Inventory: " screen PROTECTOR " (not visible on till — use Restore instead of creating a duplicate)');
  const many = Array.from({ length: 7 }, (_, i) => ({ id: `m${i}`, item_name: 'Same' }));
  expect(duplicateNameMatches('same', many, [])).toHaveLength(6);
  expect(duplicateNameMatches('same', many, [])[5]).toBe('(+2 more)');
});

test.each([
  [{ message: 'network_timeout', code: 'network_timeout' }, 'Save timed out — check your connection and try again.'],
  [new TypeError('Failed to fetch'), 'Could not reach the server. Check your internet connection and try again.'],
  [{ message: 'duplicate key value' }, 'duplicate key value'],
  [undefined, 'Something went wrong while saving the product.'],
  [42, 'Something went wrong while saving the product.'],
])('describeSaveError(%j)', (error, text) => {
  expect(describeSaveError(error)).toBe(text);
});
