/**
 * The desktop program's native commands as the pages call them: one wrapper
 * per command, with the time limits, the print session reset after a failed
 * print and the steps written to the print debug log.
 */
import { isDesktopShell } from '../../core/data/backend-client';
import { LISTING_PRINTERS_TIMED_OUT, NATIVE_PRINT_TIMED_OUT, errorText } from '../logic/print-messages';
import { withTimeout } from '../logic/print-queue';
import { looksLikeUsbPrinterName, type PrinterInfo } from '../logic/printer-names';
import { logPrintStage } from './printer-settings';

export type NativePlatform = 'windows' | 'macos' | 'linux' | 'unknown';

/** Listing printers runs system commands one after another; a stuck USB device can hold them for long. */
export const LIST_PRINTERS_TIMEOUT_MS = 12_000;
/** One print command, from handing over the bytes to the print system's answer. */
export const NATIVE_PRINT_TIMEOUT_MS = 55_000;

export interface UsbPrintingStatus {
  usbdk_installed: boolean;
  installer_available: boolean;
}

export interface WindowsPrintDiagnose {
  lines?: string[];
  [field: string]: unknown;
}

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

let cachedInvoke: Invoke | null = null;

function bridgeInvoke(): Invoke {
  if (cachedInvoke) return cachedInvoke;
  if (!isDesktopShell()) throw new Error('Not running in the Tillora POS desktop app.');
  const bridge = (window as { __TILLORA__?: { invoke?: Invoke } }).__TILLORA__;
  if (typeof bridge?.invoke !== 'function') throw new Error('The desktop bridge is not available.');
  cachedInvoke = bridge.invoke.bind(bridge);
  return cachedInvoke;
}

/** Calls a native command; a rejection becomes an Error with the command's sentence. */
async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await bridgeInvoke()(command, args)) as T;
  } catch (error) {
    throw new Error(errorText(error) || `${command} failed`, { cause: error });
  }
}

let platform: NativePlatform | null = null;

function userAgentPlatform(): NativePlatform | null {
  if (typeof navigator === 'undefined') return null;
  const agent = navigator.userAgent ?? '';
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  if (/Windows|Win32|Win64|WOW64/.test(agent) || (navigator.platform ?? '').startsWith('Win') || nav.userAgentData?.platform === 'Windows') return 'windows';
  if (/Mac/.test(agent)) return 'macos';
  if (/Linux/.test(agent)) return 'linux';
  return null;
}

/** The operating system of the desktop program ("unknown" outside it), asked once per page. */
export async function getNativePlatform(): Promise<NativePlatform> {
  if (!isDesktopShell()) return 'unknown';
  if (platform) return platform;
  try {
    const answer = await invoke<string>('cmd_get_platform');
    if (answer === 'windows' || answer === 'macos' || answer === 'linux') return (platform = answer);
  } catch {
    // guessed below
  }
  platform = userAgentPlatform() ?? 'windows';
  return platform;
}

/** Whether the page runs on Windows, by the browser's word or the desktop program's. */
export function isWindowsHost(): boolean {
  return userAgentPlatform() === 'windows' || platform === 'windows';
}

export function listNativePrinters(): Promise<PrinterInfo[]> {
  return withTimeout(invoke<PrinterInfo[]>('cmd_list_printers'), LIST_PRINTERS_TIMEOUT_MS, LISTING_PRINTERS_TIMED_OUT);
}

export function getUsbPrintingStatus(): Promise<UsbPrintingStatus> {
  return invoke<UsbPrintingStatus>('cmd_usb_printing_status');
}

export function installUsbPrintingSupport(): Promise<string> {
  return invoke<string>('cmd_install_usb_printing_support');
}

export function removeStarQueue(): Promise<string> {
  return invoke<string>('cmd_remove_tillora_star_queue');
}

/** Lets the desktop program drop what it keeps of a failed print; never fails. */
export async function resetNativePrintSession(): Promise<void> {
  if (!isDesktopShell()) return;
  await invoke('cmd_reset_native_print').catch(() => undefined);
}

/** Standard Base64 of bytes (no bytes give the empty text). */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

async function nativePrint(payload: Record<string, unknown>): Promise<void> {
  try {
    await withTimeout(invoke('cmd_native_print', { payload: { data: [], ...payload } }), NATIVE_PRINT_TIMEOUT_MS, NATIVE_PRINT_TIMED_OUT);
  } catch (error) {
    await resetNativePrintSession();
    throw error;
  }
}

/** Sends printer bytes (ESC/POS or a drawer kick) to a system printer as one raw job. */
export async function nativePrintEscPos(printerName: string, bytes: Uint8Array, kind?: string | null): Promise<void> {
  await nativePrint({ printer_name: printerName, data_b64: bytesToBase64(bytes), kind: kind ?? null });
}

/**
 * Sends a receipt image that the desktop program turns into Star raster
 * commands. `layout` places the image on the printer's dots first.
 */
export async function nativePrintStarPng(printerName: string, pngBase64: string, kind: string | null | undefined, layout: (png: string) => Promise<string>): Promise<void> {
  const aligned = await layout(pngBase64);
  const sendKind = isWindowsHost() && !looksLikeUsbPrinterName(printerName) ? 'spooler' : (kind ?? 'usb');
  logPrintStage({ stage: 'native_star_png_start', printer: printerName, kind: sendKind, detail: `pngLen=${aligned.length}` });
  try {
    await nativePrint({ printer_name: printerName, png_b64: aligned, kind: sendKind });
  } catch (error) {
    logPrintStage({ stage: 'native_star_png_fail', printer: printerName, kind: sendKind, error: errorText(error) });
    throw error;
  }
  logPrintStage({ stage: 'native_star_png_ok', printer: printerName, kind: sendKind });
}

/** The Windows program's print diagnosis; nothing where it does not exist. */
export async function windowsPrintDiagnose(printerName: string): Promise<WindowsPrintDiagnose | null> {
  if (!isDesktopShell()) return null;
  try {
    return await invoke<WindowsPrintDiagnose>('cmd_windows_print_diagnose', { printerName: printerName || null });
  } catch {
    return null;
  }
}
