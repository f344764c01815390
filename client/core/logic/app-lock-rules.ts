/** The device's app lock: when it closes, when it stays open, and the PIN rules of its screens. */

/** A lock decision is not repeated this soon after a PIN check started or an unlock. */
export const DECISION_GRACE_MS = 15_000;
/** Coming back this soon after an unlock never re-locks. */
export const RESUME_UNLOCK_GRACE_MS = 60_000;
export const PERMISSION_GRACE_MS = 5_000;
export const LOCK_SHOWN_GRACE_MS = 5_000;
/** A shorter stay in the background keeps the unlock. */
export const MIN_BACKGROUND_MS = 3_000;
export const MAX_WRONG_PINS = 5;
export const UNLOCK_HOLD_MS = 300_000;
/** A wrong entry stays on screen this long before it clears. */
export const WRONG_PIN_CLEAR_MS = 800;

export interface AppLockDecisionInput {
  now: number;
  userId: string | null;
  hasPin: boolean;
  /** "tillora-pos-app-unlock-session" is set: unlocked earlier in this browser session. */
  unlockedThisSession: boolean;
  verifyStartedAt: number;
  unlockedAt: number;
}

/** "skip" keeps the current state; otherwise whether the app is locked. */
export function decideAppLock(s: AppLockDecisionInput): 'skip' | 'locked' | 'unlocked' {
  if (s.now - s.verifyStartedAt < DECISION_GRACE_MS || s.now - s.unlockedAt < DECISION_GRACE_MS) return 'skip';
  if (!s.userId || !s.hasPin) return 'unlocked';
  return s.unlockedThisSession ? 'unlocked' : 'locked';
}

export interface ResumeInput {
  now: number;
  hasPin: boolean;
  verifyStartedAt: number;
  unlockedAt: number;
  staffPinPending: boolean;
  permissionAnnouncedAt: number;
  busy: boolean;
  keyboardOpen: boolean;
  locked: boolean;
  lockShownAt: number;
  backgroundSince: number;
}

/** Whether coming back from the background may re-lock the app (checked again 300 ms later). */
export function mayRelockOnResume(s: ResumeInput): boolean {
  if (!s.hasPin || s.locked || s.busy || s.keyboardOpen || s.staffPinPending) return false;
  if (s.now - s.verifyStartedAt < DECISION_GRACE_MS) return false;
  if (s.now - s.unlockedAt < RESUME_UNLOCK_GRACE_MS) return false;
  if (s.now - s.permissionAnnouncedAt < PERMISSION_GRACE_MS) return false;
  if (s.now - s.lockShownAt < LOCK_SHOWN_GRACE_MS) return false;
  return s.now - s.backgroundSince >= MIN_BACKGROUND_MS;
}

/** A new app PIN: 4 to 8 digits, typed the same twice. Returns the message to show, or null. */
export function newPinError(pin: string, confirm: string): string | null {
  if (!/^\d{4,8}$/.test(pin)) return 'PIN must be 4–8 digits.';
  if (pin !== confirm) return 'PINs do not match.';
  return null;
}

/** "Unlocking in 4:07" while PIN entry is held back. */
export function holdCountdown(remainingMs: number): string {
  const seconds = Math.max(0, Math.ceil(remainingMs / 1000));
  return `Unlocking in ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** The device-level install prefix: "i_", the time in ms, "_" and 8 random base-36 characters. */
export function makeInstallPrefix(nowMs: number, random: () => number): string {
  let suffix = '';
  while (suffix.length < 8) suffix += Math.floor(random() * 36).toString(36);
  return `i_${nowMs}_${suffix}`;
}

/** The app PIN's stored form: lower-case hex SHA-256 of the PIN followed by the deployment's salt. */
export async function appPinHash(pin: string, salt: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(pin + salt));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Compares two hashes without stopping at the first difference. */
export function sameHash(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
