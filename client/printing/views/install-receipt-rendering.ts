/**
 * Puts the receipt renderers behind the print transports' rendering seam:
 * the receipt image (which carries the product branding), its Star and
 * device placement, and the receipt document. Loaded once after the page
 * starts, in its own script chunk; the barcode, QR and capture libraries load
 * only when an image or a QR code is actually made.
 *
 * The preparation for print (logo switch and product branding) and the test
 * receipt need no page and are the seam's own defaults, so they are already
 * in force before this chunk loads.
 */
import { getDeviceReceiptPrintPrefsSync } from '../data/device-receipt-prefs';
import { getReceiptPlatformBranding } from '../data/platform-branding-cache';
import { receiptRendering, setReceiptRendering } from '../data/receipt-rendering';
import { buildEscPosReceipt } from '../logic/escpos';
import { isStarRasterPrinter } from '../logic/printer-names';
import { receiptHtmlForPrint } from '../logic/receipt-template';
import { layoutStarReceiptPngBase64, offsetReceiptPngHorizontally, renderReceiptToPngBase64 } from './receipt-image';

export function installReceiptRendering(): void {
  const current = receiptRendering();
  setReceiptRendering({
    ...current,
    buildEscPosReceipt: (data) => buildEscPosReceipt(data),
    renderReceiptToPngBase64,
    layoutStarReceiptPngBase64,
    offsetReceiptPngHorizontally,
    deviceShiftDots: () => getDeviceReceiptPrintPrefsSync().horizontal_shift_dots,
    isStarRasterPrinter,
    buildReceiptHtml: (data) => receiptHtmlForPrint(data),
    loadPlatformBranding: getReceiptPlatformBranding,
  });
}
