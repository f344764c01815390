/**
 * The intake checklist and the device lock: the 15 tests with their labels,
 * the lock types offered, and how a pattern and a stored lock are read.
 */
import type { ChecklistValue } from './repair-record';

export const CHECKLIST_ITEMS: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'screen', label: 'Screen Display' },
  { key: 'touch', label: 'Touch Response' },
  { key: 'buttons', label: 'Physical Buttons' },
  { key: 'charging', label: 'Charging Port' },
  { key: 'battery', label: 'Battery Health' },
  { key: 'camera_front', label: 'Front Camera' },
  { key: 'camera_rear', label: 'Rear Camera' },
  { key: 'speakers', label: 'Speakers' },
  { key: 'microphone', label: 'Microphone' },
  { key: 'wifi', label: 'Wi-Fi' },
  { key: 'bluetooth', label: 'Bluetooth' },
  { key: 'face_id', label: 'Face ID / Biometrics' },
  { key: 'fingerprint', label: 'Fingerprint Sensor' },
  { key: 'water_damage', label: 'Water Damage Indicators' },
  { key: 'cosmetic_condition', label: 'Cosmetic Condition' },
];

export const CHECKLIST_VALUES: readonly ChecklistValue[] = ['UNTESTED', 'PASS', 'FAIL', 'N/A'];

/** Every test untested: the checklist of a new intake. */
export function untestedChecklist(): Record<string, ChecklistValue> {
  return Object.fromEntries(CHECKLIST_ITEMS.map((item) => [item.key, 'UNTESTED' as ChecklistValue]));
}

export type LockType = 'none' | 'pin' | 'password' | 'pattern';

export const LOCK_TYPES: ReadonlyArray<{ key: LockType; label: string }> = [
  { key: 'none', label: 'None' },
  { key: 'pin', label: 'PIN' },
  { key: 'password', label: 'Password' },
  { key: 'pattern', label: 'Pattern (9-dot)' },
];

/** The dots of a pattern text in drawing order: split at "-", "," or white space, numbers 1–9 kept. */
export function parsePattern(text: string | null | undefined): number[] {
  return (text ?? '')
    .split(/[-,\s]+/)
    .map((part) => Number(part))
    .filter((n) => Number.isInteger(n) && n >= 1 && n <= 9);
}

/** The pattern as stored: dots joined by "-". */
export function formatPattern(dots: readonly number[]): string {
  return dots.join('-');
}

/** The lock type shown for a stored row. */
export function lockTypeOf(row: { lock_type?: string | null; lock_pattern?: string | null; pin?: string | null }): LockType {
  const type = row.lock_type?.trim();
  if (type && type !== 'none' && LOCK_TYPES.some((lock) => lock.key === type)) return type as LockType;
  if (row.lock_pattern?.trim()) return 'pattern';
  if (row.pin?.trim()) return 'pin';
  return 'none';
}

/** The lock fields as stored: the passcode only for a PIN or password, the pattern only for a pattern. */
export function lockFields(type: LockType, pin: string, pattern: string): { lock_type: string | null; pin: string | null; lock_pattern: string | null } {
  return {
    lock_type: type === 'none' ? null : type,
    pin: type === 'pin' || type === 'password' ? pin || null : null,
    lock_pattern: type === 'pattern' ? pattern.trim() || null : null,
  };
}
