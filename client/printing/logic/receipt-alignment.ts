/**
 * Where a receipt image sits on the paper: this device's sideways correction
 * (kept per device, never per shop) and the Star raster printers' own offset.
 * Which printers take Star raster images is decided in printer-names.ts.
 */

/** This device's correction of receipt images. */
export interface DeviceReceiptPrintPrefs {
  /** Dots to the right (negative: left), −24…24. */
  horizontal_shift_dots: number;
  /** Version of the alignment rules the record was saved under. */
  alignment_epoch: number;
}

export const DEVICE_RECEIPT_PRINT_KEY = 'tillora-pos-device-receipt-print';
export const DEVICE_RECEIPT_PRINT_EVENT = 'tillora-pos-device-receipt-print-changed';
export const CURRENT_ALIGNMENT_EPOCH = 2;
export const MAX_SHIFT_DOTS = 24;
/** The editor's slider range; stored values may go a little further. */
export const EDITOR_SHIFT_DOTS = 20;
/** Before epoch 2 the desktop program moved Star images 7 dots further left itself. */
const EPOCH_1_DESKTOP_CORRECTION = 7;

export function clampShift(value: unknown): number {
  const n = Number(value);
  if (typeof value === 'boolean' || value === null || value === '' || !Number.isFinite(n)) return 0;
  return Math.max(-MAX_SHIFT_DOTS, Math.min(MAX_SHIFT_DOTS, Math.round(n)));
}

/** A stored record: unreadable or missing is {0, 2}; a record without an epoch is from epoch 1. */
export function parseDeviceReceiptPrintPrefs(text: string | null): DeviceReceiptPrintPrefs {
  if (!text) return { horizontal_shift_dots: 0, alignment_epoch: CURRENT_ALIGNMENT_EPOCH };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { horizontal_shift_dots: 0, alignment_epoch: CURRENT_ALIGNMENT_EPOCH };
  }
  if (!raw || typeof raw !== 'object') return { horizontal_shift_dots: 0, alignment_epoch: CURRENT_ALIGNMENT_EPOCH };
  const record = raw as Record<string, unknown>;
  const epoch = Number(record.alignment_epoch);
  return { horizontal_shift_dots: clampShift(record.horizontal_shift_dots), alignment_epoch: Number.isFinite(epoch) ? epoch : 1 };
}

/** In the desktop program, an epoch-1 record's left shift loses the 7 dots the program no longer adds. */
export function migrateDesktopPrefs(prefs: DeviceReceiptPrintPrefs): DeviceReceiptPrintPrefs | null {
  if (prefs.alignment_epoch >= CURRENT_ALIGNMENT_EPOCH) return null;
  const shift = prefs.horizontal_shift_dots < 0 ? clampShift(prefs.horizontal_shift_dots + EPOCH_1_DESKTOP_CORRECTION) : prefs.horizontal_shift_dots;
  return { horizontal_shift_dots: shift, alignment_epoch: CURRENT_ALIGNMENT_EPOCH };
}

/** Star raster images: 58 mm when at most 420 dots wide; drawn 9 or 10 dots left of the edge, 7 more, plus the device shift. */
export function starImageOffset(imageWidth: number, shiftDots: number): { width: number; x: number } {
  const narrow = imageWidth <= 420;
  return { width: narrow ? 384 : 576, x: (narrow ? -9 : -10) - 7 + shiftDots };
}

/** Text columns that fit a print width: 32 at 384 dots, else 48. */
export function textColumnsFor(printWidth: number): number {
  return printWidth <= 384 ? 32 : 48;
}
