import { describe, expect, test } from 'vitest';
import { decidePageAccess, decideRoute, isPublicPath, normalisePath, type RoutingSession } from './route-rules';

const signedOut: RoutingSession = { loading: false, signedIn: false, shopsReady: true, shopCount: 0, hasActiveShop: false, isOwner: false, isAdmin: false };
const oneShop: RoutingSession = { ...signedOut, signedIn: true, shopCount: 1, hasActiveShop: true };
const twoShopsNoneActive: RoutingSession = { ...oneShop, shopCount: 2, hasActiveShop: false };
const noShops: RoutingSession = { ...oneShop, shopCount: 0, hasActiveShop: false };
const admin: RoutingSession = { ...oneShop, isAdmin: true };
const owner: RoutingSession = { ...signedOut, signedIn: true, isOwner: true, isAdmin: true };

test.each([
  ['/', '/'],
  ['', '/'],
  ['/pos/', '/pos'],
  ['/pos?x=1', '/pos'],
])('normalisePath(%j) = %j', (path, expected) => expect(normalisePath(path)).toBe(expected));

test.each([
  ['/', true],
  ['/get-started', true],
  ['/guide/', true],
  ['/auth/callback', true],
  ['/downloads/linux/latest.json', true],
  ['/.well-known/x', true],
  ['/public/a', true],
  ['/authx', false],
  ['/select-shop', false],
  ['/pos', false],
])('isPublicPath(%s) = %s', (path, expected) => expect(isPublicPath(path)).toBe(expected));

describe('decideRoute', () => {
  test.each<[string, RoutingSession, string, ReturnType<typeof decideRoute>]>([
    ['loading on a shop page', { ...signedOut, loading: true }, '/pos', { kind: 'connecting' }],
    ['loading on a public page', { ...signedOut, loading: true }, '/guide', { kind: 'show', frame: 'bare' }],
    ['signed in on /login with one shop', oneShop, '/login', { kind: 'redirect', to: '/dashboard' }],
    ['signed in on /forgot-password without shops', noShops, '/forgot-password', { kind: 'redirect', to: '/get-started' }],
    ['signed in on /login, two shops, none active', twoShopsNoneActive, '/login/', { kind: 'redirect', to: '/select-shop' }],
    ['admin on /login', admin, '/login', { kind: 'redirect', to: '/admin' }],
    ['signed in on /login before the shops are known', { ...oneShop, shopsReady: false }, '/login', { kind: 'show', frame: 'bare' }],
    ['admin on a shop page', admin, '/repairs', { kind: 'redirect', to: '/admin' }],
    ['owner on a shop sub-page', owner, '/pos/checkout', { kind: 'redirect', to: '/admin' }],
    ['owner on settings', owner, '/settings', { kind: 'show', frame: 'full' }],
    ['two shops, none active, on /pos', twoShopsNoneActive, '/pos', { kind: 'redirect', to: '/select-shop' }],
    ['two shops, none active, on the picker', twoShopsNoneActive, '/select-shop', { kind: 'show', frame: 'no-nav' }],
    ['two shops, none active, creating a shop', twoShopsNoneActive, '/get-started', { kind: 'show', frame: 'bare' }],
    ['admin with two shops, none active, on the console', { ...twoShopsNoneActive, isAdmin: true }, '/admin', { kind: 'show', frame: 'full' }],
    [
      'no shops on a shop page',
      noShops,
      '/dashboard',
      { kind: 'redirect', to: '/get-started', warning: '[LayoutWrapper] No shops found — redirecting to /get-started' },
    ],
    ['no shops on the picker', noShops, '/select-shop', { kind: 'show', frame: 'no-nav' }],
    ['no shops on a public page', noShops, '/', { kind: 'show', frame: 'bare' }],
    ['shops not known yet', { ...noShops, shopsReady: false }, '/dashboard', { kind: 'show', frame: 'full' }],
    ['signed out on a shop page', signedOut, '/pos', { kind: 'redirect', to: '/login' }],
    ['signed out on the picker', signedOut, '/select-shop', { kind: 'redirect', to: '/login' }],
    ['signed out on a public page', signedOut, '/privacy-policy', { kind: 'show', frame: 'bare' }],
    ['one shop on a shop page', oneShop, '/pos', { kind: 'show', frame: 'full' }],
  ])('%s', (_why, session, path, expected) => {
    expect(decideRoute(path, session)).toEqual(expected);
  });
});

describe('decidePageAccess', () => {
  const base = { path: '/pos', isOwner: false, isAdmin: false, staffRole: 'sales', screenLocked: false, roleAccess: {} };
  test.each([
    ['a role with access', {}, 'allowed'],
    ['a role without access', { path: '/stats' }, 'denied'],
    ['a sub-page guarded by its page key', { path: '/stats/live' }, 'denied'],
    ['the shop closing the page', { roleAccess: { pos: ['manager'] } }, 'denied'],
    ['no staff and no lock', { staffRole: null }, 'denied'],
    ['no staff under the lock', { staffRole: null, screenLocked: true }, 'allowed'],
    ['platform administrator', { staffRole: null, isAdmin: true, path: '/stats' }, 'allowed'],
    ['the shop picker', { staffRole: null, path: '/select-shop' }, 'allowed'],
  ])('%s', (_why, overrides, expected) => {
    expect(decidePageAccess({ ...base, ...overrides })).toBe(expected);
  });
});
