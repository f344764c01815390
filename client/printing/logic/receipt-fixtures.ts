/**
 * Receipts of a small phone shop for tests, browser checks and benchmarks:
 * a sale, a refund and a repair payment, each at either paper width.
 */
import type { ReceiptData, ReceiptWidth } from './receipt-data';

const SHOP = {
  shopName: 'Fixit Phones',
  shopAddress: '12 High Street\nLeeds LS1 4AB',
  shopPhone: '0113 496 0000',
  shopEmail: 'hello@fixit.example',
  website: 'https://fixit.example/',
  vatNumber: 'GB123456789',
};

export function saleReceipt(width: ReceiptWidth = '80mm', overrides: Partial<ReceiptData> = {}): ReceiptData {
  return {
    ...SHOP,
    title: 'RECEIPT',
    ticketNumber: 'RCP-260522-3f9a',
    barcodeData: 'RCP2605223F9A',
    date: '22 May 2026, 14:30',
    lines: [{ label: 'Staff', value: 'Sam Taylor' }],
    items: [
      { name: 'iPhone 14 Screen Protector', qty: 1, price: 12.99, line_total: 12.99, tax_included: true },
      { name: 'USB-C Cable 1m', qty: 2, price: 7.99, line_total: 15.98, tax_included: true, note: 'Braided' },
    ],
    totals: [
      { label: 'Subtotal', value: '£28.97' },
      { label: 'VAT @ 20% (included in prices)', value: '£4.83' },
      { label: 'TOTAL', value: '£28.97' },
    ],
    paymentMethod: 'Cash',
    cashReceived: 40,
    changeDue: 11.03,
    footer: 'Thank you for your business!',
    width,
    currencySymbol: '£',
    qrUrl: 'https://fixit.example/review',
    qrMessage: 'Tell us how we did',
    showPlatformBranding: true,
    platformBranding: {
      enabled: true,
      brand_name: 'Tillora POS',
      logo_url: '',
      tagline: 'Receipt powered by',
      url: 'https://tillora.example/',
      primary_colour: '#059669',
    },
    config: {},
    ...overrides,
  };
}

export function refundReceipt(width: ReceiptWidth = '80mm', overrides: Partial<ReceiptData> = {}): ReceiptData {
  return saleReceipt(width, {
    title: 'REFUND RECEIPT',
    ticketNumber: 'RCP-260523-81c0',
    barcodeData: 'RCP26052381C0',
    date: '23 May 2026, 09:05',
    lines: [
      { label: 'Original Receipt', value: 'RCP-260522-3f9a' },
      { label: 'Paid to customer', value: '£12.99' },
      { label: 'Staff', value: 'Sam Taylor' },
    ],
    items: [{ name: 'iPhone 14 Screen Protector', qty: 1, price: 12.99, line_total: 12.99, tax_included: true, line_kind: 'refund' }],
    totals: [
      { label: 'Refund Subtotal', value: '£12.99' },
      { label: 'VAT @ 20% (included in prices)', value: '£2.17' },
      { label: 'TOTAL REFUND', value: '£12.99' },
    ],
    paymentMethod: 'Cash',
    cashReceived: undefined,
    changeDue: undefined,
    refundDue: 12.99,
    qrUrl: undefined,
    qrMessage: undefined,
    ...overrides,
  });
}

export function repairPaymentReceipt(width: ReceiptWidth = '80mm', overrides: Partial<ReceiptData> = {}): ReceiptData {
  return saleReceipt(width, {
    ticketNumber: 'RCP-260524-0b7e',
    barcodeData: 'RCP2605240B7E',
    date: '24 May 2026, 16:45',
    lines: [
      { label: 'Staff', value: 'Priya Shah' },
      { label: 'Linked Repair', value: 'TKT-260520-a1b2' },
    ],
    items: [
      { name: 'Repair: Apple iPhone 13 (TKT-260520-a1b2)', qty: 1, price: 89, line_total: 89, tax_included: true, line_role: 'repair_job' },
      { name: 'Screen assembly', qty: 1, price: 0, line_total: 0, hide_price: true, style: 'repair_detail', display_amount: 65 },
      { name: 'Labour / other work', qty: 1, price: 0, line_total: 0, hide_price: true, style: 'repair_detail', display_amount: 24 },
    ],
    totals: [
      { label: 'Subtotal', value: '£89.00' },
      { label: 'VAT @ 20% (included in prices)', value: '£14.83' },
      { label: 'Job total', value: '£89.00' },
      { label: 'Previous deposit', value: '£20.00' },
      { label: 'This payment', value: '£69.00' },
      { label: 'TOTAL', value: '£69.00' },
      { label: 'Balance remaining', value: '£0.00 (paid in full)' },
    ],
    paymentMethod: 'Card',
    cashReceived: undefined,
    changeDue: undefined,
    qrUrl: undefined,
    qrMessage: undefined,
    ...overrides,
  });
}
