import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import {
  appPinStatus,
  clearUnlockHold,
  isPinPromptSeen,
  isUnlockedThisSession,
  markPinPromptSeen,
  markUnlockedThisSession,
  setAppPin,
  setUnlockHoldUntil,
  unlockHoldUntil,
  verifyAppPin,
} from '../data/app-pin-store';
import { isDesktopShell, isNativeApp } from '../data/backend-client';
import { clearStaff, isStaffPinRequired, requireStaffPin } from '../data/current-staff';
import { useSession } from '../data/session-context';
import { isBusy } from '../data/tab-busy-guard';
import { decideAppLock, holdCountdown, MAX_WRONG_PINS, mayRelockOnResume, newPinError, UNLOCK_HOLD_MS } from '../logic/app-lock-rules';
import { isPublicPath } from '../logic/route-rules';
import { PinPad } from './PinPad';

export const APP_PIN_CHANGED_EVENT = 'app-pin-changed';
export const APP_UNLOCKED_EVENT = 'tillora-app-unlocked';
export const APP_LOCK_SIGN_OUT_EVENT = 'app-lock-sign-out';
export const BIOMETRIC_UNAVAILABLE = 'Biometric auth only available in native apps';

/** Coming back: the re-lock is decided this long after the page shows again. */
const RESUME_CHECK_MS = 300;
/** The desktop window is raised again this long after start, after the shell finished its own set-up. */
const RAISE_AGAIN_MS = 400;
const SAVE_PIN_TIMEOUT_MS = 10_000;

export interface AppLockState {
  isLocked: boolean;
  /** Locked, a set-up prompt is open, or the lock is still being decided: pages must not take input. */
  inputBlocked: boolean;
  lock: () => void;
  unlock: () => void;
  hasPin: boolean;
  hasBiometric: boolean;
  biometricEnabled: boolean;
  /** Biometrics exist only in the mobile wrapper; everywhere else this answers its refusal. */
  authenticateBiometric: () => Promise<{ success: boolean; error?: string }>;
  /** Pages call this before a system permission dialog, whose focus change must not re-lock the app. */
  notifyPermissionRequest: () => void;
}

const AppLockContext = createContext<AppLockState>({
  isLocked: false,
  inputBlocked: false,
  lock: () => {},
  unlock: () => {},
  hasPin: false,
  hasBiometric: false,
  biometricEnabled: false,
  authenticateBiometric: async () => ({ success: false, error: BIOMETRIC_UNAVAILABLE }),
  notifyPermissionRequest: () => {},
});

export function useAppLock(): AppLockState {
  return useContext(AppLockContext);
}

