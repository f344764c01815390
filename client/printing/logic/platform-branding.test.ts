import { expect, test } from 'vitest';
import { mergePlatformBranding, platformBrandingTextLines, receiptPlatformBrandingDefaults, showsPlatformBranding } from './platform-branding';

const defaults = receiptPlatformBrandingDefaults('https://tillora.example/');

test('defaults and a stored record over them', () => {
  expect(defaults).toEqual({
    enabled: true,
    brand_name: 'Tillora POS',
    logo_url: 'https://tillora.example/icon-192x192.png',
    tagline: 'Receipt powered by',
    url: 'https://tillora.example',
    primary_colour: '#059669',
  });
  expect(mergePlatformBranding({ brand_name: 'Acme', enabled: false, tagline: '', url: 7 }, defaults)).toMatchObject({ brand_name: 'Acme', enabled: false, tagline: 'Receipt powered by', url: 'https://tillora.example' });
});

test.each([
  ['no branding section', [], true],
  ['an enabled section', [{ id: 'b', type: 'platform_branding', order: 0, enabled: true }], true],
  ['a disabled section', [{ id: 'b', type: 'platform_branding', order: 0, enabled: false }], false],
])('shown with %s', (_name, sections, shown) => {
  expect(showsPlatformBranding(defaults, sections)).toBe(shown);
  expect(showsPlatformBranding({ ...defaults, enabled: false }, sections)).toBe(false);
});

test('text lines', () => {
  expect(platformBrandingTextLines({ ...defaults, url: 'http://shop.example/' })).toEqual(['-'.repeat(32), 'Receipt powered by', 'Tillora POS', 'shop.example', '']);
});
