import { describe, expect, test } from 'vitest';
import {
  effectiveScreenLock,
  idleExpiryAction,
  idleTimeoutMs,
  isPersistentStaffSession,
  lockOnLeaving,
  lockRefusal,
  lockReturnPage,
  pickDeviceScreenLock,
  type DeviceScreenLock,
  type LockRequestState,
} from './screen-lock-rules';

const NOW = 1_000_000;
const quiet: LockRequestState = {
  now: NOW,
  applies: true,
  persistentStaffSession: false,
  busy: false,
  lastUnlockAt: 0,
  lastPageChangeAt: 0,
  lastFocusAt: 0,
  lastVisibleAt: 0,
};

describe('lock refusal', () => {
  test.each<[string, Parameters<typeof lockRefusal>[0], Partial<LockRequestState>, string | null]>([
    ['a quiet till locks', 'idle', {}, null],
    ['not for this user or page', 'manual', { applies: false }, 'screen lock does not apply'],
    ['a persistent staff session stops automatic locks', 'idle', { persistentStaffSession: true }, 'persistent staff session'],
    ['…but not a manual lock', 'manual', { persistentStaffSession: true }, null],
    ['busy', 'manual', { busy: true }, 'busy'],
    ['2.9 s after an unlock', 'manual', { lastUnlockAt: NOW - 2_999 }, 'just unlocked'],
    ['3 s after an unlock', 'manual', { lastUnlockAt: NOW - 3_000 }, null],
    ['1.9 s after a page change', 'scheduled', { lastPageChangeAt: NOW - 1_999 }, 'page just changed'],
    ['focus 2.9 s ago', 'page-hide', { lastFocusAt: NOW - 2_999 }, 'window just gained focus'],
    ['focus does not hold back a resume', 'resume', { lastFocusAt: NOW - 10, lastVisibleAt: NOW - 10 }, null],
    ['visible 4.9 s ago holds back a startup lock', 'startup', { lastVisibleAt: NOW - 4_999 }, 'tab just became visible'],
    ['visible 4.9 s ago does not hold back an idle retry', 'idle-retry', { lastVisibleAt: NOW - 4_999 }, null],
    ['visible 1.9 s ago holds back an idle lock', 'idle', { lastVisibleAt: NOW - 1_999 }, 'tab just became visible'],
    ['visible 2 s ago lets an idle lock through', 'idle', { lastVisibleAt: NOW - 2_000 }, null],
  ])('%s', (_why, source, state, expected) => {
    expect(lockRefusal(source, { ...quiet, ...state })).toBe(expected);
  });

  test('a forced idle lock ignores focus and visibility but not busy or a fresh unlock', () => {
    const recent = { ...quiet, lastFocusAt: NOW - 10, lastVisibleAt: NOW - 10 };
    expect(lockRefusal('idle', recent, { ignoreFocusAndVisibility: true })).toBeNull();
    expect(lockRefusal('idle', { ...recent, busy: true }, { ignoreFocusAndVisibility: true })).toBe('busy');
    expect(lockRefusal('idle', { ...recent, lastUnlockAt: NOW - 10 }, { ignoreFocusAndVisibility: true })).toBe('just unlocked');
  });
});

test.each([
  [true, 5, 300_000],
  [true, 0, 0],
  [false, 5, 60_000],
  [false, 0, 60_000],
  [true, Number.NaN, 0],
])('idle timeout with keep-signed-in %s and %d minutes is %d ms', (keep, minutes, ms) => {
  expect(idleTimeoutMs(keep, minutes)).toBe(ms);
});

describe('idle expiry', () => {
  const base = { now: NOW, hidden: false, busy: false, lastBusyEndedAt: 0, lastPageChangeAt: 0, lastUnlockAt: 0 };
  test.each([
    ['hidden tab waits', { hidden: true }, 'defer'],
    ['a print under way restarts', { busy: true }, 'restart'],
    ['3.9 s after the busy guard ended restarts', { lastBusyEndedAt: NOW - 3_999 }, 'restart'],
    ['4 s after the busy guard ended locks', { lastBusyEndedAt: NOW - 4_000 }, 'lock'],
    ['a page change 3 s ago restarts', { lastPageChangeAt: NOW - 3_000 }, 'restart'],
    ['an unlock 2 s ago skips', { lastUnlockAt: NOW - 2_000 }, 'skip'],
    ['otherwise lock', {}, 'lock'],
  ])('%s', (_why, state, expected) => {
    expect(idleExpiryAction({ ...base, ...state })).toBe(expected);
  });
});

