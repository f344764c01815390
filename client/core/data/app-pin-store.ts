/**
 * The app PIN of this device: only its hash is kept, under keys of this
 * installation. Every operation answers a result and never throws.
 */
import { appPinHash, sameHash } from '../logic/app-lock-rules';
import { deviceKey, readKey, removeKey, writeKey } from './device-storage';

/**
 * Appended to the PIN before hashing. A deployment setting; the default keeps
 * PINs set by earlier builds working.
 */
export const APP_PIN_SALT: string = (import.meta.env.VITE_TILLORA_APP_PIN_SALT as string | undefined) || 'tillora-pos-app-pin-salt1';

const HASH_KEY = (userId: string) => deviceKey(`tillora-pos-app-pin-hash-${userId}`);
const PIN_USER_KEY = () => deviceKey('tillora-pos-app-pin-user');
const HOLD_KEY = () => deviceKey('tillora-pos-app-unlock-until');
const PROMPT_KEY = (userId: string) => deviceKey(`tillora-pos-pin-prompt-seen-${userId}`);
export const UNLOCK_SESSION_KEY = 'tillora-pos-app-unlock-session';

function pinUser(userId?: string | null): string | null {
  return userId || readKey(PIN_USER_KEY());
}

export function appPinStatus(userId?: string | null): { hasPin: boolean } {
  const user = pinUser(userId);
  return { hasPin: Boolean(user && readKey(HASH_KEY(user))) };
}

export async function setAppPin(pin: string, userId: string): Promise<{ success: boolean; error?: string }> {
  try {
    writeKey(HASH_KEY(userId), await appPinHash(pin, APP_PIN_SALT));
    writeKey(PIN_USER_KEY(), userId);
    removeKey(HOLD_KEY());
    if (!readKey(HASH_KEY(userId))) return { success: false, error: 'Failed to set PIN' };
    return { success: true };
  } catch {
    return { success: false, error: 'Failed to set PIN' };
  }
}

export function clearAppPin(userId: string): { success: boolean; error?: string } {
  try {
    removeKey(HASH_KEY(userId));
    removeKey(HOLD_KEY());
    removeKey(PIN_USER_KEY());
    removeKey(PROMPT_KEY(userId));
    return { success: true };
  } catch {
    return { success: false, error: 'Failed to clear PIN' };
  }
}

/** Valid when no PIN is stored for the user, or when the hashes are equal. */
export async function verifyAppPin(pin: string, userId: string): Promise<{ valid: boolean; error?: string }> {
  try {
    const stored = readKey(HASH_KEY(userId));
    if (!stored) return { valid: true };
    return { valid: sameHash(stored, await appPinHash(pin, APP_PIN_SALT)) };
  } catch {
    return { valid: false, error: 'Failed to verify PIN' };
  }
}

export function isPinPromptSeen(userId: string): boolean {
  return readKey(PROMPT_KEY(userId)) === 'seen';
}

export function markPinPromptSeen(userId: string): void {
  writeKey(PROMPT_KEY(userId), 'seen');
}

export function setUnlockHoldUntil(ms: number): void {
  writeKey(HOLD_KEY(), String(ms));
}

/** The time until which PIN entry is held back, or 0. */
export function unlockHoldUntil(): number {
  const until = Number(readKey(HOLD_KEY()));
  return Number.isFinite(until) ? until : 0;
}

export function isUnlockHeld(now = Date.now()): boolean {
  return unlockHoldUntil() > now;
}

export function clearUnlockHold(): void {
  removeKey(HOLD_KEY());
}

export function isUnlockedThisSession(): boolean {
  return readKey(UNLOCK_SESSION_KEY, 'session') === '1';
}

export function markUnlockedThisSession(unlocked: boolean): void {
  if (unlocked) writeKey(UNLOCK_SESSION_KEY, '1', 'session');
  else removeKey(UNLOCK_SESSION_KEY, 'session');
}
