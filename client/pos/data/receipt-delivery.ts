/**
 * Handing over a receipt after a sale: the thermal printer through the print
 * transports, an A4 page, or an e-mail (queued when the till is offline).
 */
import { isDesktopShell, isNativeApp } from '../../core/data/backend-client';
import { queueEmailForSend } from '../../core/data/local-store';
import { sendEmail } from '../../core/data/server-routes';
import type { ShopSettings } from '../../core/logic/shop-settings';
import { linkSaleToCustomerByEmail } from '../../customers/data/customers';
import { isWindowsHost } from '../../printing/data/native-bridge';
import { enrichReceiptForPrint } from '../../printing/data/receipt-print-data';
import { hasAnyPrinterConfigured, openCashDrawer, prefetchReceiptRaster, printPreparedReceipt, type PrintResult } from '../../printing/data/receipt-printer';
import type { ReceiptData } from '../../printing/logic/receipt-data';
import { receiptEmailSubject } from '../../printing/logic/receipt-from-transaction';
import { receiptHtmlForEmail, receiptHtmlForPrint } from '../../printing/logic/receipt-template';
import type { PromoCode } from '../logic/promo';

const PRINT_FRAME_REMOVE_MS = 60_000;

/** Prints an HTML document through the page's own print dialog, in a hidden frame. */
export function printHtmlInFrame(html: string): void {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  if (!doc || !frame.contentWindow) {
    frame.remove();
    return;
  }
  doc.open();
  doc.write(html);
  doc.close();
  const print = () => {
    try {
      frame.contentWindow?.focus();
      frame.contentWindow?.print();
    } catch (error) {
      console.warn('[Print] Page print failed:', error);
    }
    setTimeout(() => frame.remove(), PRINT_FRAME_REMOVE_MS);
  };
  if (doc.readyState === 'complete') setTimeout(print, 50);
  else frame.addEventListener('load', print, { once: true });
}

const METHOD_NOTES: Partial<Record<PrintResult['method'], string>> = {
  usb: ' (printed to USB)',
  spooler: ' (printed via Windows queue)',
  serial: ' (printed to serial)',
  tcp: ' (printed via local server)',
};

/** What "Print thermal" answers: the message, whether the choice is done, and whether the print opened the drawer. */
export interface ThermalOutcome {
  message: string;
  done: boolean;
  drawerOpened: boolean;
}

/**
 * "Print thermal": the receipt QR image and voucher are added, then the
 * receipt goes through the print transports. With `openDrawer` the receipt
 * carries the drawer pulse, so a printed receipt is the drawer's one kick.
 * A failure keeps the choice open.
 */
export async function printThermalReceipt(
  data: ReceiptData,
  receiptNumber: string,
  options: { settings: ShopSettings; voucher?: PromoCode | string | null; openDrawer?: boolean },
): Promise<ThermalOutcome> {
  const native = isNativeApp();
  // The desktop program finds the computer's receipt printer by itself when none was chosen yet.
  if (native && !isDesktopShell() && !hasAnyPrinterConfigured()) {
    return { message: 'No printer connected. Pair your till receipt printer in Settings → Hardware.', done: false, drawerOpened: false };
  }
  const openDrawer = options.openDrawer === true;
  let result: PrintResult;
  try {
    const ready = await enrichReceiptForPrint({ ...data, openCashDrawer: openDrawer }, options.settings, options.voucher ?? null);
    result = await printPreparedReceipt(`receipt:${receiptNumber}`, ready, printHtmlInFrame, options.settings);
  } catch (error) {
    result = { success: false, method: 'none', error: error instanceof Error ? error.message : String(error) };
  }
  if (result.success) {
    // The page's own print dialog cannot open a drawer.
    const drawerOpened = openDrawer && result.method !== 'iframe';
    // The system print queue is Windows' only on Windows; elsewhere it is the computer's own (CUPS).
    const note = result.method === 'spooler' && !isWindowsHost() ? ' (printed via print queue)' : (METHOD_NOTES[result.method] ?? '');
    return { message: `Receipt ${receiptNumber} printed${note}.`, done: true, drawerOpened };
  }
  const fallback = native ? 'Reconnect your printer and tap Print receipt.' : 'Unknown error';
  return { message: `Sale complete, but print failed: ${result.error || fallback}`, done: false, drawerOpened: false };
}

/** Prepares the receipt image of a sale in the background, as "Print thermal" will print it. */
export async function prefetchSaleReceipt(data: ReceiptData, receiptNumber: string, settings: ShopSettings, voucher: PromoCode | null): Promise<void> {
  try {
    const ready = await enrichReceiptForPrint(data, settings, voucher);
    await prefetchReceiptRaster(`receipt:${receiptNumber}`, ready);
  } catch (error) {
    console.warn('[POS] Receipt image not prepared:', error);
  }
}

/** "Print A4": the receipt as a page document in the page's print dialog. */
export async function printA4Receipt(data: ReceiptData, receiptNumber: string): Promise<{ message: string; done: boolean }> {
  printHtmlInFrame(receiptHtmlForPrint(data, { layout: 'document', paperSize: 'A4' }));
  return { message: `Receipt ${receiptNumber} sent to A4 print.`, done: true };
}

/** "Email receipt": sent now, or queued to go when the till is back online; the sale is linked to a customer with that address. */
export async function emailReceipt(
  data: ReceiptData,
  address: string,
  settings: ShopSettings,
  sale: { shopId: string; receiptNumber: string; recordIds: readonly string[] },
): Promise<{ message: string; done: boolean }> {
  const text = (key: string) => (typeof settings[key] === 'string' ? (settings[key] as string) : null);
  const ready = await enrichReceiptForPrint(data, settings, null, { forEmail: true });
  const result = await sendEmail(
    {
      to: address,
      subject: receiptEmailSubject(text('receipt_email_subject'), sale.receiptNumber, text('shop_name') ?? ''),
      html: receiptHtmlForEmail(ready),
      purpose: 'receipt',
      shopId: sale.shopId,
      fromName: text('email_sender_name'),
      fromAddress: text('email_sender_address'),
    },
    (email) => queueEmailForSend(email),
  );
  if (!result.success) return { message: result.error || 'Failed to send email.', done: false };
  let message = result.queued ? 'Receipt email queued.' : 'Receipt emailed successfully.';
  try {
    const link = await linkSaleToCustomerByEmail(sale.shopId, address, sale.recordIds);
    if (link.linked) message += ` Linked to ${link.customerName || 'the customer'}'s profile.`;
  } catch (error) {
    console.warn('[POS] Linking the receipt to a customer failed:', error);
  }
  return { message, done: true };
}

/** Kicks the cash drawer once; a failure is only logged. */
export async function kickCashDrawer(): Promise<void> {
  try {
    const result = await openCashDrawer();
    if (!result.success) console.warn('[POS] Cash drawer kick failed:', result.error);
  } catch (error) {
    console.warn('[POS] Cash drawer kick failed:', error);
  }
}
