import { describe, expect, test } from 'vitest';
import {
  accountDisplayName,
  buildNavigation,
  formatIdleRemaining,
  isNavItemActive,
  nextSidebarMode,
  normaliseNavLayout,
  unreadBadge,
  type NavInput,
} from './navigation';

const shopStaff: NavInput = {
  isOwner: false,
  isAdmin: false,
  showRepairsModule: true,
  repairsLabel: 'Repairs',
  navLayout: null,
  staffRole: 'director',
  roleAccess: {},
};
const labels = (input: Partial<NavInput>) => buildNavigation({ ...shopStaff, ...input }).map((item) => item.label);

describe('normaliseNavLayout', () => {
  test('drops unknown hrefs, appends missing ones in reference order, never hides Settings', () => {
    const layout = normaliseNavLayout({ order: ['/stats', '/elsewhere', '/pos', '/stats'], hidden: ['/settings', '/pos', '/nowhere'] });
    expect(layout.order.slice(0, 4)).toEqual(['/stats', '/pos', '/dashboard', '/repairs']);
    expect(layout.order).toHaveLength(12);
    expect(layout.hidden).toEqual(['/pos']);
  });
  test.each([null, 'text', { order: 'x', hidden: 5 }])('tolerates %j', (raw) => {
    expect(normaliseNavLayout(raw)).toEqual({ order: expect.arrayContaining(['/dashboard', '/settings']), hidden: [] });
  });
});

describe('buildNavigation', () => {
  test('the default shop menu with repairs after POS', () => {
    expect(labels({})).toEqual(['Dashboard', 'POS', 'Repairs', 'Customers', 'Emails', 'Inventory', 'Sales Records', 'Reports', 'Search', 'Staff', 'Stats', 'Settings']);
  });
  test('a shop without the repairs module, and the Jobs label', () => {
    expect(labels({ showRepairsModule: false })).not.toContain('Repairs');
    expect(labels({ repairsLabel: 'Jobs' })[2]).toBe('Jobs');
  });
  test('the layout reorders and hides, but Settings stays', () => {
    const menu = labels({ navLayout: { order: ['/stats', '/not-a-menu-path'], hidden: ['/settings', '/pos'] } });
    expect(menu[0]).toBe('Stats');
    expect(menu).not.toContain('POS');
    expect(menu).toContain('Settings');
  });
  test('roles filter the menu; no staff role shows nothing', () => {
    expect(labels({ staffRole: 'sales' })).not.toContain('Stats');
    expect(labels({ staffRole: 'sales', roleAccess: { emails: [] } })).not.toContain('Emails');
    expect(labels({ staffRole: null })).toEqual([]);
  });
  test('administrators get Admin last; the owner gets the owner menu whatever the role', () => {
    expect(labels({ isAdmin: true }).at(-1)).toBe('Admin');
    expect(labels({ isOwner: true, isAdmin: true, staffRole: null })).toEqual([
      'Shops',
      'Users',
      'Audit Log',
      'Platform',
      'Email Branding',
      'Receipt Branding',
      'Email Routing',
      'Email Templates',
      'Account',
    ]);
  });
});

test.each([
  ['/pos', '/pos', '', true],
  ['/pos', '/pos/checkout', '', true],
  ['/pos', '/posters', '', false],
  ['/admin?tab=shops', '/admin', '', true],
  ['/admin?tab=shops', '/admin', '?tab=users', false],
  ['/admin?tab=users', '/admin', '?tab=users', true],
  ['/admin', '/admin', '?tab=users', true],
])('isNavItemActive(%s, %s%s) = %s', (href, pathname, search, expected) => {
  expect(isNavItemActive(href, pathname, search)).toBe(expected);
});

test.each([
  [0, ''],
  [7, '7'],
  [99, '99'],
  [100, '99+'],
])('unread badge for %i', (count, badge) => expect(unreadBadge(count)).toBe(badge));

test.each([
  [30_000, '0:30', false],
  [29_999, '0:30', true],
  [299_001, '5:00', false],
  [61_000, '1:01', false],
  [0, '0:00', true],
])('idle countdown for %i ms', (ms, text, warning) => {
  expect(formatIdleRemaining(ms)).toEqual({ text, warning });
});

test('the side bar cycles full → icons → hidden → full', () => {
  expect([nextSidebarMode('full'), nextSidebarMode('icons'), nextSidebarMode('hidden')]).toEqual(['icons', 'hidden', 'full']);
});

test.each([
  [{ isOwner: true, settingsShopName: 'Ignored' }, 'Platform Owner'],
  [{ isOwner: false, settingsShopName: 'Fix-It Corner', shopName: 'Shop' }, 'Fix-It Corner'],
  [{ isOwner: false, settingsShopName: '  ', shopName: 'Shop' }, 'Shop'],
  [{ isOwner: false, email: 'a@b.test' }, 'a@b.test'],
  [{ isOwner: false }, 'Tillora POS'],
])('account name %j', (input, expected) => expect(accountDisplayName(input)).toBe(expected));
