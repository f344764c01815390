/** When the screen lock may close over the till, and the settings that drive it. */
import type { ShopSettings } from './shop-settings';

export type LockSource = 'manual' | 'idle' | 'idle-retry' | 'idle-deferred' | 'scheduled' | 'startup' | 'no-staff' | 'page-hide' | 'resume';

/** Grace periods: overlapping focus, visibility, navigation and unlock events must not lock twice. */
export const UNLOCK_GRACE_MS = 3_000;
export const PAGE_CHANGE_GRACE_MS = 2_000;
export const FOCUS_GRACE_MS = 3_000;
export const VISIBLE_GRACE_MS = 5_000;
export const IDLE_VISIBLE_GRACE_MS = 2_000;
/** An idle countdown ending this soon after a print or a page change starts again instead. */
export const IDLE_AFTER_BUSY_MS = 4_000;
export const IDLE_AFTER_PAGE_CHANGE_MS = 4_000;
export const IDLE_RETRY_MS = 1_500;
/** Without "Keep me signed in" the till locks after a minute whatever the shop says. */
export const SHORT_IDLE_MS = 60_000;

export interface LockRequestState {
  now: number;
  /** A signed-in shop user on a protected page, no platform staff, no app lock up. */
  applies: boolean;
  persistentStaffSession: boolean;
  busy: boolean;
  lastUnlockAt: number;
  lastPageChangeAt: number;
  lastFocusAt: number;
  lastVisibleAt: number;
}

export interface LockRequestOptions {
  /** An idle countdown that ran out is forced past the focus and visibility grace periods. */
  ignoreFocusAndVisibility?: boolean;
}

/** Why a lock request is refused, or null when the screen may lock now. */
export function lockRefusal(source: LockSource, s: LockRequestState, options: LockRequestOptions = {}): string | null {
  if (!s.applies) return 'screen lock does not apply';
  if (source !== 'manual' && s.persistentStaffSession) return 'persistent staff session';
  if (s.busy) return 'busy';
  if (s.now - s.lastUnlockAt < UNLOCK_GRACE_MS) return 'just unlocked';
  if (s.now - s.lastPageChangeAt < PAGE_CHANGE_GRACE_MS) return 'page just changed';
  if (options.ignoreFocusAndVisibility) return null;
  if (source !== 'resume' && s.now - s.lastFocusAt < FOCUS_GRACE_MS) return 'window just gained focus';
  if (source !== 'resume' && source !== 'idle' && source !== 'idle-retry' && s.now - s.lastVisibleAt < VISIBLE_GRACE_MS) return 'tab just became visible';
  if (source === 'idle' && s.now - s.lastVisibleAt < IDLE_VISIBLE_GRACE_MS) return 'tab just became visible';
  return null;
}

/** The idle timer's length in ms; 0 means it never runs. */
export function idleTimeoutMs(keepSignedIn: boolean, timeoutMinutes: number): number {
  if (!keepSignedIn) return SHORT_IDLE_MS;
  const minutes = Number.isFinite(timeoutMinutes) ? Math.max(0, timeoutMinutes) : 0;
  return minutes * 60_000;
}

export interface IdleExpiryState {
  now: number;
  hidden: boolean;
  busy: boolean;
  lastBusyEndedAt: number;
  lastPageChangeAt: number;
  lastUnlockAt: number;
}

/** What happens when the idle countdown reaches zero. */
export function idleExpiryAction(s: IdleExpiryState): 'defer' | 'restart' | 'skip' | 'lock' {
  if (s.hidden) return 'defer';
  if (s.busy || (s.lastBusyEndedAt > 0 && s.now - s.lastBusyEndedAt < IDLE_AFTER_BUSY_MS) || s.now - s.lastPageChangeAt < IDLE_AFTER_PAGE_CHANGE_MS) {
    return 'restart';
  }
  if (s.now - s.lastUnlockAt < UNLOCK_GRACE_MS) return 'skip';
  return 'lock';
}

/** The five screen-lock values in force on this device. */
export interface ScreenLockValues {
  screen_lock_timeout_minutes: number;
  screen_lock_after_sale_seconds: number;
  screen_lock_after_repair_seconds: number;
  screen_lock_on_page_change: boolean;
  /** The page to open when the screen locks; "" for none. */
  screen_lock_return_page: string;
}

/** A device's own lock settings, kept in its storage and never synchronised. */
export interface DeviceScreenLock extends Partial<ScreenLockValues> {
  mode: 'global' | 'custom';
  staff_session_persistent: boolean;
  savedAt: number;
}

export const SHOP_RETURN_PAGE_MARKER = '__shop__';

const SHOP_DEFAULTS: ScreenLockValues = {
  screen_lock_timeout_minutes: 5,
  screen_lock_after_sale_seconds: 10,
  screen_lock_after_repair_seconds: 10,
  screen_lock_on_page_change: true,
  screen_lock_return_page: '/pos',
};

