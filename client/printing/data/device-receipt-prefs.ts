/**
 * This device's receipt alignment, kept in local storage (and under the
 * installation's own key, so two installations sharing a storage keep their
 * own), never synchronised.
 */
import { isDesktopShell, isNativeMobile } from '../../core/data/backend-client';
import { deviceKey, readKey, writeKey } from '../../core/data/device-storage';
import {
  CURRENT_ALIGNMENT_EPOCH,
  DEVICE_RECEIPT_PRINT_EVENT,
  DEVICE_RECEIPT_PRINT_KEY,
  clampShift,
  migrateDesktopPrefs,
  parseDeviceReceiptPrintPrefs,
  type DeviceReceiptPrintPrefs,
} from '../logic/receipt-alignment';

/** A mobile host's preference store may take this long. */
const NATIVE_STORE_MS = 2_000;

let cached: DeviceReceiptPrintPrefs | null = null;

/** The device's alignment, read once per page; the desktop program's old records are migrated once. */
export function getDeviceReceiptPrintPrefsSync(): DeviceReceiptPrintPrefs {
  if (cached) return cached;
  let prefs = parseDeviceReceiptPrintPrefs(readKey(DEVICE_RECEIPT_PRINT_KEY));
  if (isDesktopShell()) {
    const migrated = migrateDesktopPrefs(prefs);
    if (migrated) {
      prefs = migrated;
      writeRecord(prefs);
    }
  }
  cached = prefs;
  return prefs;
}

function writeRecord(prefs: DeviceReceiptPrintPrefs): void {
  const text = JSON.stringify(prefs);
  writeKey(DEVICE_RECEIPT_PRINT_KEY, text);
  writeKey(deviceKey(DEVICE_RECEIPT_PRINT_KEY), text);
}

interface NativePreferences {
  setPreference?: (key: string, value: string) => Promise<unknown>;
}

/** Saves the alignment (clamped), keeps it on a mobile host too, and tells the pages. */
export async function saveDeviceReceiptPrintPrefs(update: { horizontal_shift_dots: number; alignment_epoch?: number }): Promise<DeviceReceiptPrintPrefs> {
  const current = cached ?? parseDeviceReceiptPrintPrefs(readKey(DEVICE_RECEIPT_PRINT_KEY));
  const prefs: DeviceReceiptPrintPrefs = {
    horizontal_shift_dots: clampShift(update.horizontal_shift_dots),
    alignment_epoch: update.alignment_epoch ?? current.alignment_epoch ?? CURRENT_ALIGNMENT_EPOCH,
  };
  writeRecord(prefs);
  cached = prefs;
  if (isNativeMobile()) {
    const host = (globalThis as { __TILLORA_MOBILE__?: NativePreferences }).__TILLORA_MOBILE__;
    if (host?.setPreference) {
      await Promise.race([host.setPreference(DEVICE_RECEIPT_PRINT_KEY, JSON.stringify(prefs)).catch(() => undefined), new Promise((r) => setTimeout(r, NATIVE_STORE_MS))]);
    }
  }
  globalThis.dispatchEvent?.(new CustomEvent(DEVICE_RECEIPT_PRINT_EVENT, { detail: prefs }));
  return prefs;
}

/** Forgets the value read for this page (tests, and a storage event from another tab). */
export function forgetDeviceReceiptPrintPrefs(): void {
  cached = null;
}
