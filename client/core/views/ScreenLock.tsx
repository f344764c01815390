import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { getSupabase, isOnline } from '../data/backend-client';
import { clearStaff, consumeStaffPinRequirement, isStaffPinRequired, setStaff, useCurrentStaff } from '../data/current-staff';
import { allEntries, readKey, removeKey, writeKey } from '../data/device-storage';
import { localDb } from '../data/local-store';
import { useSession } from '../data/session-context';
import { readLocalStaff, refreshStaffFromServer, verifyStaffPinNative } from '../data/staff-directory';
import { isBusy, lastBusyEndedAt, BUSY_CHANGE_EVENT } from '../data/tab-busy-guard';
import { canAccess, pageAccessKey } from '../logic/can-access';
import { isPublicPath, normalisePath, SELECT_SHOP_PATH } from '../logic/route-rules';
import {
  effectiveScreenLock,
  IDLE_RETRY_MS,
  idleExpiryAction,
  idleTimeoutMs,
  isPersistentStaffSession,
  lockOnLeaving,
  lockRefusal,
  lockReturnPage,
  pickDeviceScreenLock,
  UNLOCK_GRACE_MS,
  type LockRequestOptions,
  type LockSource,
} from '../logic/screen-lock-rules';
import { hasPin, staffDisplayName, verifyStaffPinAgainstList, type StaffPinEntry, type VerifiedStaff } from '../logic/staff-pin';
import { useAppLock } from './AppLock';
import { PinPad } from './PinPad';
import { useSettings } from './SettingsProvider';

export const LAST_PATH_KEY = 'tillora-pos-last-path';
export const LAST_STAFF_ID_KEY = 'tillora-pos-last-staff-id';
export const PAGE_STATE_KEY = 'tillora-pos-page-state';
export const KEEP_SIGNED_IN_KEY = 'tillora-pos-keep-signed-in';
export const PAGE_CHANGE_LOCK_KEY = 'tillora-pos-screen-lock-on-page-change';
export const BEFORE_LOCK_EVENT = 'tillora-pos-before-lock';
export const STAFF_UNLOCKED_EVENT = 'tillora-staff-unlocked';
export const DEVICE_SCREEN_LOCK_EVENT = 'tillora-pos-device-screen-lock-changed';

/** A startup lock waits this long for a stored staff member to be restored. */
const STARTUP_LOCK_DELAY_MS = 300;
const PAGE_HIDE_LOCK_MS = 1_500;
const PAGE_HIDE_AFTER_CHANGE_MS = 4_000;
/** Activity restarts the idle timer at most this often. */
const ACTIVITY_THROTTLE_MS = 100;
/** The navigation choices of the no-staff view keep the immediate lock away for this long. */
const NO_STAFF_BYPASS_MS = 10_000;
/** Where the first staff member of a new shop is added. */
const SETTINGS_PATH = '/settings';
/** Retries of the staff read while the device has none, after these waits. */
const STAFF_RETRY_DELAYS_MS = [1_000, 2_000, 4_000];

export interface ScreenLockState {
  locked: boolean;
  /** A manual lock, as the header's buttons and pages ask for it. */
  lock: () => void;
  unlock: () => void;
  /** Locks after `ms` (the till after a sale); answers the cancel function. */
  scheduleLock: (ms: number) => () => void;
  cancelScheduledLock: () => void;
  resetActivity: () => void;
  /** Milliseconds before the idle lock, or null while the idle timer does not run. */
  idleRemainingMs: number | null;
  /**
   * A shop without staff is being set up: the lock found nobody and the shop's
   * account went to Settings to add the first staff member, who then signs in
   * with their PIN.
   */
  staffSetup: boolean;
}

const ScreenLockContext = createContext<ScreenLockState>({
  locked: false,
  lock: () => {},
  unlock: () => {},
  scheduleLock: () => () => {},
  cancelScheduledLock: () => {},
  resetActivity: () => {},
  idleRemainingMs: null,
  staffSetup: false,
});

export function useScreenLock(): ScreenLockState {
  return useContext(ScreenLockContext);
}

function keepSignedIn(): boolean {
  return readKey(KEEP_SIGNED_IN_KEY) !== 'false';
}

