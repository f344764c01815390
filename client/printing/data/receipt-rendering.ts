/**
 * What the print transports need from receipt rendering: the receipt data
 * made ready for a thermal printer, its ESC/POS bytes, its image and its
 * HTML for the page's own print dialog. The renderer registers itself here,
 * so transports and renderer can be built and tested apart.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';

/** The fields of a receipt that the transports read; the renderer reads the rest. */
export interface ReceiptData {
  /** Receipt or ticket number as printed. */
  ticketNumber?: string;
  receiptNumber?: string;
  /** "58mm" or "80mm". */
  width?: string;
  /** Kick the cash drawer when the receipt prints. */
  openCashDrawer?: boolean;
  [field: string]: unknown;
}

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

let registered: ReceiptRendering | null = null;

/** Installs the receipt renderer the transports use. */
export function setReceiptRendering(rendering: ReceiptRendering): void {
  registered = rendering;
}

export const RENDERING_MISSING = 'Receipt rendering is not available in this build.';

export function receiptRendering(): ReceiptRendering {
  if (!registered) throw new Error(RENDERING_MISSING);
  return registered;
}