function numberOr(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : fallback;
}

/** The shop's lock values, each from its settings or the default. */
export function shopScreenLock(settings: ShopSettings | null | undefined): ScreenLockValues {
  const s = settings ?? {};
  return {
    screen_lock_timeout_minutes: numberOr(s.screen_lock_timeout_minutes, SHOP_DEFAULTS.screen_lock_timeout_minutes),
    screen_lock_after_sale_seconds: numberOr(s.screen_lock_after_sale_seconds, SHOP_DEFAULTS.screen_lock_after_sale_seconds),
    screen_lock_after_repair_seconds: numberOr(s.screen_lock_after_repair_seconds, SHOP_DEFAULTS.screen_lock_after_repair_seconds),
    screen_lock_on_page_change: typeof s.screen_lock_on_page_change === 'boolean' ? s.screen_lock_on_page_change : SHOP_DEFAULTS.screen_lock_on_page_change,
    screen_lock_return_page: typeof s.screen_lock_return_page === 'string' ? s.screen_lock_return_page : SHOP_DEFAULTS.screen_lock_return_page,
  };
}

/** The values in force: the shop's, each overridden by the device's own in "custom" mode. */
export function effectiveScreenLock(settings: ShopSettings | null | undefined, device: DeviceScreenLock | null): ScreenLockValues {
  const shop = shopScreenLock(settings);
  if (!device || device.mode !== 'custom') return shop;
  const returnPage =
    typeof device.screen_lock_return_page === 'string' && device.screen_lock_return_page !== SHOP_RETURN_PAGE_MARKER
      ? device.screen_lock_return_page
      : shop.screen_lock_return_page;
  return {
    screen_lock_timeout_minutes: numberOr(device.screen_lock_timeout_minutes, shop.screen_lock_timeout_minutes),
    screen_lock_after_sale_seconds: numberOr(device.screen_lock_after_sale_seconds, shop.screen_lock_after_sale_seconds),
    screen_lock_after_repair_seconds: numberOr(device.screen_lock_after_repair_seconds, shop.screen_lock_after_repair_seconds),
    screen_lock_on_page_change: typeof device.screen_lock_on_page_change === 'boolean' ? device.screen_lock_on_page_change : shop.screen_lock_on_page_change,
    screen_lock_return_page: returnPage,
  };
}

/** A persistent staff session switches off every automatic lock on this device. */
export function isPersistentStaffSession(device: DeviceScreenLock | null): boolean {
  return device?.mode === 'custom' && device.staff_session_persistent === true;
}

export const DEVICE_SCREEN_LOCK_KEY = 'tillora-pos-device-screen-lock';

/** Among every stored copy (plain key, or any key ending in ":" and the name), the newest `savedAt` wins. */
export function pickDeviceScreenLock(entries: ReadonlyArray<readonly [string, string | null]>): DeviceScreenLock | null {
  let best: DeviceScreenLock | null = null;
  for (const [key, text] of entries) {
    if (key !== DEVICE_SCREEN_LOCK_KEY && !key.endsWith(`:${DEVICE_SCREEN_LOCK_KEY}`)) continue;
    if (!text) continue;
    try {
      const parsed = JSON.parse(text) as Partial<DeviceScreenLock> | null;
      if (!parsed || typeof parsed !== 'object') continue;
      const candidate: DeviceScreenLock = {
        ...parsed,
        mode: parsed.mode === 'custom' ? 'custom' : 'global',
        staff_session_persistent: parsed.staff_session_persistent === true,
        savedAt: numberOr(parsed.savedAt, 0),
      };
      if (!best || candidate.savedAt > best.savedAt) best = candidate;
    } catch {
      // an unreadable copy counts as absent
    }
  }
  return best;
}

function trimSlash(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

/** Where the page goes when the screen locks, and which path the unlock returns to. */
export function lockReturnPage(returnPage: string, currentPath: string): { navigateTo: string | null; remember: string } {
  if (returnPage && trimSlash(returnPage) !== trimSlash(currentPath)) return { navigateTo: returnPage, remember: returnPage };
  return { navigateTo: null, remember: currentPath };
}

/** Whether leaving the app locks the screen: only without "Keep me signed in", and when the page-change lock is on. */
export function lockOnLeaving(input: { keepSignedIn: boolean; device: DeviceScreenLock | null; deviceFlag: string | null; shopSetting: boolean }): boolean {
  if (input.keepSignedIn) return false;
  if (input.device?.mode === 'custom' && typeof input.device.screen_lock_on_page_change === 'boolean') return input.device.screen_lock_on_page_change;
  if (input.deviceFlag === 'true' || input.deviceFlag === 'false') return input.deviceFlag === 'true';
  return input.shopSetting;
}
