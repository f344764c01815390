// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { clearStaff, consumeStaffPinRequirement, CURRENT_STAFF_KEY, getCurrentStaff, isStaffPinRequired, requireStaffPin, setStaff, subscribeStaff } from './current-staff';

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

test('the staff member survives as stored text and is parsed again only when the text changes', () => {
  let told = 0;
  const stop = subscribeStaff(() => told++);
  setStaff({ id: 's1', name: 'Sam Patel', role: 'sales' });
  const first = getCurrentStaff();
  expect(first).toEqual({ id: 's1', name: 'Sam Patel', role: 'sales' });
  expect(getCurrentStaff()).toBe(first);
  clearStaff();
  expect(getCurrentStaff()).toBeNull();
  expect(localStorage.getItem(CURRENT_STAFF_KEY)).toBeNull();
  expect(told).toBe(2);
  stop();
});

test.each([['{broken'], ['{"name":"no id"}'], ['null']])('a damaged entry %j reads as nobody', (text) => {
  localStorage.setItem(CURRENT_STAFF_KEY, text);
  expect(getCurrentStaff()).toBeNull();
});

test('a change made in another tab reaches subscribers', () => {
  let told = 0;
  const stop = subscribeStaff(() => told++);
  localStorage.setItem(CURRENT_STAFF_KEY, JSON.stringify({ id: 's2', name: 'Taylor Reid', role: 'technician' }));
  window.dispatchEvent(new StorageEvent('storage', { key: CURRENT_STAFF_KEY }));
  window.dispatchEvent(new StorageEvent('storage', { key: 'tillora-pos-something-else' }));
  expect(told).toBe(1);
  expect(getCurrentStaff()?.name).toBe('Taylor Reid');
  stop();
});

test('the staff PIN requirement is consumed once', () => {
  expect(consumeStaffPinRequirement()).toBe(false);
  requireStaffPin();
  expect(isStaffPinRequired()).toBe(true);
  expect(consumeStaffPinRequirement()).toBe(true);
  expect(isStaffPinRequired()).toBe(false);
  expect(consumeStaffPinRequirement()).toBe(false);
});
