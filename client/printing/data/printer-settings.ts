/**
 * The device's own printer settings in web storage: the desktop printer, the
 * network printer, the paired USB and serial printers, the restart reminder
 * and the print debug log. They belong to this device and are never
 * synchronised; storage that cannot be used counts as nothing stored.
 */
import { readKey, removeKey, writeKey } from '../../core/data/device-storage';
import { appendPrintLog, parsePrintLog, type PrintLogEntry } from '../logic/print-log';
import { asPrinterKind, normalisePrinterKind, type PrinterKind } from '../logic/printer-names';

export const NATIVE_PRINTER_KEY = 'tillora-pos-native-printer';
export const NATIVE_PRINTER_KIND_KEY = 'tillora-pos-native-printer-kind';
export const TCP_PRINTER_KEY = 'tillora-pos-tcp-printer';
export const PAIRED_USB_PRINTER_KEY = 'tillora-pos-paired-usb-printer';
export const PAIRED_SERIAL_PRINTER_KEY = 'tillora-pos-paired-serial-printer';
export const USB_RESTART_HINT_KEY = 'tillora-pos-usbdk-restart-hint';
export const PRINT_LOG_KEY = 'tillora-pos-print-debug-log';
export const MOCK_USB_PRINTER_KEY = 'tillora-pos-mock-usb-printer';
export const MOCK_PRINT_HISTORY_KEY = 'tillora-pos-mock-print-history';

/** The port the settings page saves with a network printer's address. */
export const TCP_PRINTER_PORT = 9100;

export interface TcpPrinter {
  host: string;
  port: number;
}

export interface PairedUsbPrinter {
  vendorId: number;
  productId: number;
  productName: string;
  serialNumber: string;
}

export interface PairedSerialPrinter {
  /** "<USB vendor id>:<USB product id>" of the port, or "unknown". */
  portInfo: string;
  baudRate: number;
}

function readJson(key: string): unknown {
  const text = readKey(key);
  if (!text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function getNativePrinter(): string | null {
  return readKey(NATIVE_PRINTER_KEY) || null;
}

export function getNativePrinterKind(): PrinterKind | undefined {
  return asPrinterKind(readKey(NATIVE_PRINTER_KIND_KEY));
}

/** Stores the desktop printer with its kind (as the name implies it); no name clears both. */
export function setNativePrinter(name: string | null | undefined, kind?: string | null): void {
  if (!name) {
    removeKey(NATIVE_PRINTER_KEY);
    removeKey(NATIVE_PRINTER_KIND_KEY);
    return;
  }
  writeKey(NATIVE_PRINTER_KEY, name);
  const normalised = normalisePrinterKind(name, kind);
  if (normalised) writeKey(NATIVE_PRINTER_KIND_KEY, normalised);
}

export function getTcpPrinter(): TcpPrinter | null {
  const value = readJson(TCP_PRINTER_KEY) as Partial<TcpPrinter> | null;
  if (!value || typeof value.host !== 'string' || !value.host) return null;
  return { host: value.host, port: typeof value.port === 'number' ? value.port : TCP_PRINTER_PORT };
}

export function setTcpPrinter(value: TcpPrinter | null): void {
  if (value) writeKey(TCP_PRINTER_KEY, JSON.stringify(value));
  else removeKey(TCP_PRINTER_KEY);
}

export function getPairedUsbPrinter(): PairedUsbPrinter | null {
  const value = readJson(PAIRED_USB_PRINTER_KEY) as Partial<PairedUsbPrinter> | null;
  if (!value || typeof value.vendorId !== 'number' || typeof value.productId !== 'number') return null;
  return {
    vendorId: value.vendorId,
    productId: value.productId,
    productName: value.productName || 'Unknown USB Device',
    serialNumber: value.serialNumber ?? '',
  };
}

export function setPairedUsbPrinter(value: PairedUsbPrinter | null): void {
  if (value) writeKey(PAIRED_USB_PRINTER_KEY, JSON.stringify(value));
  else removeKey(PAIRED_USB_PRINTER_KEY);
}

export function getPairedSerialPrinter(): PairedSerialPrinter | null {
  const value = readJson(PAIRED_SERIAL_PRINTER_KEY) as Partial<PairedSerialPrinter> | null;
  if (!value || typeof value.baudRate !== 'number') return null;
  return { portInfo: typeof value.portInfo === 'string' ? value.portInfo : 'unknown', baudRate: value.baudRate };
}

export function setPairedSerialPrinter(value: PairedSerialPrinter | null): void {
  if (value) writeKey(PAIRED_SERIAL_PRINTER_KEY, JSON.stringify(value));
  else removeKey(PAIRED_SERIAL_PRINTER_KEY);
}

/** Remembers that the Windows USB support was installed and the computer still needs a restart. */
export function markUsbRestartHint(now = Date.now()): void {
  writeKey(USB_RESTART_HINT_KEY, String(now));
}

export function hasUsbRestartHint(): boolean {
  return readKey(USB_RESTART_HINT_KEY) !== null;
}

export function clearUsbRestartHint(): void {
  removeKey(USB_RESTART_HINT_KEY);
}

/** Adds a step to the print debug log (the last 40 are kept); a storage failure loses only the entry. */
export function logPrintStage(entry: Omit<PrintLogEntry, 'at'>): void {
  writeKey(PRINT_LOG_KEY, JSON.stringify(appendPrintLog(readPrintLog(), entry, new Date())));
  console.info('[Print]', entry.stage ?? '', entry.printer ?? '', entry.error ?? entry.detail ?? '');
}

export function readPrintLog(): PrintLogEntry[] {
  return parsePrintLog(readKey(PRINT_LOG_KEY));
}

export function clearPrintLog(): void {
  removeKey(PRINT_LOG_KEY);
}
