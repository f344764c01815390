/**
 * What the print transports need from receipt rendering: the receipt data
 * made ready for a thermal printer, its ESC/POS bytes, its image and its
 * HTML for the page's own print dialog. The renderer registers itself here,
 * so transports and renderer can be built and tested apart.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { buildEscPosReceipt } from '../logic/escpos';
import { isStarRasterPrinter } from '../logic/printer-names';
import type { ReceiptData } from '../logic/receipt-data';
import { sampleReceiptData } from '../logic/receipt-from-transaction';
import { buildReceiptHtml } from '../logic/receipt-template';
import { getDeviceReceiptPrintPrefsSync } from './device-receipt-prefs';
import { getReceiptPlatformBranding } from './platform-branding-cache';
import { prepareReceiptDataForThermalPrint } from './receipt-print-data';

export type { ReceiptData };

export interface ReceiptRendering {
  prepareReceiptDataForThermalPrint(data: ReceiptData, settings?: ShopSettings | null): ReceiptData;
  buildEscPosReceipt(data: ReceiptData): Uint8Array;
  renderReceiptToPngBase64(data: ReceiptData, options: { applyThermalSideNudge: boolean }): Promise<string>;
  /** Places a receipt image on a Star printer's dots (desktop program). */
  layoutStarReceiptPngBase64(png: string): Promise<string>;
  /** Moves a receipt image by the device's alignment shift (Android app). */
  offsetReceiptPngHorizontally(png: string, shiftDots: number, paperWidth: '58mm' | '80mm'): Promise<string>;
  /** The device's alignment shift in dots. */
  deviceShiftDots(): number;
  isStarRasterPrinter(name: string, kind?: string | null): boolean;
  /** The thermal receipt as an HTML document, for the page's own print dialog. */
  buildReceiptHtml(data: ReceiptData): string;
  /** Starts loading the product branding printed at a receipt's foot. */
  loadPlatformBranding(): Promise<unknown>;
  /** The test receipt of the printer settings. */
  sampleReceiptData(settings: ShopSettings | null): ReceiptData;
}

export const IMAGE_RENDERING_MISSING = 'Receipt images cannot be rendered here. Choose an ESC/POS receipt printer.';

const noImages = async (): Promise<string> => {
  throw new Error(IMAGE_RENDERING_MISSING);
};

/**
 * Everything but the receipt image, which needs the page's drawing surface:
 * the image renderers load in their own chunk just after the page starts
 * and are installed over these (views/install-receipt-rendering.ts).
 */
const textRendering: ReceiptRendering = {
  prepareReceiptDataForThermalPrint: (data, settings) => prepareReceiptDataForThermalPrint(data, settings),
  buildEscPosReceipt: (data) => buildEscPosReceipt(data),
  renderReceiptToPngBase64: noImages,
  layoutStarReceiptPngBase64: noImages,
  offsetReceiptPngHorizontally: async (png) => png,
  deviceShiftDots: () => getDeviceReceiptPrintPrefsSync().horizontal_shift_dots,
  isStarRasterPrinter,
  buildReceiptHtml: (data) => buildReceiptHtml(data),
  loadPlatformBranding: () => getReceiptPlatformBranding(),
  sampleReceiptData: (settings) => sampleReceiptData(settings ?? {}),
};

let registered: ReceiptRendering = textRendering;

/** Installs the image renderers of the page (or a whole other renderer in tests). */
export function setReceiptRendering(rendering: Partial<ReceiptRendering>): void {
  registered = { ...registered, ...rendering };
}

export function receiptRendering(): ReceiptRendering {
  return registered;
}
