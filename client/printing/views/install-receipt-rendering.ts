/**
 * Puts the receipt renderers behind the print transports' rendering seam:
 * the receipt made ready for a thermal printer, its bytes, its image, its
 * document and the printer test receipt. Loaded once after the page starts,
 * in its own script chunk; the barcode, QR and capture libraries load only
 * when an image or a QR code is actually made.
 */
import { getDeviceReceiptPrintPrefsSync } from '../data/device-receipt-prefs';
import { getReceiptPlatformBranding } from '../data/platform-branding-cache';
import { prepareReceiptDataForThermalPrint } from '../data/receipt-print-data';
import { setReceiptRendering } from '../data/receipt-rendering';
import { buildEscPosReceipt } from '../logic/escpos';
import { isStarRasterPrinter } from '../logic/printer-names';
import { sampleReceiptData } from '../logic/receipt-from-transaction';
import { receiptHtmlForPrint } from '../logic/receipt-template';
import { layoutStarReceiptPngBase64, offsetReceiptPngHorizontally, renderReceiptToPngBase64 } from './receipt-image';

export function installReceiptRendering(): void {
  setReceiptRendering({
    prepareReceiptDataForThermalPrint,
    buildEscPosReceipt: (data) => buildEscPosReceipt(data),
    renderReceiptToPngBase64,
    layoutStarReceiptPngBase64,
    offsetReceiptPngHorizontally,
    deviceShiftDots: () => getDeviceReceiptPrintPrefsSync().horizontal_shift_dots,
    isStarRasterPrinter,
    buildReceiptHtml: (data) => receiptHtmlForPrint(data),
    loadPlatformBranding: getReceiptPlatformBranding,
    sampleReceiptData: (settings) => sampleReceiptData(settings ?? {}),
  });
}
