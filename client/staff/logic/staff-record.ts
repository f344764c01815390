/** The shop's staff record, the staff form's rules and what a save sends. */
import { canAssignRole } from './role-rules';

/** A `staff` record as the staff screens read it. The legacy plain PIN is never part of it. */
export interface StaffMember {
  id: string;
  shop_id: string;
  created_at?: string | null;
  first_name: string;
  last_name?: string | null;
  name?: string | null;
  email?: string | null;
  role?: string | null;
  is_active?: boolean | null;
  pin_code_hash?: string | null;
}

/** The columns the staff screens read from the backend. */
export const STAFF_LIST_COLUMNS = 'id, created_at, shop_id, first_name, last_name, name, email, role, is_active, pin_code_hash';

/** Staff PINs are exactly this many digits: the PIN pad checks a PIN when the fourth digit is typed. */
export const STAFF_PIN_LENGTH = 4;

/** What a PIN box keeps of what was typed or pasted: its digits, at most four ("12a34" → "1234"). */
export function pinDigits(input: string): string {
  return input.replace(/\D/g, '').slice(0, STAFF_PIN_LENGTH);
}

export function isValidStaffPin(pin: string): boolean {
  return new RegExp(`^\\d{${STAFF_PIN_LENGTH}}$`).test(pin);
}

/** The name a staff member is shown under: first name, a space, last name. */
export function staffName(member: Pick<StaffMember, 'first_name' | 'last_name' | 'name'>): string {
  const joined = [member.first_name ?? '', member.last_name ?? ''].map((part) => part.trim()).filter(Boolean).join(' ');
  return joined || member.name?.trim() || '';
}

export interface StaffForm {
  first_name: string;
  last_name: string;
  email: string;
  pin: string;
  role: string;
}

export function emptyStaffForm(): StaffForm {
  return { first_name: '', last_name: '', email: '', pin: '', role: 'sales' };
}

export function formFromStaff(member: StaffMember): StaffForm {
  return { first_name: member.first_name ?? '', last_name: member.last_name ?? '', email: member.email ?? '', pin: '', role: member.role || 'sales' };
}

/**
 * Why the form may not be saved, or null. `actorRole` is the role of the
 * person at the till: nobody gives a role above their own.
 */
export function staffFormError(form: StaffForm, actorRole: string | null | undefined): string | null {
  if (!form.first_name.trim()) return 'First name is required.';
  const pin = form.pin.trim();
  if (pin && !isValidStaffPin(pin)) return 'PIN must be exactly 4 digits.';
  const email = form.email.trim();
  if (email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return 'Enter a valid email address.';
  if (!canAssignRole(actorRole, form.role)) return 'You cannot give a role above your own.';
  return null;
}

/** The fields an add or edit sends; the PIN hash only when a new PIN was typed. */
export function staffPayload(form: StaffForm, pinHash: string | null): Record<string, unknown> {
  const payload: Record<string, unknown> = {
    first_name: form.first_name.trim(),
    last_name: form.last_name.trim(),
    email: form.email.trim() || null,
    role: form.role,
  };
  if (pinHash) payload.pin_code_hash = pinHash;
  return payload;
}

/** The roster's and the management table's order: active first, then by name. */
export function sortStaff<S extends StaffMember>(members: readonly S[]): S[] {
  return [...members].sort((a, b) => {
    const activeA = a.is_active !== false ? 0 : 1;
    const activeB = b.is_active !== false ? 0 : 1;
    return activeA - activeB || staffName(a).localeCompare(staffName(b));
  });
}
