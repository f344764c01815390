import { describe, expect, test } from 'vitest';
import {
  categoryOrDefault,
  deviceKeptSettings,
  mergeSettings,
  normaliseCategories,
  normaliseCategory,
  sameCategory,
  settingsDefaults,
  vatRateOf,
} from './shop-settings';

describe('categories', () => {
  test('a list with accessory, Phones, ACCESSORIES and an empty entry', () => {
    expect(normaliseCategories(['accessory', 'Phones', 'ACCESSORIES', ''])).toEqual(['Accessories', 'Phones', '']);
  });
  test.each([
    [' Accessory ', 'Accessories'],
    ['accessories', 'Accessories'],
    ['Accessorise', 'Accessorise'],
    ['Screen', 'Screen'],
  ])('normaliseCategory(%j) = %j', (name, expected) => expect(normaliseCategory(name)).toBe(expected));
  test.each([
    ['accessory', 'Accessories', true],
    ['Screen', 'screen', true],
    ['', '', false],
    ['Screen', 'Battery', false],
  ])('sameCategory(%j, %j) = %s', (a, b, expected) => expect(sameCategory(a, b)).toBe(expected));
  test.each([
    ['', 'Accessories'],
    [null, 'Accessories'],
    ['accessory', 'Accessories'],
    ['Part', 'Part'],
  ])('categoryOrDefault(%j) = %j', (name, expected) => expect(categoryOrDefault(name)).toBe(expected));
});

describe('the settings object', () => {
  test('defaults follow the shop type', () => {
    expect(settingsDefaults('vehicle_garage').inventory_categories).toEqual(['Tyre', 'Brake', 'Oil', 'Filter', 'Battery', 'Other']);
    expect(settingsDefaults('phone_repair').repair_extras).toEqual([
      { key: 'tempered_glass', label: 'Tempered Glass', commissionable: true },
      { key: 'accessory', label: 'Accessories', commissionable: true },
    ]);
    expect(settingsDefaults(undefined)).toMatchObject({ currency_code: 'GBP', screen_lock_timeout_minutes: 5, screen_lock_return_page: '/pos' });
  });

  test("the row overrides defaults, device-kept values override the row, and bookkeeping stays out", () => {
    const row = { shop_id: 's1', vat_rate: 0, currency_code: 'EUR', logo_size: null, receipt_footer: 'Ta!', _syncStatus: 'pending' };
    const device = { logo_size: 80, receipt_footer: 'Cheers' };
    const merged = mergeSettings(settingsDefaults('retail'), row, device);
    expect(merged).toMatchObject({ vat_rate: 0, currency_code: 'EUR', logo_size: 80, receipt_footer: 'Cheers', shop_id: 's1' });
    expect(merged).not.toHaveProperty('_syncStatus');
  });

  test('a null in the row keeps the default; stored categories are normalised', () => {
    const merged = mergeSettings(settingsDefaults('general'), { screen_lock_return_page: null, inventory_categories: ['accessory', 'Tools'] });
    expect(merged.screen_lock_return_page).toBe('/pos');
    expect(merged.inventory_categories).toEqual(['Accessories', 'Tools']);
  });

  test('device-kept values are read from their keys; unreadable ones are ignored', () => {
    expect(
      deviceKeptSettings([
        ['tillora-pos-shop-setting-logo_size', '80'],
        ['tillora-pos-shop-setting-broken', '{'],
        ['tillora-pos-settings', '{}'],
      ]),
    ).toEqual({ logo_size: 80 });
  });

  test.each([
    [{ vat_rate: 17.5 }, 17.5],
    [{ vat_rate: '5' }, 5],
    [{ vat_rate: 'x' }, 20],
    [{}, 20],
    [null, 20],
  ])('vatRateOf(%j) = %d', (settings, rate) => expect(vatRateOf(settings)).toBe(rate));
});
