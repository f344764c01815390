import { describe, expect, test } from 'vitest';
import { clampShift, migrateDesktopPrefs, parseDeviceReceiptPrintPrefs, starImageOffset } from './receipt-alignment';

describe('device alignment', () => {
  test.each([
    [null, { horizontal_shift_dots: 0, alignment_epoch: 2 }],
    ['not json', { horizontal_shift_dots: 0, alignment_epoch: 2 }],
    ['{"horizontal_shift_dots": -30, "alignment_epoch": 2}', { horizontal_shift_dots: -24, alignment_epoch: 2 }],
    ['{"horizontal_shift_dots": 3.6}', { horizontal_shift_dots: 4, alignment_epoch: 1 }],
    ['{"horizontal_shift_dots": "x", "alignment_epoch": 2}', { horizontal_shift_dots: 0, alignment_epoch: 2 }],
  ])('reading %j', (text, expected) => {
    expect(parseDeviceReceiptPrintPrefs(text)).toEqual(expected);
  });

  test.each([
    [30, 24],
    [-5, -5],
    [true, 0],
    [null, 0],
  ])('clamping %j', (value, expected) => {
    expect(clampShift(value)).toBe(expected);
  });

  test('an old desktop record loses the 7 dots the program no longer adds, once', () => {
    expect(migrateDesktopPrefs({ horizontal_shift_dots: -10, alignment_epoch: 1 })).toEqual({ horizontal_shift_dots: -3, alignment_epoch: 2 });
    expect(migrateDesktopPrefs({ horizontal_shift_dots: 5, alignment_epoch: 1 })).toEqual({ horizontal_shift_dots: 5, alignment_epoch: 2 });
    expect(migrateDesktopPrefs({ horizontal_shift_dots: -10, alignment_epoch: 2 })).toBeNull();
  });
});

describe('Star raster printers', () => {
  test.each([
    [576, -5, { width: 576, x: -22 }],
    [384, 0, { width: 384, x: -16 }],
    [420, 3, { width: 384, x: -13 }],
  ])('an image %i wide with shift %i', (width, shift, expected) => {
    expect(starImageOffset(width, shift)).toEqual(expected);
  });
});
