/**
 * The person at the till: set by the staff PIN, kept in local storage so it
 * survives reloads and is shared by every tab of the device.
 */
import { useSyncExternalStore } from 'react';
import type { CurrentStaff } from './session-context';

export const CURRENT_STAFF_KEY = 'tillora-pos-current-staff';
export const REQUIRE_STAFF_PIN_KEY = 'tillora-pos-require-staff-pin';

type Listener = () => void;
const listeners = new Set<Listener>();
// The parsed value is kept with the text it came from: re-parsed only when the text changes,
// so views comparing snapshots see the same object until the staff member changes.
let parsedText: string | null = null;
let parsedValue: CurrentStaff | null = null;

function storage(): Storage | null {
  return typeof window === 'undefined' ? null : window.localStorage;
}

/** The current staff member, or null. */
export function getCurrentStaff(): CurrentStaff | null {
  const text = storage()?.getItem(CURRENT_STAFF_KEY) ?? null;
  if (text === parsedText) return parsedValue;
  parsedText = text;
  parsedValue = null;
  if (text) {
    try {
      const value = JSON.parse(text) as Partial<CurrentStaff>;
      if (value && typeof value.id === 'string' && typeof value.name === 'string') {
        parsedValue = { id: value.id, name: value.name, role: typeof value.role === 'string' ? value.role : 'sales' };
      }
    } catch {
      parsedValue = null;
    }
  }
  return parsedValue;
}

function tell(): void {
  for (const listener of [...listeners]) listener();
}

/** Stores the staff member (or removes it for null) and tells every subscriber. */
export function setStaff(staff: CurrentStaff | null): void {
  const store = storage();
  if (staff) store?.setItem(CURRENT_STAFF_KEY, JSON.stringify({ id: staff.id, name: staff.name, role: staff.role }));
  else store?.removeItem(CURRENT_STAFF_KEY);
  tell();
}

export function clearStaff(): void {
  setStaff(null);
}

/** Follows changes of the current staff member, in this tab and in the others. */
export function subscribeStaff(listener: Listener): () => void {
  listeners.add(listener);
  const onStorage = (event: StorageEvent) => {
    if (event.key === CURRENT_STAFF_KEY || event.key === null) listener();
  };
  if (typeof window !== 'undefined') window.addEventListener('storage', onStorage);
  return () => {
    listeners.delete(listener);
    if (typeof window !== 'undefined') window.removeEventListener('storage', onStorage);
  };
}

/** The current staff member for a view, re-rendering when it changes. */
export function useCurrentStaff(): CurrentStaff | null {
  return useSyncExternalStore(subscribeStaff, getCurrentStaff, () => null);
}

function sessionStore(): Storage | null {
  return typeof window === 'undefined' ? null : window.sessionStorage;
}

/** A staff PIN must be entered before the till may be used again. */
export function requireStaffPin(): void {
  sessionStore()?.setItem(REQUIRE_STAFF_PIN_KEY, '1');
}

/** True (and the flag cleared) when a staff PIN was required. */
export function consumeStaffPinRequirement(): boolean {
  if (sessionStore()?.getItem(REQUIRE_STAFF_PIN_KEY) !== '1') return false;
  sessionStore()?.removeItem(REQUIRE_STAFF_PIN_KEY);
  return true;
}

export function isStaffPinRequired(): boolean {
  return sessionStore()?.getItem(REQUIRE_STAFF_PIN_KEY) === '1';
}