describe('screen-lock settings in force', () => {
  const shop = { screen_lock_timeout_minutes: 15, screen_lock_return_page: '/repairs', screen_lock_on_page_change: false };
  const device = (overrides: Partial<DeviceScreenLock>): DeviceScreenLock => ({ mode: 'custom', staff_session_persistent: false, savedAt: 1, ...overrides });

  test('the shop decides in global mode and fills in defaults', () => {
    expect(effectiveScreenLock(shop, device({ mode: 'global', screen_lock_timeout_minutes: 1 }))).toEqual({
      screen_lock_timeout_minutes: 15,
      screen_lock_after_sale_seconds: 10,
      screen_lock_after_repair_seconds: 10,
      screen_lock_on_page_change: false,
      screen_lock_return_page: '/repairs',
    });
    expect(effectiveScreenLock(null, null).screen_lock_return_page).toBe('/pos');
    expect(effectiveScreenLock({ screen_lock_return_page: '' }, null).screen_lock_return_page).toBe('');
  });

  test('custom mode overrides value by value; "__shop__" keeps the shop page', () => {
    const values = effectiveScreenLock(shop, device({ screen_lock_timeout_minutes: 2, screen_lock_return_page: '__shop__' }));
    expect(values.screen_lock_timeout_minutes).toBe(2);
    expect(values.screen_lock_return_page).toBe('/repairs');
    expect(values.screen_lock_on_page_change).toBe(false);
    expect(effectiveScreenLock(shop, device({ screen_lock_return_page: '' })).screen_lock_return_page).toBe('');
  });

  test('persistent staff sessions only in custom mode', () => {
    expect(isPersistentStaffSession(device({ staff_session_persistent: true }))).toBe(true);
    expect(isPersistentStaffSession(device({ mode: 'global', staff_session_persistent: true }))).toBe(false);
    expect(isPersistentStaffSession(null)).toBe(false);
  });

  test('the newest stored copy wins; foreign and broken keys are ignored', () => {
    const picked = pickDeviceScreenLock([
      ['tillora-pos-device-screen-lock', JSON.stringify({ mode: 'custom', savedAt: 5, screen_lock_timeout_minutes: 1 })],
      ['i_1_abcdefgh:tillora-pos-device-screen-lock', JSON.stringify({ mode: 'custom', savedAt: 9, screen_lock_timeout_minutes: 2 })],
      ['i_2_x:tillora-pos-device-screen-lock', '{broken'],
      ['other-tillora-pos-device-screen-lock', JSON.stringify({ mode: 'custom', savedAt: 99 })],
    ]);
    expect(picked).toMatchObject({ mode: 'custom', savedAt: 9, screen_lock_timeout_minutes: 2 });
    expect(pickDeviceScreenLock([])).toBeNull();
  });
});

test.each([
  ['/pos', '/repairs', { navigateTo: '/pos', remember: '/pos' }],
  ['/pos', '/pos/', { navigateTo: null, remember: '/pos/' }],
  ['', '/repairs', { navigateTo: null, remember: '/repairs' }],
])('return page %j from %j', (returnPage, current, expected) => {
  expect(lockReturnPage(returnPage, current)).toEqual(expected);
});

test.each([
  [{ keepSignedIn: true, device: null, deviceFlag: 'true', shopSetting: true }, false],
  [{ keepSignedIn: false, device: null, deviceFlag: null, shopSetting: true }, true],
  [{ keepSignedIn: false, device: null, deviceFlag: 'false', shopSetting: true }, false],
  [
    { keepSignedIn: false, device: { mode: 'custom', staff_session_persistent: false, savedAt: 1, screen_lock_on_page_change: true } as DeviceScreenLock, deviceFlag: 'false', shopSetting: false },
    true,
  ],
])('leaving the app locks: %j → %s', (input, expected) => expect(lockOnLeaving(input)).toBe(expected));
