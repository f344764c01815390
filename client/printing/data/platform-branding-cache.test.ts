import { expect, test } from 'vitest';
import { receiptPlatformBrandingDefaults } from '../logic/platform-branding';
import { PlatformBrandingCache } from './platform-branding-cache';

const defaults = receiptPlatformBrandingDefaults('https://tillora.example/');

test('the cache: fresh for 60 s, route first, then the table, then the last value or the defaults', async () => {
  let now = 0;
  const calls: string[] = [];
  let route: () => unknown = () => ({ brand_name: 'From route' });
  let table: () => unknown = () => ({ brand_name: 'From table' });
  const cache = new PlatformBrandingCache({
    fromRoute: async () => (calls.push('route'), route()),
    fromTable: async () => (calls.push('table'), table()),
    defaults: () => defaults,
    now: () => now,
  });
  expect(cache.current()).toEqual(defaults);
  expect((await cache.get()).brand_name).toBe('From route');
  now = 59_000;
  await cache.get();
  expect(calls).toEqual(['route']);
  now = 61_000;
  route = () => {
    throw new Error('404');
  };
  expect((await cache.get()).brand_name).toBe('From table');
  now = 200_000;
  table = () => null;
  expect((await cache.get()).brand_name).toBe('From table');
  expect(cache.current().brand_name).toBe('From table');
});
