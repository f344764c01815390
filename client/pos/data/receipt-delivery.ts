/**
 * Handing over a receipt after a sale: the thermal printer through the print
 * transports, an A4 page, or an e-mail (queued when the till is offline).
 */
import { isNativeApp } from '../../core/data/backend-client';
import { localDb, queueEmailForSend, saveLocalRecord } from '../../core/data/local-store';
import { sendEmail } from '../../core/data/server-routes';
import type { ShopSettings } from '../../core/logic/shop-settings';
import { hasAnyPrinterConfigured, openCashDrawer, printReceipt, type PrintResult } from '../../printing/data/receipt-printer';
import type { ReceiptData } from '../../printing/logic/receipt-data';
import { receiptHtmlForEmail, receiptHtmlForPrint } from '../../printing/logic/receipt-template';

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

/** "Print thermal": the receipt through the print transports; a failure keeps the choice open. */
export async function printThermalReceipt(data: ReceiptData, receiptNumber: string): Promise<{ message: string; done: boolean }> {
  const native = isNativeApp();
  if (native && !hasAnyPrinterConfigured()) {
    return { message: 'No printer connected. Pair your till receipt printer in Settings → Hardware.', done: false };
  }
  let result: PrintResult;
  try {
    result = await printReceipt(data as unknown as Parameters<typeof printReceipt>[0], printHtmlInFrame);
  } catch (error) {
    result = { success: false, method: 'none', error: error instanceof Error ? error.message : String(error) };
  }
  if (result.success) return { message: `Receipt ${receiptNumber} printed${METHOD_NOTES[result.method] ?? ''}.`, done: true };
  const fallback = native ? 'Reconnect your printer and tap Print receipt.' : 'Unknown error';
  return { message: `Sale complete, but print failed: ${result.error || fallback}`, done: false };
}

/** "Print A4": the receipt as a page document in the page's print dialog. */
export async function printA4Receipt(data: ReceiptData, receiptNumber: string): Promise<{ message: string; done: boolean }> {
  printHtmlInFrame(receiptHtmlForPrint(data, { layout: 'document', paperSize: 'A4' }));
  return { message: `Receipt ${receiptNumber} sent to A4 print.`, done: true };
}

const DEFAULT_SUBJECT = 'Receipt of purchase — {{receipt_number}}';

/** The subject of an e-mailed receipt, from the shop's template. */
export function receiptEmailSubject(settings: ShopSettings, receiptNumber: string): string {
  const template = typeof settings.receipt_email_subject === 'string' && settings.receipt_email_subject.trim() ? settings.receipt_email_subject : DEFAULT_SUBJECT;
  const shopName = typeof settings.shop_name === 'string' ? settings.shop_name : '';
  return template.replace(/\{\{\s*receipt_number\s*\}\}/g, receiptNumber).replace(/\{\{\s*shop_name\s*\}\}/g, shopName);
}

/** A customer of the shop on the device with this e-mail address. */
async function customerByEmail(shopId: string, address: string): Promise<Record<string, unknown> | null> {
  const wanted = address.trim().toLowerCase();
  const customers = await localDb().customers.where('shop_id').equals(shopId).toArray();
  return (
    customers.find((c) => {
      if (String(c.email ?? '').trim().toLowerCase() === wanted) return true;
      const contacts = Array.isArray(c.email_contacts) ? (c.email_contacts as unknown[]) : [];
      return contacts.some((entry) => String(typeof entry === 'object' && entry ? (entry as { email?: unknown }).email : entry).trim().toLowerCase() === wanted);
    }) ?? null
  );
}

/** "Email receipt": sent now, or queued to go when the till is back online; the sale is linked to a customer with that address. */
export async function emailReceipt(
  data: ReceiptData,
  address: string,
  settings: ShopSettings,
  sale: { shopId: string; receiptNumber: string; recordIds: readonly string[] },
): Promise<{ message: string; done: boolean }> {
  const text = (key: string) => (typeof settings[key] === 'string' ? (settings[key] as string) : null);
  const result = await sendEmail(
    {
      to: address,
      subject: receiptEmailSubject(settings, sale.receiptNumber),
      html: receiptHtmlForEmail(data),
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
    const customer = await customerByEmail(sale.shopId, address);
    if (customer) {
      for (const id of sale.recordIds) {
        await saveLocalRecord('transactions', 'update', { id, shop_id: sale.shopId, customer_id: customer.id }, { customer_id: customer.id, shop_id: sale.shopId });
      }
      const name = String(customer.name ?? [customer.first_name, customer.last_name].filter(Boolean).join(' ')).trim();
      message += ` Linked to ${name || 'the customer'}'s profile.`;
    }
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