/** The device's app lock: only in the native app, only for a signed-in user, never on public pages. */
export function AppLockProvider({ children }: { children: ReactNode }) {
  const { user, loading } = useSession();
  const location = useLocation();
  const native = useMemo(() => isNativeApp(), []);
  const userId = user?.id ?? null;
  const guarded = native && !isPublicPath(location.pathname);

  const [decided, setDecided] = useState(false);
  const [locked, setLocked] = useState(false);
  const [hasPin, setHasPin] = useState(() => (userId ? appPinStatus(userId).hasPin : false));
  const times = useRef({ verifyStarted: 0, unlocked: 0, background: 0, permission: 0, lockShown: 0 });

  const lock = useCallback(() => {
    times.current.lockShown = Date.now();
    setLocked(true);
    clearStaff();
    requireStaffPin();
  }, []);

  const unlock = useCallback(() => {
    times.current.unlocked = Date.now();
    markUnlockedThisSession(true);
    clearStaff();
    requireStaffPin();
    setLocked(false);
    window.dispatchEvent(new Event(APP_UNLOCKED_EVENT));
  }, []);

  const decide = useCallback(() => {
    if (!native) {
      setDecided(true);
      return;
    }
    const pin = userId ? appPinStatus(userId).hasPin : false;
    setHasPin(pin);
    const decision = decideAppLock({
      now: Date.now(),
      userId,
      hasPin: pin,
      unlockedThisSession: isUnlockedThisSession(),
      verifyStartedAt: times.current.verifyStarted,
      unlockedAt: times.current.unlocked,
    });
    if (decision === 'locked') lock();
    else if (decision === 'unlocked') setLocked(false);
    setDecided(true);
  }, [lock, native, userId]);

  useEffect(() => {
    if (loading) return;
    // Decided right after the render that saw the session, not inside it.
    queueMicrotask(decide);
    const onChanged = () => decide();
    window.addEventListener(APP_PIN_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(APP_PIN_CHANGED_EVENT, onChanged);
  }, [decide, loading]);

  // The desktop window comes to the front at start.
  useEffect(() => {
    if (!isDesktopShell()) return;
    window.focus();
    const timer = setTimeout(() => window.focus(), RAISE_AGAIN_MS);
    return () => clearTimeout(timer);
  }, []);

  // The set-up prompt: once per user and installation, when no PIN is set.
  const [promptAnswered, setPromptAnswered] = useState(false);
  const prompt = native && Boolean(userId) && decided && !hasPin && !promptAnswered && !isPinPromptSeen(userId ?? '');

  // Leaving and coming back.
  useEffect(() => {
    if (!native) return;
    let check: ReturnType<typeof setTimeout> | null = null;
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        times.current.background = Date.now();
        return;
      }
      const away = Date.now() - times.current.background;
      const may = mayRelockOnResume({
        now: Date.now(),
        hasPin: userId ? appPinStatus(userId).hasPin : false,
        verifyStartedAt: times.current.verifyStarted,
        unlockedAt: times.current.unlocked,
        staffPinPending: isStaffPinRequired(),
        permissionAnnouncedAt: times.current.permission,
        busy: isBusy(),
        keyboardOpen: false,
        locked,
        lockShownAt: times.current.lockShown,
        backgroundSince: times.current.background,
      });
      if (!may) return;
      check = setTimeout(() => {
        if (away >= 3_000) markUnlockedThisSession(false);
        if (!isUnlockedThisSession()) lock();
      }, RESUME_CHECK_MS);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      if (check) clearTimeout(check);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [lock, locked, native, userId]);

  const notifyPermissionRequest = useCallback(() => {
    times.current.permission = Date.now();
  }, []);

  const showLock = guarded && Boolean(userId) && locked;
  const undecided = guarded && Boolean(userId) && !decided;
  const value = useMemo<AppLockState>(
    () => ({
      isLocked: showLock,
      inputBlocked: showLock || (guarded && prompt) || undecided,
      lock,
      unlock,
      hasPin,
      hasBiometric: false,
      biometricEnabled: false,
      authenticateBiometric: async () => ({ success: false, error: BIOMETRIC_UNAVAILABLE }),
      notifyPermissionRequest,
    }),
    [guarded, hasPin, lock, notifyPermissionRequest, prompt, showLock, undecided, unlock],
  );

  return (
    <AppLockContext.Provider value={value}>
      {children}
      {undecided ? <div className="lock-overlay app-lock">Connecting…</div> : null}
      {showLock && userId ? (
        <AppLockScreen
          userId={userId}
          onVerifyStart={() => (times.current.verifyStarted = Date.now())}
          onUnlocked={unlock}
          onSignOut={() => {
            clearUnlockHold();
            window.dispatchEvent(new Event(APP_LOCK_SIGN_OUT_EVENT));
          }}
        />
      ) : null}
      {!showLock && guarded && prompt && userId ? (
        <AppPinPrompt
          userId={userId}
          onDone={() => {
            markPinPromptSeen(userId);
            setPromptAnswered(true);
          }}
        />
      ) : null}
    </AppLockContext.Provider>
  );
}

function AppLockScreen({ userId, onVerifyStart, onUnlocked, onSignOut }: { userId: string; onVerifyStart: () => void; onUnlocked: () => void; onSignOut: () => void }) {
  const [attempts, setAttempts] = useState(0);
  const [heldUntil, setHeldUntil] = useState(() => unlockHoldUntil());
  const [now, setNow] = useState(() => Date.now());
  const held = heldUntil > now;

  useEffect(() => {
    if (!held) return;
    const timer = setInterval(() => {
      setNow(Date.now());
      if (Date.now() >= heldUntil) setAttempts(0);
    }, 1_000);
    return () => clearInterval(timer);
  }, [held, heldUntil]);

  const check = useCallback(
    async (pin: string): Promise<string | null> => {
      if (pin.length < 4) return 'Enter your PIN';
      if (!userId) return 'Not logged in';
      onVerifyStart();
      const result = await verifyAppPin(pin, userId);
      if (result.error) return 'Unable to verify. Try again.';
      if (result.valid) {
        onUnlocked();
        return null;
      }
      const next = attempts + 1;
      setAttempts(next);
      if (next >= MAX_WRONG_PINS) {
        const until = Date.now() + UNLOCK_HOLD_MS;
        setUnlockHoldUntil(until);
        setHeldUntil(until);
        setNow(Date.now());
      }
      return 'Incorrect PIN';
    },
    [attempts, onUnlocked, onVerifyStart, userId],
  );

  return (
    <div className="lock-overlay app-lock" role="dialog" aria-modal="true" data-testid="app-lock">
      <div className="lock-card">
        <h2>Tillora POS is locked</h2>
        {held ? (
          <>
            <p>You have entered the wrong PIN 5 times.</p>
            <p className="lock-title">Wait 5 minutes to unlock</p>
            <p>{holdCountdown(heldUntil - now)}</p>
            <button type="button" onClick={onSignOut}>
              Sign out and sign back in
            </button>
            <p className="lock-note">Signing out requires an internet connection to log back in.</p>
            <button type="button" onClick={() => setNow(Date.now())}>
              Try PIN again
            </button>
          </>
        ) : (
          <>
            <p>Enter your app PIN</p>
            <PinPad onSubmit={check} maxLength={8} autoSubmitAt={4} keepEntryAfterAutoCheck submitLabel="Unlock" detail={attempts > 0 ? `Attempt ${attempts} of 5` : null} testId="app-pin-pad" />
            <button type="button" className="link-button" onClick={onSignOut}>
              Sign Out
            </button>
          </>
        )}
      </div>
    </div>
  );
}

function AppPinPrompt({ userId, onDone }: { userId: string; onDone: () => void }) {
  const [pin, setPin] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    const problem = newPinError(pin, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setSaving(true);
    const timeout = new Promise<{ success: false; error: string }>((resolve) => setTimeout(() => resolve({ success: false, error: 'Timed out. Try again.' }), SAVE_PIN_TIMEOUT_MS));
    const result = await Promise.race([setAppPin(pin, userId), timeout]);
    setSaving(false);
    if (!result.success) {
      setError(result.error ?? 'Failed to set PIN');
      return;
    }
    onDone();
    window.dispatchEvent(new Event(APP_PIN_CHANGED_EVENT));
  };

  return (
    <div className="lock-overlay" role="dialog" aria-modal="true" data-testid="app-pin-prompt">
      <form
        className="lock-card"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <h2>Secure Your App</h2>
        <p>Set a device PIN to protect your shop data. You&apos;ll be asked for it whenever the app opens or resumes.</p>
        <label>
          PIN (4–8 digits)
          <input type="password" inputMode="numeric" autoComplete="new-password" maxLength={8} value={pin} onChange={(e) => setPin(e.target.value.replace(/\D/g, ''))} />
        </label>
        <label>
          Confirm PIN
          <input type="password" inputMode="numeric" autoComplete="new-password" maxLength={8} value={confirm} onChange={(e) => setConfirm(e.target.value.replace(/\D/g, ''))} />
        </label>
        {error ? <p className="form-error">{error}</p> : null}
        <div className="lock-actions">
          <button type="submit" disabled={saving}>
            {saving ? 'Saving…' : 'Set PIN'}
          </button>
          <button type="button" onClick={onDone}>
            Skip for Now
          </button>
        </div>
      </form>
    </div>
  );
}
