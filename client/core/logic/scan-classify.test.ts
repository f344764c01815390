import { describe, expect, test } from 'vitest';
import {
  classifyScan,
  countsAsScan,
  GLOBAL_SCAN_PATTERN,
  isNonCodeText,
  isProductBarcode,
  looksLikeReceipt,
  looksLikeTicket,
  normaliseCode,
  receiptMatches,
  scanLookups,
  ticketMatches,
} from './scan-classify';

test.each([
  [' #tkt-261215 ab12 ', 'TKT261215AB12'],
  ['##rcp-1', 'RCP1'],
  ['', ''],
])('normaliseCode(%j) = %j', (code, expected) => expect(normaliseCode(code)).toBe(expected));

test.each([
  ['50123452', true],
  ['5012345678900', true],
  ['#5-012345-678900', true],
  ['012345678905', true],
  ['123456789', false],
  ['123456789012345', false],
  ['TKT12345678', false],
])('isProductBarcode(%j) = %s', (code, expected) => expect(isProductBarcode(code)).toBe(expected));

test.each([
  ['https://example.test/r/1', true],
  ['HTTP://x', true],
  ['www.shop.test', true],
  ['ftp://files', true],
  ['MAILTO:a@b.test', true],
  ['tel:0123', true],
  ['a/b/c/d/e/f/g/h', true],
  ['a/b', false],
  ['X'.repeat(33), true],
  ['X'.repeat(32), false],
  ['two words and more!', true],
  ['two words', false],
  ['   ', false],
  ['TKT-261215-ABCD', false],
])('isNonCodeText(%j) = %s', (code, expected) => expect(isNonCodeText(code)).toBe(expected));

test.each([
  ['RCP-261215-0001', 'receipt'],
  ['tkt-261215-ABCD', 'ticket'],
  ['261215ABCD', 'ticket'],
  ['261215AB', 'unknown'],
  ['5012345678900', 'unknown'],
  ['12345678901234', 'unknown'],
  ['', 'unknown'],
  ['hello', 'unknown'],
])('classifyScan(%j) = %s', (code, kind) => expect(classifyScan(code)).toBe(kind));

test.each([
  ['TKT-261215-ABCD', true],
  ['261215ABCD', true],
  ['261215ABCDE', true],
  ['ABCDEFGHIJ', true],
  ['ABCD', false],
])('looksLikeTicket(%j) = %s', (code, expected) => expect(looksLikeTicket(code)).toBe(expected));

test.each([
  ['RCP-2612-1500', true],
  ['RCP-26121', false],
  ['261215AB12', true],
  ['ABCDEFGHIJ', true],
  ['ABC', false],
])('looksLikeReceipt(%j) = %s', (code, expected) => expect(looksLikeReceipt(code)).toBe(expected));

describe('ticketMatches', () => {
  test.each([
    ['TKT-261215-ABCD', 'abcd', true, 'the four letters alone'],
    ['TKT-261215-ABCD', 'TKT261215ABCD', true, 'same number, different spelling'],
    ['TKT-261215-ABCD', '5ABCD', true, 'a longer tail'],
    ['TKT-261215-ABCD', 'BCD', false, 'a tail shorter than four'],
    ['TKT-12345678', '12345678', true, 'equal normalised forms match even when barcode-shaped'],
    ['TKT-9912345678', '12345678', false, 'an 8-digit barcode never matches by suffix'],
    ['261215ABCD', 'X-261215-ABCD', true, 'a stored number of eight or more at the end of the typed one'],
    ['ABCD', 'XABCD', false, 'a stored number under eight characters is no tail'],
    ['', 'ABCD', false, 'empty stored number'],
    ['TKT-261215-ABCD', '  ', false, 'empty typed number'],
  ])('%s ~ %s → %s (%s)', (stored, typed, expected, _why) => {
    expect(ticketMatches(stored, typed)).toBe(expected);
  });
});

describe('receiptMatches', () => {
  test.each([
    ['RCP-ABC123DEF456', 'RCP-ABC123DEF457', true, '12-character cores differing in the last character'],
    ['RCP-ABC123DEF456', 'RCP-ABC123DEF499', true, 'differing in the last two characters'],
    ['RCP-ABC123DEF456', 'RCP-ABC123DXX456', false, 'differing elsewhere'],
    ['RCP-5012345678900', 'RCP-5012345678901', false, 'a 13-digit core is a product barcode: only equality'],
    ['RCP-5012345678900', '5012345678900', true, 'equal cores'],
    ['RCP-261215-0001', 'rcp2612150001', true, 'equal normalised forms'],
    ['RCP-261215-0001-XYZ', '2612150001', true, 'a fragment of eight or more inside'],
    ['RCP-261215-0001', '0001', false, 'too short a fragment'],
    ['RCP-ABC123DEF456', 'RCP-ABC123DEF45', true, 'a fragment of the stored number'],
    ['RCP-ABC123DEF456', 'RCP-XBC123DEF456', false, 'same length, differing at the front'],
    ['', 'RCP1', false, 'empty stored'],
    ['RCP-ABC123', 'RCP', false, 'a bare prefix has no core'],
  ])('%s ~ %s → %s (%s)', (stored, typed, expected, _why) => {
    expect(receiptMatches(stored, typed)).toBe(expected);
  });
});

describe('burst detection', () => {
  test.each([
    ['1234567', [10, 10, 10, 10, 10, 10], true, 'a scanner burst'],
    ['1234', [150, 150, 150], false, 'a person typing'],
    ['1234', [10, 150, 150], true, 'one fast gap of three is 60 % rounded down'],
    ['123', [10, 10], false, 'shorter than the minimum'],
    ['1234', [], false, 'no gap measured'],
  ])('%s with gaps %j → %s (%s)', (text, gaps, expected, _why) => {
    expect(countsAsScan(text, gaps, 4)).toBe(expected);
  });
  test('a text the page always accepts needs no timing', () => {
    expect(countsAsScan('#TKT-1234', [], 4, GLOBAL_SCAN_PATTERN)).toBe(true);
    expect(countsAsScan('ab c', [], 4, GLOBAL_SCAN_PATTERN)).toBe(false);
  });
});

test.each([
  ['TKT-261215-ABCD', ['ticket']],
  ['RCP-261215-0001', ['receipt']],
  ['261215AB12', ['ticket']],
  ['ABCDEFGHIJ', ['ticket', 'receipt']],
  ['5012345678900', ['ticket', 'receipt']],
  ['ABC', []],
  ['https://example.test/x', []],
  ['  ', []],
])('a scan of %j is looked up as %j', (code, kinds) => {
  expect(scanLookups(code).map((route) => route.kind)).toEqual(kinds);
});
