import { describe, expect, test } from 'vitest';
import { barcodeOwner, generateShopBarcode, matchBarcode } from './shop-barcode';

describe('generated barcodes', () => {
  test('TL- and ten characters of digits and capitals without I and O', () => {
    for (let i = 0; i < 200; i++) expect(generateShopBarcode([])).toMatch(/^TL-[0-9A-HJ-NP-Z]{10}$/);
  });

  test('a code already in use (any case) is drawn again', () => {
    // Bytes 0 → "0000000000" first, then 1 → "1111111111".
    let draw = 0;
    const random = (bytes: Uint8Array<ArrayBuffer>) => bytes.fill(draw++);
    expect(generateShopBarcode(['tl-0000000000'], random)).toBe('TL-1111111111');
  });

  test('after 40 collisions: the time in base 36 and four random characters', () => {
    const same = (bytes: Uint8Array<ArrayBuffer>) => bytes.fill(33);
    expect(generateShopBarcode(['TL-ZZZZZZZZZZ'], same, () => 1_765_000_000_000)).toBe(`TL-${(1_765_000_000_000).toString(36).toUpperCase()}ZZZZ`);
  });
});

describe('matching a scanned code', () => {
  const items = [
    { id: '1', barcode: 'TL-ABC123' },
    { id: '2', barcode: '5012345678900' },
    { id: '3', barcode: '0400000000001' },
    { id: '4', barcode: '9400000000001' },
    { id: '5', barcode: null },
  ];
  test.each([
    ['tl-abc123', '1'],
    ['5012345678900', '2'],
    // A 12-digit scan of a 13-digit barcode with one more leading digit.
    ['012345678900', '2'],
    // Two 13-digit barcodes end with this code: neither is taken.
    ['400000000001', null],
    ['TL-ABC12', null],
    ['', null],
  ])('%j → %j', (code, id) => {
    expect(matchBarcode(items, code)?.id ?? null).toBe(id);
  });

  test('the owner of a barcode is found ignoring case and spaces, never the item itself', () => {
    expect(barcodeOwner(items, ' tl-abc123 ')?.id).toBe('1');
    expect(barcodeOwner(items, 'TL-ABC123', '1')).toBeNull();
    expect(barcodeOwner(items, '')).toBeNull();
  });
});
