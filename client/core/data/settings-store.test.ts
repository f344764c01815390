// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from 'vitest';
import { formatMoney, initialSettings, refreshSettings, SETTINGS_CACHE_KEY, type SettingsSources } from './settings-store';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

test('offline start: the cache is in force at once; without one, the defaults of the shop type', () => {
  expect(initialSettings('vehicle_garage').inventory_categories).toEqual(['Tyre', 'Brake', 'Oil', 'Filter', 'Battery', 'Other']);
  localStorage.setItem(SETTINGS_CACHE_KEY, JSON.stringify({ shop_id: 's1', vat_rate: 5, inventory_categories: ['accessory'] }));
  expect(initialSettings('retail', 's1')).toMatchObject({ vat_rate: 5, inventory_categories: ['Accessories'], currency_code: 'GBP' });
  expect(initialSettings('retail', 's2').vat_rate).toBe(20);
});

test('a value kept on the device wins over the server row, which wins over the local row', async () => {
  localStorage.setItem('tillora-pos-shop-setting-logo_size', '72');
  const seen: Array<Record<string, unknown>> = [];
  const sources: SettingsSources = {
    readLocalRow: async () => ({ shop_id: 's1', receipt_footer: 'local', logo_size: 10 }),
    fetchServerRow: async () => ({ row: { shop_id: 's1', receipt_footer: 'server', currency_code: 'EUR', logo_size: null } }),
  };
  expect(await refreshSettings('s1', 'general', sources, (s) => seen.push(s))).toEqual({});
  expect(seen.map((s) => [s.receipt_footer, s.logo_size])).toEqual([
    ['local', 72],
    ['server', 72],
  ]);
  expect(JSON.parse(localStorage.getItem(SETTINGS_CACHE_KEY) ?? '{}')).toMatchObject({ receipt_footer: 'server', logo_size: 72 });
  expect(formatMoney(1234.5)).toBe('€1,234.50');
  expect(formatMoney(1, 'GBP')).toBe('£1.00');
});

test('a failed server fetch is logged and keeps the last settings', async () => {
  const seen: unknown[] = [];
  const sources: SettingsSources = {
    readLocalRow: async () => null,
    fetchServerRow: async () => ({ row: null, error: 'network_timeout' }),
  };
  expect(await refreshSettings('s1', 'general', sources, (s) => seen.push(s))).toEqual({ error: 'network_timeout' });
  expect(seen).toEqual([]);
  expect(console.warn).toHaveBeenCalledWith('[SettingsProvider] Fetch error:', 'network_timeout');
  expect(formatMoney(2)).toBe('£2.00');
});

test('the category clean-up runs after each load; its failure is only logged', async () => {
  const migrated: string[] = [];
  const sources: SettingsSources = {
    readLocalRow: async () => ({ shop_id: 's1' }),
    fetchServerRow: async () => ({ row: { shop_id: 's1' } }),
    migrate: async (shopId) => {
      migrated.push(shopId);
      throw new Error('store closed');
    },
  };
  expect(await refreshSettings('s1', 'general', sources, () => {})).toEqual({});
  expect(migrated).toEqual(['s1', 's1']);
  expect(console.warn).toHaveBeenCalledWith('[SettingsProvider] Category clean-up failed:', expect.any(Error));
});
