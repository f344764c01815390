import { describe, expect, test } from 'vitest';
import { appPinHash, decideAppLock, holdCountdown, makeInstallPrefix, mayRelockOnResume, newPinError, sameHash, type ResumeInput } from './app-lock-rules';

const NOW = 10_000_000;

describe('deciding the app lock', () => {
  const base = { now: NOW, userId: 'u1', hasPin: true, unlockedThisSession: false, verifyStartedAt: 0, unlockedAt: 0 };
  test.each([
    ['a PIN and no unlock this session locks', {}, 'locked'],
    ['unlocked earlier this session', { unlockedThisSession: true }, 'unlocked'],
    ['no PIN', { hasPin: false }, 'unlocked'],
    ['no user', { userId: null }, 'unlocked'],
    ['a PIN check started 14 s ago', { verifyStartedAt: NOW - 14_000 }, 'skip'],
    ['an unlock 14 s ago', { unlockedAt: NOW - 14_000 }, 'skip'],
    ['an unlock 15 s ago', { unlockedAt: NOW - 15_000 }, 'locked'],
  ])('%s', (_why, overrides, expected) => expect(decideAppLock({ ...base, ...overrides })).toBe(expected));
});

describe('coming back from the background', () => {
  const base: ResumeInput = {
    now: NOW,
    hasPin: true,
    verifyStartedAt: 0,
    unlockedAt: 0,
    staffPinPending: false,
    permissionAnnouncedAt: 0,
    busy: false,
    keyboardOpen: false,
    locked: false,
    lockShownAt: 0,
    backgroundSince: NOW - 4_000,
  };
  test.each([
    ['four seconds away re-locks', {}, true],
    ['two seconds away does not', { backgroundSince: NOW - 2_000 }, false],
    ['unlocked 59 s ago does not', { unlockedAt: NOW - 59_000 }, false],
    ['unlocked 60 s ago does', { unlockedAt: NOW - 60_000 }, true],
    ['a permission dialog 4 s ago', { permissionAnnouncedAt: NOW - 4_000 }, false],
    ['busy', { busy: true }, false],
    ['soft keyboard open', { keyboardOpen: true }, false],
    ['a staff PIN pending', { staffPinPending: true }, false],
    ['already locked', { locked: true }, false],
    ['lock shown 4 s ago', { lockShownAt: NOW - 4_000 }, false],
    ['no PIN', { hasPin: false }, false],
  ])('%s', (_why, overrides, expected) => expect(mayRelockOnResume({ ...base, ...overrides })).toBe(expected));
});

test.each([
  ['123', '123', 'PIN must be 4–8 digits.'],
  ['123456789', '123456789', 'PIN must be 4–8 digits.'],
  ['12a4', '12a4', 'PIN must be 4–8 digits.'],
  ['1234', '1234', null],
  ['12345678', '12345678', null],
  ['1234', '1235', 'PINs do not match.'],
])('new PIN %s / %s → %s', (pin, confirm, error) => expect(newPinError(pin, confirm)).toBe(error));

test.each([
  [300_000, 'Unlocking in 5:00'],
  [61_001, 'Unlocking in 1:02'],
  [0, 'Unlocking in 0:00'],
])('hold-back countdown %d', (ms, text) => expect(holdCountdown(ms)).toBe(text));

test('install prefix shape', () => {
  let n = 0;
  const prefix = makeInstallPrefix(1_765_000_000_000, () => (n++ % 36) / 36);
  expect(prefix).toBe('i_1765000000000_01234567');
  expect(makeInstallPrefix(5, Math.random)).toMatch(/^i_5_[0-9a-z]{8}$/);
});

test('the app PIN hash is the SHA-256 of PIN and salt, in lower-case hex', async () => {
  // sha256("1234") — the salt is appended, so an empty salt gives the plain digest.
  expect(await appPinHash('1234', '')).toBe('03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4');
  const salted = await appPinHash('1234', 'x'.repeat(25));
  expect(salted).toMatch(/^[0-9a-f]{64}$/);
  expect(salted).not.toBe(await appPinHash('1235', 'x'.repeat(25)));
  expect(sameHash(salted, salted)).toBe(true);
  expect(sameHash(salted, salted.slice(1))).toBe(false);
});
