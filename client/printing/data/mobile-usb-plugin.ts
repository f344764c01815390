/**
 * The native Android wrapper's USB printer plug-in, as the pages use it, and
 * the simulated Star printer that a developer can switch on to print without
 * hardware (its prints are kept on the device as Base64).
 */
import { isNativeAndroid } from '../../core/data/backend-client';
import { readKey, writeKey } from '../../core/data/device-storage';
import { STAR_VENDOR_ID } from '../logic/cash-drawer';
import { withTimeout } from '../logic/print-queue';
import { MOCK_PRINT_HISTORY_KEY, MOCK_USB_PRINTER_KEY } from './printer-settings';

/** One USB device as the plug-in lists it. */
export interface MobileUsbDevice {
  deviceId: number;
  deviceName: string;
  vendorId: number;
  productId: number;
  productName?: string;
  manufacturerName?: string;
  serialNumber?: string;
  deviceClass?: number;
  hasPermission: boolean;
}

/** The plug-in's operations (the wrapper is a separate program; only these calls are fixed). */
export interface MobileUsbPlugin {
  listDevices(): Promise<{ devices: MobileUsbDevice[] }>;
  requestPermission(args: { deviceId: number }): Promise<{ granted: boolean }>;
  openDevice(args: { deviceId: number }): Promise<void>;
  write(args: { deviceId: number; data: string }): Promise<void>;
  printRasterImage(args: { deviceId: number; pngBase64: string; openDrawer: boolean }): Promise<{ success: boolean; commandLength?: number }>;
  openCashDrawer(args: { deviceId: number }): Promise<{ success: boolean }>;
  closeDevice(args: { deviceId: number }): Promise<void>;
  addListener?(event: 'usbPrinterAttached' | 'usbPrinterDetached', handler: () => void): unknown;
}

/** The user is asked on the device; a prompt nobody answers must not hold the till. */
export const USB_PERMISSION_TIMEOUT_MS = 15_000;
export const USB_PERMISSION_TIMED_OUT = 'USB permission timed out. Unplug the printer, plug it back in, allow access when prompted, then tap Connect USB again.';
export const MOCK_PRINT_HISTORY_LIMIT = 20;
/** A raster command shorter than this cannot hold a receipt. */
const SUSPICIOUS_RASTER_LENGTH = 500;

export const MOCK_DEVICE: MobileUsbDevice = {
  deviceId: 99999,
  deviceName: 'mock://star-tsp100',
  vendorId: STAR_VENDOR_ID,
  productId: 1,
  productName: 'Star TSP100 (Mock)',
  manufacturerName: 'Star Micronics (Mock)',
  serialNumber: 'MOCK-12345',
  deviceClass: 7,
  hasPermission: true,
};

export interface MockPrint {
  timestamp: string;
  base64: string;
  size: number;
}

export function isMockUsbPrinterEnabled(): boolean {
  return readKey(MOCK_USB_PRINTER_KEY) === 'true';
}

export function setMockUsbPrinterEnabled(on: boolean): void {
  writeKey(MOCK_USB_PRINTER_KEY, on ? 'true' : 'false');
}

export function readMockPrintHistory(): MockPrint[] {
  try {
    const value: unknown = JSON.parse(readKey(MOCK_PRINT_HISTORY_KEY) ?? '[]');
    return Array.isArray(value) ? (value as MockPrint[]) : [];
  } catch {
    return [];
  }
}

/** Keeps one simulated print; only the last 20 stay. */
export function recordMockPrint(base64: string, now = new Date()): void {
  const size = Math.floor((base64.length * 3) / 4) - (base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0);
  const history = [...readMockPrintHistory(), { timestamp: now.toISOString(), base64, size }].slice(-MOCK_PRINT_HISTORY_LIMIT);
  writeKey(MOCK_PRINT_HISTORY_KEY, JSON.stringify(history));
}

function nativePlugin(): MobileUsbPlugin | null {
  if (!isNativeAndroid()) return null;
  const wrapper = (window as { __TILLORA_MOBILE__?: { plugins?: { UsbPrinter?: MobileUsbPlugin } } }).__TILLORA_MOBILE__;
  return wrapper?.plugins?.UsbPrinter ?? null;
}

/**
 * The plug-in on the Android app, with the simulated printer added to its
 * device list when switched on; null anywhere else.
 */
export function mobileUsbPlugin(): MobileUsbPlugin | null {
  const real = nativePlugin();
  if (!real) return null;
  if (!isMockUsbPrinterEnabled()) return real;
  const isMock = (deviceId: number) => deviceId === MOCK_DEVICE.deviceId;
  return {
    async listDevices() {
      const { devices } = await real.listDevices().catch(() => ({ devices: [] as MobileUsbDevice[] }));
      return { devices: [...devices, MOCK_DEVICE] };
    },
    requestPermission: (args) => (isMock(args.deviceId) ? Promise.resolve({ granted: true }) : real.requestPermission(args)),
    openDevice: (args) => (isMock(args.deviceId) ? Promise.resolve() : real.openDevice(args)),
    write: async (args) => (isMock(args.deviceId) ? recordMockPrint(args.data) : real.write(args)),
    printRasterImage: async (args) => {
      if (!isMock(args.deviceId)) return real.printRasterImage(args);
      recordMockPrint(args.pngBase64);
      return { success: true, commandLength: args.pngBase64.length };
    },
    openCashDrawer: (args) => (isMock(args.deviceId) ? Promise.resolve({ success: true }) : real.openCashDrawer(args)),
    closeDevice: (args) => (isMock(args.deviceId) ? Promise.resolve() : real.closeDevice(args)),
    addListener: real.addListener?.bind(real),
  };
}

/** Asks the user on the device for access, bounded so an unanswered prompt fails clearly. */
export async function requestMobileUsbPermission(plugin: MobileUsbPlugin, deviceId: number): Promise<boolean> {
  const { granted } = await withTimeout(plugin.requestPermission({ deviceId }), USB_PERMISSION_TIMEOUT_MS, USB_PERMISSION_TIMED_OUT);
  return granted;
}

/** Prints a receipt image through the plug-in; false when the plug-in says it did not. */
export async function mobilePrintRaster(plugin: MobileUsbPlugin, deviceId: number, pngBase64: string, openDrawer: boolean): Promise<boolean> {
  const answer = await plugin.printRasterImage({ deviceId, pngBase64, openDrawer });
  if (typeof answer.commandLength === 'number' && answer.commandLength < SUSPICIOUS_RASTER_LENGTH) {
    console.warn('[Print] raster command suspiciously short:', answer.commandLength);
  }
  return answer.success;
}