/** The screen lock between staff members: idle, after a sale, on leaving, on request; a staff PIN opens it. */
export function ScreenLockProvider({ children }: { children: ReactNode }) {
  const session = useSession();
  const { settings } = useSettings();
  const appLock = useAppLock();
  const staff = useCurrentStaff();
  const location = useLocation();
  const navigate = useNavigate();

  const [locked, setLocked] = useState(false);
  const [staffSetup, setStaffSetup] = useState(false);
  const [idleRemainingMs, setIdleRemainingMs] = useState<number | null>(null);
  const [device, setDevice] = useState(() => pickDeviceScreenLock(allEntries()));
  const [busy, setBusy] = useState(() => isBusy());

  const times = useRef({ unlock: 0, pageChange: 0, focus: 0, visible: 0, activity: 0, bypassUntil: 0 });
  const idleDeadline = useRef<number>(0);
  const deferred = useRef(false);
  const scheduled = useRef<ReturnType<typeof setTimeout> | null>(null);

  const path = normalisePath(location.pathname);
  const applies =
    Boolean(session.user && session.activeShop) && !session.isOwner && !session.isAdmin && !isPublicPath(path) && path !== SELECT_SHOP_PATH && !appLock.inputBlocked;
  const values = effectiveScreenLock(settings, device);
  const persistent = isPersistentStaffSession(device);
  const idleMs = idleTimeoutMs(keepSignedIn(), values.screen_lock_timeout_minutes);

  // The latest values for timers and event handlers, which outlive the render that made them.
  const live = useRef({ applies, persistent, path, values, locked, staff, idleMs });
  useLayoutEffect(() => {
    live.current = { applies, persistent, path, values, locked, staff, idleMs };
  });

  const restartIdle = useCallback(() => {
    times.current.activity = Date.now();
    idleDeadline.current = live.current.idleMs > 0 ? Date.now() + live.current.idleMs : 0;
  }, []);

  /** Asks for the lock; answers whether it closed. */
  const requestLock = useCallback(
    (source: LockSource, options: LockRequestOptions = {}): boolean => {
      const now = Date.now();
      const state = live.current;
      if (state.locked) return true;
      const refusal = lockRefusal(
        source,
        {
          now,
          applies: state.applies,
          persistentStaffSession: state.persistent,
          busy: isBusy(),
          lastUnlockAt: times.current.unlock,
          lastPageChangeAt: times.current.pageChange,
          lastFocusAt: times.current.focus,
          lastVisibleAt: times.current.visible,
        },
        options,
      );
      if (refusal) {
        console.info(`[ScreenLock] ${source} lock refused: ${refusal}`);
        return false;
      }
      window.dispatchEvent(new Event(BEFORE_LOCK_EVENT));
      const target = lockReturnPage(state.values.screen_lock_return_page, window.location.pathname);
      writeKey(LAST_PATH_KEY, target.remember);
      if (target.navigateTo) {
        // The page change that follows must not count as a reason to hold the lock back.
        navigate(target.navigateTo, { replace: true });
      }
      if (state.staff) writeKey(LAST_STAFF_ID_KEY, state.staff.id, 'session');
      live.current.locked = true;
      setLocked(true);
      clearStaff();
      return true;
    },
    [navigate],
  );

  const lock = useCallback(() => {
    if (requestLock('manual')) setStaffSetup(false);
  }, [requestLock]);

  const unlock = useCallback(() => {
    times.current.unlock = Date.now();
    live.current.locked = false;
    setLocked(false);
    restartIdle();
  }, [restartIdle]);

  const cancelScheduledLock = useCallback(() => {
    if (scheduled.current) clearTimeout(scheduled.current);
    scheduled.current = null;
  }, []);

  const scheduleLock = useCallback(
    (ms: number) => {
      cancelScheduledLock();
      if (live.current.persistent || ms <= 0) return () => {};
      scheduled.current = setTimeout(() => {
        scheduled.current = null;
        requestLock('scheduled');
      }, ms);
      return cancelScheduledLock;
    },
    [cancelScheduledLock, requestLock],
  );

  // Page changes: remembered for the grace periods.
  useEffect(() => {
    times.current.pageChange = Date.now();
  }, [location.pathname]);

  // Focus, visibility, busy and device settings.
  useEffect(() => {
    const onFocus = () => (times.current.focus = Date.now());
    let hideTimer: ReturnType<typeof setTimeout> | null = null;
    const onVisibility = () => {
      if (document.visibilityState === 'visible') {
        times.current.visible = Date.now();
        if (hideTimer) clearTimeout(hideTimer);
        if (deferred.current) {
          deferred.current = false;
          requestLock('idle-deferred', { ignoreFocusAndVisibility: true });
        }
        return;
      }
      const leaving = lockOnLeaving({
        keepSignedIn: keepSignedIn(),
        device: pickDeviceScreenLock(allEntries()),
        deviceFlag: readKey(PAGE_CHANGE_LOCK_KEY),
        shopSetting: live.current.values.screen_lock_on_page_change,
      });
      if (!leaving) return;
      hideTimer = setTimeout(() => {
        if (document.visibilityState === 'hidden' && !isBusy() && Date.now() - times.current.pageChange >= PAGE_HIDE_AFTER_CHANGE_MS) requestLock('page-hide');
      }, PAGE_HIDE_LOCK_MS);
    };
    const onBusy = () => setBusy(isBusy());
    const onDevice = () => setDevice(pickDeviceScreenLock(allEntries()));
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener(BUSY_CHANGE_EVENT, onBusy);
    window.addEventListener(DEVICE_SCREEN_LOCK_EVENT, onDevice);
    return () => {
      if (hideTimer) clearTimeout(hideTimer);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener(BUSY_CHANGE_EVENT, onBusy);
      window.removeEventListener(DEVICE_SCREEN_LOCK_EVENT, onDevice);
    };
  }, [requestLock]);

  // Activity restarts the idle timer.
  useEffect(() => {
    let last = 0;
    const onActivity = (event: Event) => {
      if (!event.isTrusted) return;
      const now = Date.now();
      if (now - last < ACTIVITY_THROTTLE_MS) return;
      last = now;
      restartIdle();
    };
    const types = ['pointerdown', 'pointermove', 'keydown', 'touchstart', 'wheel'];
    for (const type of types) window.addEventListener(type, onActivity, { passive: true, capture: true });
    return () => {
      for (const type of types) window.removeEventListener(type, onActivity, { capture: true });
    };
  }, [restartIdle]);

  // The idle countdown, refreshed every second.
  const idleRuns = applies && !locked && !busy && idleMs > 0 && !persistent;
  useEffect(() => {
    if (!idleRuns) return;
    restartIdle();
    let retry: ReturnType<typeof setTimeout> | null = null;
    const tick = () => {
      const remaining = idleDeadline.current - Date.now();
      setIdleRemainingMs(Math.max(0, remaining));
      if (remaining > 0) return;
      const action = idleExpiryAction({
        now: Date.now(),
        hidden: document.visibilityState === 'hidden',
        busy: isBusy(),
        lastBusyEndedAt: lastBusyEndedAt(),
        lastPageChangeAt: times.current.pageChange,
        lastUnlockAt: times.current.unlock,
      });
      if (action === 'defer') {
        deferred.current = true;
        idleDeadline.current = Number.POSITIVE_INFINITY;
      } else if (action === 'restart' || action === 'skip') {
        restartIdle();
      } else if (!requestLock('idle', { ignoreFocusAndVisibility: true })) {
        restartIdle();
        retry = setTimeout(() => requestLock('idle-retry'), IDLE_RETRY_MS);
      }
    };
    tick();
    const timer = setInterval(tick, 1_000);
    return () => {
      clearInterval(timer);
      if (retry) clearTimeout(retry);
    };
  }, [idleRuns, idleMs, requestLock, restartIdle]);

  // A protected page without a staff member is covered at once — except Settings while the first staff member is added.
  useEffect(() => {
    if (!applies || locked || staff) return;
    if (staffSetup && path === SETTINGS_PATH) return;
    const now = Date.now();
    if (now < times.current.bypassUntil) return;
    if (now - times.current.unlock < UNLOCK_GRACE_MS) {
      const timer = setTimeout(() => requestLock('no-staff'), UNLOCK_GRACE_MS - (now - times.current.unlock));
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => {
      if (!live.current.staff && !live.current.locked && Date.now() >= times.current.bypassUntil) {
        console.info('[ScreenLock] Immediate lock: protected page without staff');
        live.current.locked = true;
        writeKey(LAST_PATH_KEY, window.location.pathname);
        setLocked(true);
      }
    }, STARTUP_LOCK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [applies, locked, requestLock, staff, staffSetup, path]);

  // Setting up ends once somebody signs in at the till.
  if (staffSetup && staff) setStaffSetup(false);

  // A staff PIN demanded elsewhere (the app lock) locks the screen unless someone just signed in.
  useEffect(() => {
    if (applies && !locked && isStaffPinRequired() && Date.now() - times.current.unlock >= UNLOCK_GRACE_MS) {
      live.current.locked = true;
      setLocked(true);
    }
  }, [applies, locked, staff]);

  const bypass = useCallback(() => {
    times.current.bypassUntil = Date.now() + NO_STAFF_BYPASS_MS;
    unlock();
  }, [unlock]);

  const setUpStaff = useCallback(() => {
    setStaffSetup(true);
    bypass();
  }, [bypass]);

  const value = useMemo(
    () => ({
      locked: locked && applies,
      lock,
      unlock,
      scheduleLock,
      cancelScheduledLock,
      resetActivity: restartIdle,
      idleRemainingMs: idleRuns ? idleRemainingMs : null,
      staffSetup: staffSetup && !staff,
    }),
    [applies, cancelScheduledLock, idleRemainingMs, idleRuns, lock, locked, restartIdle, scheduleLock, staff, staffSetup, unlock],
  );

  return (
    <ScreenLockContext.Provider value={value}>
      {children}
      {locked && applies && session.activeShop ? (
        <LockScreen
          shopId={session.activeShop.id}
          roleAccess={settings?.role_access_config as Record<string, unknown> | undefined}
          onUnlocked={unlock}
          onBypass={bypass}
          onSetUpStaff={setUpStaff}
          onSignOut={() => void session.signOut()}
          navigateTo={(to) => navigate(to)}
        />
      ) : null}
    </ScreenLockContext.Provider>
  );
}

type StaffLoad = { state: 'loading' } | { state: 'ready'; staff: StaffPinEntry[] };

/** The shop's staff for the PIN pad: the device's copy at once, the backend's in the background. */
function useStaffList(shopId: string): [StaffLoad, () => void] {
  const [load, setLoad] = useState<StaffLoad>({ state: 'loading' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const wait = (ms: number) => new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
    const readLocal = () => readLocalStaff(localDb(), shopId).catch(() => [] as StaffPinEntry[]);
    const run = async () => {
      setLoad({ state: 'loading' });
      for (let round = 0; round <= STAFF_RETRY_DELAYS_MS.length; round += 1) {
        if (round > 0) await wait(STAFF_RETRY_DELAYS_MS[round - 1] ?? 0);
        if (cancelled) return;
        const local = await readLocal();
        if (cancelled) return;
        if (local.length > 0) setLoad({ state: 'ready', staff: local });
        if (isOnline()) {
          await refreshStaffFromServer(localDb(), getSupabase(), shopId).catch(() => null);
          if (cancelled) return;
          const merged = await readLocal();
          if (cancelled) return;
          if (merged.length > 0) {
            setLoad({ state: 'ready', staff: merged });
            return;
          }
        }
        if (local.length > 0) return;
      }
      setLoad({ state: 'ready', staff: [] });
    };
    void run();
    return () => {
      cancelled = true;
      if (timer) clearTimeout(timer);
    };
  }, [attempt, shopId]);

  return [load, () => setAttempt((n) => n + 1)];
}

interface LockScreenProps {
  shopId: string;
  roleAccess: Record<string, unknown> | undefined;
  onUnlocked: () => void;
  onBypass: () => void;
  /** No staff yet: go to Settings to add the first staff member. */
  onSetUpStaff: () => void;
  onSignOut: () => void;
  navigateTo: (to: string) => void;
}

/** The staff PIN pad over the page. */
function LockScreen({ shopId, roleAccess, onUnlocked, onBypass, onSetUpStaff, onSignOut, navigateTo }: LockScreenProps) {
  const [load, retry] = useStaffList(shopId);
  const [chosen, setChosen] = useState<StaffPinEntry | null>(null);
  const [welcome, setWelcome] = useState<string | null>(null);
  const [roleChoice, setRoleChoice] = useState(false);

  const signIn = useCallback(
    (member: VerifiedStaff) => {
      consumeStaffPinRequirement();
      if (readKey(LAST_STAFF_ID_KEY, 'session') !== member.id) {
        removeKey(PAGE_STATE_KEY, 'session');
        removeKey(LAST_STAFF_ID_KEY, 'session');
      }
      setStaff({ id: member.id, name: staffDisplayName(member), role: member.role });
      writeKey(LAST_STAFF_ID_KEY, member.id, 'session');
      const lastPath = readKey(LAST_PATH_KEY);
      if (lastPath && !canAccess(pageAccessKey(lastPath), member.role, roleAccess)) {
        setRoleChoice(true);
        return;
      }
      onUnlocked();
      window.dispatchEvent(new Event(STAFF_UNLOCKED_EVENT));
    },
    [onUnlocked, roleAccess],
  );

  const checkPin = useCallback(
    async (pin: string): Promise<string | null> => {
      try {
        const staff = load.state === 'ready' ? load.staff : [];
        const result =
          staff.length > 0 ? await verifyStaffPinAgainstList(pin, staff, chosen?.id) : await verifyStaffPinNative(pin, shopId, chosen?.id, { db: localDb(), client: getSupabase() });
        if (!result.valid) return 'Invalid PIN';
        setWelcome(staffDisplayName(result.staff));
        signIn(result.staff);
        return null;
      } catch {
        return 'Unable to verify';
      }
    },
    [chosen, load, shopId, signIn],
  );

  const choose = (to: string) => {
    setRoleChoice(false);
    onUnlocked();
    window.dispatchEvent(new Event(STAFF_UNLOCKED_EVENT));
    navigateTo(to);
  };

  if (roleChoice) {
    return (
      <div className="lock-overlay" role="dialog" aria-modal="true" data-testid="screen-lock">
        <div className="lock-card">
          <h2>Screen Locked</h2>
          <p>Your previous page is not accessible with this role. Choose where to go:</p>
          <div className="lock-actions">
            <button type="button" onClick={() => choose('/pos')}>
              POS
            </button>
            <button type="button" onClick={() => choose('/repairs')}>
              Repairs
            </button>
            <button type="button" onClick={() => choose('/dashboard')}>
              Dashboard
            </button>
          </div>
        </div>
      </div>
    );
  }

  const staff = load.state === 'ready' ? load.staff : [];
  const withPin = staff.filter(hasPin);
  const withoutPin = staff.filter((member) => !hasPin(member));

  return (
    <div className="lock-overlay" role="dialog" aria-modal="true" data-testid="screen-lock">
      <div className="lock-card">
        <h2>Enter staff PIN</h2>
        {load.state === 'loading' ? (
          <>
            <p className="lock-title">Loading Staff...</p>
            <p>Please wait while staff data loads.</p>
          </>
        ) : staff.length === 0 ? (
          <>
            <p>No staff found yet. Retry loading, open Settings to add staff, or continue to the dashboard.</p>
            <div className="lock-actions">
              <button type="button" onClick={retry}>
                Retry
              </button>
              <button
                type="button"
                onClick={() => {
                  onSetUpStaff();
                  navigateTo(`${SETTINGS_PATH}?tab=people`);
                }}
              >
                Open Settings
              </button>
              <button
                type="button"
                onClick={() => {
                  onBypass();
                  navigateTo('/dashboard');
                }}
              >
                Continue to Dashboard
              </button>
              <button type="button" onClick={onSignOut}>
                Sign Out
              </button>
            </div>
          </>
        ) : (
          <>
            <p>{welcome ? `Welcome, ${welcome}` : withPin.length === 0 ? 'No staff PINs configured' : chosen ? `Enter PIN for ${staffDisplayName(chosen)}` : 'Enter your 4-digit staff PIN'}</p>
            {withPin.length > 1 ? (
              <div className="lock-staff-list">
                {withPin.map((member) => (
                  <button key={member.id} type="button" className={chosen?.id === member.id ? 'chosen' : ''} onClick={() => setChosen(chosen?.id === member.id ? null : member)}>
                    {staffDisplayName(member)}
                  </button>
                ))}
              </div>
            ) : null}
            {withPin.length > 0 ? <PinPad onSubmit={checkPin} /> : null}
            {withoutPin.length > 0 ? (
              <details className="lock-no-pin">
                <summary>{`Staff without PIN (${withoutPin.length})`}</summary>
                {withoutPin.map((member) => (
                  <button key={member.id} type="button" onClick={() => signIn({ id: member.id, first_name: member.first_name, last_name: member.last_name ?? '', role: member.role || 'sales' })}>
                    {staffDisplayName(member)}
                  </button>
                ))}
              </details>
            ) : null}
          </>
        )}
      </div>
    </div>
  );
}
