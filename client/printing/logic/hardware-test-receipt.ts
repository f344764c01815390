/**
 * The receipt the Hardware settings print to prove a printer works: the
 * shop's own header and footer around two sample lines, so the owner sees
 * their layout, paper width and drawer wiring without making a sale.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { DEFAULT_RECEIPT_FOOTER, receiptWidthOf, type ReceiptData } from './receipt-data';

const text = (settings: ShopSettings | null, key: string, fallback = ''): string => {
  const value = settings?.[key];
  return typeof value === 'string' && value.trim() ? value : fallback;
};
const on = (settings: ShopSettings | null, key: string) => settings?.[key] !== false;

/** `date` is the printed date and time ("15/12/2026, 10:52"). */
export function hardwareTestReceipt(settings: ShopSettings | null, date: string): ReceiptData {
  const staff = text(settings, 'receipt_staff_name_format') === 'first' ? 'Sam' : 'Sam Taylor';
  return {
    shopName: text(settings, 'shop_name', 'Tillora POS'),
    shopAddress: text(settings, 'shop_address'),
    shopPhone: text(settings, 'shop_phone'),
    shopEmail: text(settings, 'shop_email'),
    website: text(settings, 'website'),
    vatNumber: text(settings, 'vat_number'),
    title: 'RECEIPT',
    ticketNumber: 'RCP-TEST-001',
    barcodeData: 'RCP-TEST-001',
    date,
    lines: on(settings, 'receipt_show_staff_name') ? [{ label: 'Staff', value: staff }] : [],
    items: [
      { name: 'iPhone 14 Screen Protector', qty: 1, price: 12.99, line_total: 12.99, barcode: 'IP14-SCP-001' },
      { name: 'USB-C Cable 1m', qty: 2, price: 7.99, line_total: 15.98, barcode: 'USBC-1M-002' },
    ],
    totals: [
      { label: 'Subtotal', value: '£28.97' },
      { label: 'VAT @ 20%', value: '£5.79' },
      { label: 'TOTAL', value: '£34.76' },
    ],
    paymentMethod: on(settings, 'receipt_show_payment_method') ? 'Cash' : undefined,
    cashReceived: on(settings, 'receipt_show_change_due') ? 40 : undefined,
    changeDue: on(settings, 'receipt_show_change_due') ? 5.24 : undefined,
    footer: text(settings, 'receipt_footer', DEFAULT_RECEIPT_FOOTER),
    width: receiptWidthOf(text(settings, 'thermal_printer_width', '80mm')),
    currencySymbol: '£',
    config: {},
  };
}
