import { describe, expect, test } from 'vitest';
import {
  canOpenSettingsTab,
  chooseSettingsTab,
  searchSettingsSections,
  SETTINGS_SEARCH_LIMIT,
  tabFromAddress,
  visibleSettingsTabs,
  type SearchableSection,
  type SettingsTabId,
} from './settings-tabs';

describe('settings tab check', () => {
  const settingsDirectorOnly = { settings: ['director'] };
  test.each<[string, SettingsTabId, string | null, Record<string, unknown> | null, boolean]>([
    ['no rules: open', 'security', 'sales', null, true],
    ['no role: open', 'security', null, settingsDirectorOnly, true],
    ['no "settings" entry: open', 'people', 'sales', { stats: ['director'] }, true],
    ['"settings" entry lists the role', 'people', 'director', settingsDirectorOnly, true],
    ['"settings" entry leaves the role out', 'people', 'sales', settingsDirectorOnly, false],
    ['own entry beats the page entry', 'hardware', 'sales', { settings: ['director'], 'settings:hardware': ['sales'] }, true],
    ['own entry closes a tab the page entry opens', 'hardware', 'director', { settings: ['director'], 'settings:hardware': ['sales'] }, false],
    ['an empty own entry closes the tab to everyone', 'security', 'director', { 'settings:security': [] }, false],
    ['an alias opens its tab (payments → Commerce)', 'commerce', 'sales', { settings: ['director'], 'settings:payments': ['sales'] }, true],
    ['an alias opens its tab (staff → People)', 'people', 'manager', { settings: ['director'], 'settings:staff': ['manager'] }, true],
    ['"account" opens Integrations too', 'integrations', 'admin', { settings: ['director'], 'settings:account': ['admin'] }, true],
    ['a non-list entry counts as absent', 'shop', 'sales', { settings: ['director'], 'settings:shop': 'sales' }, false],
  ])('%s', (_why, tab, role, config, open) => {
    expect(canOpenSettingsTab(tab, role, config)).toBe(open);
  });

  test('the platform owner sees only Account; others see the open tabs in page order', () => {
    expect(visibleSettingsTabs({ role: null, isOwner: true, roleAccess: null }).map((t) => t.label)).toEqual(['Account']);
    const tabs = visibleSettingsTabs({ role: 'sales', isOwner: false, roleAccess: { settings: ['director'], 'settings:security': ['sales'], 'settings:promo': ['sales'] } });
    expect(tabs.map((t) => t.label)).toEqual(['Commerce', 'Security']);
  });
});

test.each<[string | null, SettingsTabId | null]>([
  ['people', 'people'],
  ['General', 'shop'],
  ['inventory', 'shop'],
  ['templates', 'documents'],
  ['receipt', 'documents'],
  ['promo', 'commerce'],
  ['payments', 'commerce'],
  ['staff', 'people'],
  ['metrics', 'people'],
  ['nonsense', null],
  [null, null],
])('address tab %s names %s', (value, tab) => {
  expect(tabFromAddress(value)).toBe(tab);
});

test('an unavailable tab falls back to the first visible one', () => {
  expect(chooseSettingsTab('security', ['shop', 'security'])).toBe('security');
  expect(chooseSettingsTab('security', ['people', 'account'])).toBe('people');
  expect(chooseSettingsTab(null, [])).toBeNull();
});

describe('section search', () => {
  const sections: SearchableSection[] = [
    { id: 'staff-members', tab: 'people', label: 'Staff members & PINs', keywords: ['add staff', 'role', 'deactivate'] },
    { id: 'role-access', tab: 'security', label: 'Role access matrix', keywords: ['permissions', 'access denied'] },
    { id: 'screen-lock', tab: 'security', label: 'Screen lock & device lock', keywords: ['idle', 'timeout'] },
  ];

  test.each([
    ['PIN', ['staff-members']],
    ['security lock', ['screen-lock']],
    ['ROLE', ['staff-members', 'role-access']],
    ['role permissions', ['role-access']],
    ['printer', []],
    ['   ', []],
  ])('"%s" finds %j', (query, ids) => {
    expect(searchSettingsSections(sections, query).map((s) => s.id)).toEqual(ids);
  });

  test('at most twelve results', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ id: `s${i}`, tab: 'shop' as const, label: `Receipt option ${i}`, keywords: [] }));
    expect(searchSettingsSections(many, 'receipt')).toHaveLength(SETTINGS_SEARCH_LIMIT);
  });
});
