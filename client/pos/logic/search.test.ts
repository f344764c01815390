import { expect, test } from 'vitest';
import { normaliseSearchText, searchMatches } from './search';

test.each([
  ['', ['anything'], true],
  ['cafe', ['Café crème'], true],
  ['CRÈME café', ['Café crème'], true],
  ['usbc', ['USB-C Cable'], true],
  ['usb c cable', ['USB-C Cable'], true],
  ['cable usb', ['USB-C', 'Cable'], true],
  ['lightning', ['USB-C Cable'], false],
  ['iphone 13', ['iPhone 12 Case', 'fits 13'], true],
  ['5012345', [null, undefined, '5012345678900'], true],
])('%j in %j: %s', (query, fields, expected) => {
  expect(searchMatches(query, ...fields)).toBe(expected);
});

test('normalising drops accents and folds runs of other characters', () => {
  expect(normaliseSearchText('  Ångström — 12\u00a0V / côté ')).toBe('angstrom 12 v cote');
});
