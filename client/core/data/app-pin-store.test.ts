// @vitest-environment jsdom
import { beforeEach, expect, test } from 'vitest';
import {
  appPinStatus,
  clearAppPin,
  clearUnlockHold,
  isPinPromptSeen,
  isUnlockHeld,
  markPinPromptSeen,
  setAppPin,
  setUnlockHoldUntil,
  verifyAppPin,
} from './app-pin-store';
import { INSTALL_PREFIX_KEY } from './device-storage';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

test('a PIN is kept only as a hash under this installation, and verified against it', async () => {
  expect(appPinStatus('u1').hasPin).toBe(false);
  expect(await verifyAppPin('0000', 'u1')).toEqual({ valid: true });
  expect(await setAppPin('4321', 'u1')).toEqual({ success: true });
  expect(appPinStatus('u1').hasPin).toBe(true);
  expect(appPinStatus().hasPin).toBe(true);
  expect(appPinStatus('u2').hasPin).toBe(false);
  const stored = Object.entries(localStorage).map(([key, value]) => `${key}=${value}`);
  expect(stored.join('\n')).not.toContain('4321');
  expect(stored.some((line) => /^i_\d+_[0-9a-z]{8}:tillora-pos-app-pin-hash-u1=[0-9a-f]{64}$/.test(line))).toBe(true);
  expect(await verifyAppPin('4321', 'u1')).toEqual({ valid: true });
  expect(await verifyAppPin('1234', 'u1')).toEqual({ valid: false });
});

test('another installation sharing the storage does not see the PIN', async () => {
  await setAppPin('4321', 'u1');
  localStorage.setItem(INSTALL_PREFIX_KEY, 'i_1_othersss');
  expect(appPinStatus('u1').hasPin).toBe(false);
});

test('clearing removes the hash, the hold-back, the PIN user and the prompt mark', async () => {
  await setAppPin('4321', 'u1');
  markPinPromptSeen('u1');
  setUnlockHoldUntil(Date.now() + 60_000);
  expect(isUnlockHeld()).toBe(true);
  expect(clearAppPin('u1')).toEqual({ success: true });
  expect(appPinStatus().hasPin).toBe(false);
  expect(isPinPromptSeen('u1')).toBe(false);
  expect(isUnlockHeld()).toBe(false);
});

test('setting a PIN lifts the hold-back; a passed hold-back is not held', async () => {
  setUnlockHoldUntil(Date.now() + 60_000);
  await setAppPin('1111', 'u1');
  expect(isUnlockHeld()).toBe(false);
  setUnlockHoldUntil(Date.now() - 1);
  expect(isUnlockHeld()).toBe(false);
  clearUnlockHold();
});
