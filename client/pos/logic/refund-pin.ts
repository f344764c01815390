/**
 * The refund authorisation PIN: a shop setting kept as a bcrypt hash. A PIN
 * an older version stored in plain text is compared as it stands once, and
 * the caller then stores its hash in its place.
 */
import bcrypt from 'bcryptjs';
import { sameText } from '../../core/logic/staff-pin';

/** Longest PIN the pad takes. */
export const REFUND_PIN_MAX_DIGITS = 8;
const BCRYPT_COST = 10;

/** A stored value that is a bcrypt hash rather than a plain PIN. */
export function isHashedPin(stored: string): boolean {
  return /^\$2[aby]\$\d{2}\$/.test(stored);
}

/** What a user typed, as a PIN: digits only, at most eight. */
export function pinDigits(typed: string): string {
  return typed.replace(/\D/g, '').slice(0, REFUND_PIN_MAX_DIGITS);
}

/** Whether confirming a refund first asks for the PIN: the requirement is on and a PIN is set. */
export function isRefundPinRequired(settings: { refund_require_auth_pin?: unknown; refund_auth_pin?: unknown } | null | undefined): boolean {
  return settings?.refund_require_auth_pin === true && typeof settings.refund_auth_pin === 'string' && settings.refund_auth_pin.trim() !== '';
}

export interface RefundPinCheck {
  ok: boolean;
  /** The hash to store in place of a plain PIN that was just matched. */
  rehash: string | null;
}

/** Checks a typed PIN against the stored hash (or a plain PIN left from earlier, which is then hashed). */
export async function checkRefundPin(typed: string, stored: unknown): Promise<RefundPinCheck> {
  const pin = typed.trim();
  if (typeof stored !== 'string' || !stored.trim() || !pin) return { ok: false, rehash: null };
  if (isHashedPin(stored)) return { ok: await bcrypt.compare(pin, stored), rehash: null };
  if (!sameText(stored.trim(), pin)) return { ok: false, rehash: null };
  return { ok: true, rehash: await hashRefundPin(pin) };
}

/** The stored form of a refund PIN (bcrypt, cost 10). */
export function hashRefundPin(pin: string): Promise<string> {
  return bcrypt.hash(pin, BCRYPT_COST);
}
