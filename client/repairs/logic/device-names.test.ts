import { describe, expect, test } from 'vitest';
import { canonicalColour, canonicalDevice, canonicalMake, canonicalModel, colourSwatch, displayMake, learnDisplayNames, NEUTRAL_SWATCH } from './device-names';

describe('device names', () => {
  test.each([
    ['  iphone ', 'Apple'],
    ['SAMSNG', 'Samsung'],
    ['one   plus', 'OnePlus'],
    ['redmi', 'Xiaomi'],
    ['Caterpillar', 'CAT'],
    ['Framework', 'Framework'],
    ['', ''],
  ])('make %s is %s', (typed, make) => {
    expect(canonicalMake(typed)).toBe(make);
  });

  test.each([
    ['Apple', '11 pro max', 'iPhone 11 Pro Max'],
    ['apple', 'se2', 'iPhone SE (2020)'],
    ['Apple', 'watch', 'Apple Watch'],
    ['Apple', 'ipad   AIR', 'iPad Air'],
    ['Samsung', 'flip 5', 'Galaxy Z Flip 5'],
    ['Samsung', 's24 ultra', 'Galaxy S24 Ultra'],
    ['Google', 'iphone 99', 'iPhone 99'],
    ['Google', 'Pixel 8', 'Pixel 8'],
  ])('model %s %s is %s', (make, typed, model) => {
    expect(canonicalModel(make, typed)).toBe(model);
  });

  test.each([
    ['blk', 'Black'],
    ['space gray', 'Space Grey'],
    ['シルバー', 'Silver'],
    ['sunset ORANGE', 'Sunset Orange'],
    ['blk/wht', 'Black/White'],
    ['black / BLK / white / red', 'Black/White'],
    ['', ''],
  ])('colour %s is %s', (typed, colour) => {
    expect(canonicalColour(typed)).toBe(colour);
  });

  test.each([
    ['Rose Gold', '#e0a39a'],
    ['sunset orange', '#f97316'],
    ['dark teal', '#06433d'],
    ['pale pink', '#f9b1d7'],
    ['ultraviolet', NEUTRAL_SWATCH],
  ])('the swatch of %s is %s', (colour, swatch) => {
    expect(colourSwatch(colour)).toBe(swatch);
  });
});

describe('the canonical rewrite of stored devices', () => {
  test.each([
    ['an iPhone typed as the make with no model', { device_make: 'iphone 13', device_model: '', colour: null }, { device_make: 'Apple', device_model: 'iPhone 13', colour: null }],
    ['an alias make and a lower-case colour', { device_make: 'galaxy', device_model: 's21', colour: 'blk' }, { device_make: 'Samsung', device_model: 'Galaxy S21', colour: 'Black' }],
    ['a canonical row', { device_make: 'Apple', device_model: 'iPhone 13', colour: 'Black' }, null],
  ])('%s', (_why, row, expected) => {
    expect(canonicalDevice(row)).toEqual(expected);
  });
});

describe('display names of the shop', () => {
  test('a make typed differently only in case becomes its display name; any other text does not', () => {
    const names = learnDisplayNames({ makes: {}, models: {} }, 'APPLE', 'iphone 13');
    expect(names).toEqual({ makes: { apple: 'APPLE' }, models: { 'apple|iphone 13': 'iphone 13' } });
    expect(displayMake('apple', names!)).toBe('APPLE');
    expect(learnDisplayNames({ makes: {}, models: {} }, 'appl', 'se')).toBeNull();
  });
});
