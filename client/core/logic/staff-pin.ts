/** Staff PIN checks and the staff member that a PIN signs in at the till. */
import bcrypt from 'bcryptjs';

/** A staff record as the PIN pad and the verifier read it. */
export interface StaffPinEntry {
  id: string;
  first_name: string;
  last_name?: string | null;
  role?: string | null;
  pin_code_hash?: string | null;
  /** Older rows may still hold a plain PIN; it is read, never written. */
  pin_code?: string | null;
  is_active?: boolean | null;
}

export interface VerifiedStaff {
  id: string;
  first_name: string;
  last_name: string;
  role: string;
}

export type StaffPinResult = { valid: true; staff: VerifiedStaff } | { valid: false; error?: string };

/** The role used when a staff row names none. */
export const DEFAULT_STAFF_ROLE = 'sales';

export function hasPin(entry: StaffPinEntry): boolean {
  return Boolean(entry.pin_code_hash || entry.pin_code);
}

export function staffDisplayName(entry: { first_name?: string | null; last_name?: string | null }): string {
  return [entry.first_name ?? '', entry.last_name ?? ''].join(' ').trim();
}

function verified(entry: StaffPinEntry): VerifiedStaff {
  return { id: entry.id, first_name: entry.first_name, last_name: entry.last_name ?? '', role: entry.role || DEFAULT_STAFF_ROLE };
}

/** Compares with a plain legacy PIN without stopping at the first difference. */
export function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/**
 * The first staff member whose PIN matches: by bcrypt against the hash, or
 * — for a row that still holds only a legacy plain PIN — by equality.
 */
export async function verifyStaffPinAgainstList(pin: string, entries: readonly StaffPinEntry[], staffId?: string | null): Promise<StaffPinResult> {
  const candidates = staffId ? entries.filter((entry) => entry.id === staffId) : entries;
  for (const entry of candidates) {
    if (entry.pin_code_hash) {
      if (await bcrypt.compare(pin, entry.pin_code_hash)) return { valid: true, staff: verified(entry) };
    } else if (entry.pin_code && sameText(String(entry.pin_code), pin)) {
      return { valid: true, staff: verified(entry) };
    }
  }
  return { valid: false };
}

/** A new staff PIN's stored form (bcrypt, cost 10). */
export function hashStaffPin(pin: string): Promise<string> {
  return bcrypt.hash(pin, 10);
}
