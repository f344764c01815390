/**
 * What the print transports need from receipt rendering: the receipt data
 * made ready for a thermal printer, its ESC/POS bytes, its image and its
 * HTML for the page's own print dialog. The renderer registers itself here,
 * so transports and renderer can be built and tested apart.
 */
import { formatShortDateTime } from '../../core/logic/format';
import type { ShopSettings } from '../../core/logic/shop-settings';
import { buildEscPosReceipt } from '../logic/escpos';
import { hardwareTestReceipt } from '../logic/hardware-test-receipt';
import { isStarRasterPrinter } from '../logic/printer-names';
import type { ReceiptData } from '../logic/receipt-data';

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

export const IMAGE_RENDERING_MISSING = 'Receipt images cannot be rendered in this build yet. Choose an ESC/POS receipt printer, or print from the browser.';
export const HTML_RENDERING_MISSING = 'Browser printing of receipts is not available in this build yet.';

const missing = (message: string) => () => {
  throw new Error(message);
};

/**
 * The renderers before the receipt renderers are installed (they load in
 * their own chunk just after the page starts, views/install-receipt-rendering.ts):
 * ESC/POS bytes and the test receipt.
 */
const availableRendering: ReceiptRendering = {
  prepareReceiptDataForThermalPrint: (data) => data,
  buildEscPosReceipt: (data) => buildEscPosReceipt(data),
  renderReceiptToPngBase64: async () => missing(IMAGE_RENDERING_MISSING)(),
  layoutStarReceiptPngBase64: async () => missing(IMAGE_RENDERING_MISSING)(),
  offsetReceiptPngHorizontally: async (png) => png,
  deviceShiftDots: () => 0,
  isStarRasterPrinter,
  buildReceiptHtml: missing(HTML_RENDERING_MISSING),
  loadPlatformBranding: async () => undefined,
  sampleReceiptData: (settings) => hardwareTestReceipt(settings, formatShortDateTime(new Date())),
};

let registered: ReceiptRendering = availableRendering;

/** Installs another receipt renderer (tests, or a renderer that replaces the built-in one). */
export function setReceiptRendering(rendering: ReceiptRendering): void {
  registered = rendering;
}

export function receiptRendering(): ReceiptRendering {
  return registered;
}
