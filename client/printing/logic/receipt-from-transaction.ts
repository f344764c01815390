/**
 * The receipt of a sale, refund, exchange or repair payment, filled from its
 * `transactions` record and the shop's settings; a sale net of its refunds;
 * the e-mail subject; and the test receipt of the printer settings.
 */
import { currencySymbol, formatDateTime, formatMoneyIn, type DateFormatOptions } from '../../core/logic/format';
import { fromPennies, toPennies } from '../../core/logic/money';
import { vatRateOf, type ShopSettings } from '../../core/logic/shop-settings';
import { netOfRefunds } from '../../pos/logic/refund-rules';
import { paymentMethodLabel, readPaymentMethod, type PaymentDetails, type SaleItem, type TransactionRecord } from '../../pos/logic/sale-record';
import {
  DEFAULT_RECEIPT_FOOTER,
  receiptNumberBarcode,
  type ReceiptAlign,
  type ReceiptConfig,
  type ReceiptData,
  type ReceiptItem,
  type ReceiptLabelValue,
  type ReceiptSplitPart,
} from './receipt-data';
import type { ReceiptCustomLine, ReceiptSection } from './receipt-sections';
import { staffNameAs, titleCase } from './text-layout';

export const DEFAULT_RECEIPT_EMAIL_SUBJECT = 'Receipt of purchase — {{receipt_number}}';

const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const bool = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined);
const num = (value: unknown): number | undefined => {
  if (value === null || value === undefined || value === '') return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
};
const ALIGNS = new Set(['left', 'center', 'right']);

/** The receipt config from the shop's receipt settings (the paddings default to 4). */
export function receiptConfigFromSettings(settings: ShopSettings): ReceiptConfig {
  const s = settings;
  return {
    showShopName: bool(s.receipt_show_shop_name),
    showShopAddress: bool(s.receipt_show_shop_address),
    showShopPhone: bool(s.receipt_show_shop_phone),
    showShopEmail: bool(s.receipt_show_shop_email),
    showVatNumber: bool(s.receipt_show_vat_number),
    showStaffName: bool(s.receipt_show_staff_name),
    staffNameFormat: s.receipt_staff_name_format === 'first' ? 'first' : 'full',
    showPaymentMethod: bool(s.receipt_show_payment_method),
    showChangeDue: bool(s.receipt_show_change_due),
    showCustomHeader: bool(s.receipt_show_custom_header),
    customHeader: str(s.receipt_custom_header),
    showCustomFooter: bool(s.receipt_show_custom_footer),
    customFooter: str(s.receipt_custom_footer),
    headerAlignment: ALIGNS.has(str(s.receipt_header_alignment)) ? (s.receipt_header_alignment as ReceiptAlign) : 'center',
    receiptDateTimeSameLine: bool(s.receipt_date_time_same_line),
    receiptShowDateTimeLabels: bool(s.receipt_show_date_time_labels),
    receiptItemsWrapNames: bool(s.receipt_items_wrap_names),
    receiptShowItemBarcode: bool(s.receipt_show_item_barcode),
    receiptBarcodeImage: bool(s.receipt_barcode_image),
    receiptShowTicketLabel: bool(s.receipt_show_ticket_label),
    receiptShowLogo: bool(s.receipt_show_logo),
    sections: Array.isArray(s.receipt_template) ? (s.receipt_template as ReceiptSection[]) : undefined,
    customLines: Array.isArray(s.receipt_custom_lines) ? (s.receipt_custom_lines as ReceiptCustomLine[]) : [],
    fontFamily: str(s.receipt_font_family) || undefined,
    fontSizeHeader: num(s.receipt_font_size_header),
    fontSizeTitle: num(s.receipt_font_size_title),
    fontSizeBody: num(s.receipt_font_size_body),
    fontSizeFooter: num(s.receipt_font_size_footer),
    paddingTop: num(s.receipt_padding_top) ?? 4,
    paddingBottom: num(s.receipt_padding_bottom) ?? 4,
    paddingLeft: num(s.receipt_padding_left) ?? 4,
    paddingRight: num(s.receipt_padding_right) ?? 4,
  };
}

export const DEFAULT_REPAIR_TERMS =
  '90-Day Warranty from collection date. Warranty covers parts and labour only. Physical or liquid damage is not covered. Keep this ticket for warranty claims.';

/** The terms printed on repair tickets: the shop's text, else the standard warranty terms. */
export function repairTicketTerms(settings: ShopSettings): string {
  const terms = str(settings.repair_ticket_terms);
  return terms.trim() ? terms : DEFAULT_REPAIR_TERMS;
}

/**
 * The repair ticket's config: the receipt switches, with the ticket's own
 * sections, custom lines, items layout, and fonts that fall back to the
 * receipt's one by one. The ticket number always prints as a barcode.
 */
export function repairTicketConfigFromSettings(settings: ShopSettings): ReceiptConfig {
  const s = settings;
  const own = (key: string, receiptKey: string) => (s[key] === null || s[key] === undefined || s[key] === '' ? s[receiptKey] : s[key]);
  const position = s.repair_ticket_items_qty_position;
  return {
    ...receiptConfigFromSettings(settings),
    receiptBarcodeImage: true,
    sections: Array.isArray(s.repair_ticket_template) ? (s.repair_ticket_template as ReceiptSection[]) : undefined,
    customLines: Array.isArray(s.repair_ticket_custom_lines) ? (s.repair_ticket_custom_lines as ReceiptCustomLine[]) : [],
    fontFamily: str(own('repair_ticket_font_family', 'receipt_font_family')) || undefined,
    fontSizeHeader: num(own('repair_ticket_font_size_header', 'receipt_font_size_header')),
    fontSizeTitle: num(own('repair_ticket_font_size_title', 'receipt_font_size_title')),
    fontSizeBody: num(own('repair_ticket_font_size_body', 'receipt_font_size_body')),
    fontSizeFooter: num(own('repair_ticket_font_size_footer', 'receipt_font_size_footer')),
    repairItemsQtyPosition: position === 'middle' || position === 'right' ? position : 'left',
    repairItemsShowHeaders: s.repair_ticket_items_show_headers === true,
  };
}

/**
 * When the shop wants its logo (with settings: `receipt_show_logo` and a
 * `logo_url`; without: the config's switch and the data's logo), the config
 * says so and every logo section of its list is on.
 */
export function withReceiptLogo(data: ReceiptData, settings?: ShopSettings | null): ReceiptData {
  const logoUrl = data.logoUrl || (settings ? str(settings.logo_url) : '');
  const wanted = settings ? settings.receipt_show_logo === true && !!str(settings.logo_url) : data.config?.receiptShowLogo === true && !!data.logoUrl;
  if (!wanted) return data;
  const sections = data.config?.sections?.map((s) => (s.type === 'logo' ? { ...s, enabled: true } : s));
  return { ...data, logoUrl, config: { ...data.config, receiptShowLogo: true, ...(sections ? { sections } : {}) } };
}

/** The shop's identity, footer, paper, logo, QR address and config as every receipt of the shop carries them. */
export function shopReceiptFields(settings: ShopSettings): Pick<
  ReceiptData,
  'shopName' | 'shopAddress' | 'shopPhone' | 'shopEmail' | 'website' | 'vatNumber' | 'footer' | 'width' | 'logoUrl' | 'qrUrl' | 'qrMessage' | 'config' | 'currencySymbol'
> {
  const config = receiptConfigFromSettings(settings);
  const logoUrl = str(settings.logo_url);
  if (settings.receipt_show_logo === true && logoUrl && config.sections) {
    config.sections = config.sections.map((s) => (s.type === 'logo' ? { ...s, enabled: true } : s));
  }
  const customFooter = settings.receipt_show_custom_footer === true ? str(settings.receipt_custom_footer) : '';
  const showQr = settings.receipt_show_qr_code === true;
  return {
    shopName: str(settings.shop_name),
    shopAddress: str(settings.shop_address),
    shopPhone: str(settings.shop_phone),
    shopEmail: str(settings.shop_email),
    website: str(settings.website),
    vatNumber: str(settings.vat_number),
    footer: customFooter.trim() ? customFooter : str(settings.receipt_footer) || DEFAULT_RECEIPT_FOOTER,
    width: settings.thermal_printer_width === '58mm' ? '58mm' : '80mm',
    logoUrl: logoUrl || undefined,
    qrUrl: showQr ? str(settings.receipt_qr_url) || undefined : undefined,
    qrMessage: showQr ? str(settings.receipt_qr_message) || undefined : undefined,
    currencySymbol: currencySymbol(str(settings.currency_code) || 'GBP'),
    config,
  };
}

/** What the receipt of a record may be given besides the record. */
export interface ReceiptExtras {
  originalReceipt?: string;
  refundDue?: number;
  cashReceived?: number;
  changeDue?: number;
  linkedRepairTicket?: string;
  openCashDrawer?: boolean;
  /** Dates on the receipt in another zone than the device's (tests, reports). */
  timeZone?: string;
}

/** The label of a payment method on a receipt: "Cash", "Card", "Bank", "Invoice", "Split", "Warranty", else the method in title case. */
export function receiptPaymentLabel(method: unknown): string {
  if (readPaymentMethod(method)) return paymentMethodLabel(method);
  const text = String(method ?? '').trim();
  if (text.toLowerCase() === 'warranty') return 'Warranty';
  return titleCase(text.replace(/_/g, ' '));
}

const SPLIT_LABELS: Readonly<Record<string, string>> = { transfer: 'Bank', invoice: 'Invoice', card: 'Card', cash: 'Cash' };

function receiptItems(items: readonly SaleItem[], settings: ShopSettings): ReceiptItem[] {
  const breakdown = (str(settings.receipt_repair_display) || 'grouped_breakdown') === 'grouped_breakdown';
  const showBarcode = settings.receipt_show_item_barcode === true;
  return items.map((item) => {
    const qty = Number(item.qty) || 1;
    const name = item.line_kind === 'exchange_return' ? `RETURN: ${item.name}` : item.name || 'Item';
    const out: ReceiptItem = { name, qty, price: 0, tax_included: item.tax_included !== false };
    if (item.hide_price === true || item.line_role === 'repair_component') {
      Object.assign(out, { price: 0, line_total: 0, hide_price: true, style: 'repair_detail' });
      if (breakdown && typeof item.display_amount === 'number' && Number.isFinite(item.display_amount)) out.display_amount = item.display_amount;
    } else {
      const unit = num(item.unit_price);
      const lineTotal = num(item.line_total) ?? (unit !== undefined ? fromPennies(toPennies(unit * qty)) : 0);
      out.line_total = lineTotal;
      out.price = unit ?? lineTotal / qty;
    }
    const note = typeof item.note === 'string' ? item.note.trim() : '';
    if (note) out.note = note;
    if (item.line_kind === 'trade_in') out.line_kind = 'trade_in';
    if (typeof item.line_role === 'string' && item.line_role) out.line_role = item.line_role;
    if (showBarcode && item.barcode) out.barcode = item.barcode;
    return out;
  });
}

/** Items whose VAT treatment the receipt describes: not trade-ins, price 0 or more. */
const vatItems = (items: readonly ReceiptItem[]) => items.filter((item) => item.line_kind !== 'trade_in' && Number(item.price) >= 0);

function vatLabel(rate: number, items: readonly ReceiptItem[]): string {
  const considered = vatItems(items);
  const label = `VAT @ ${rate}%`;
  if (!considered.length) return label;
  if (considered.every((item) => item.tax_included !== false)) return `${label} (included in prices)`;
  if (considered.every((item) => item.tax_included === false)) return `${label} (added to prices)`;
  return `${label} (mixed inc/ex)`;
}

/** The receipt of a sale, refund, exchange or repair payment. */
export function receiptDataFromTransaction(tx: TransactionRecord, settings: ShopSettings, extras: ReceiptExtras = {}): ReceiptData {
  const currency = str(settings.currency_code) || 'GBP';
  const money = (amount: number) => formatMoneyIn(amount, currency);
  const isRefund = tx.type === 'refund';
  const isExchange = tx.type === 'exchange';
  const details: PaymentDetails = tx.payment_details ?? {};
  const total = Number(tx.total_amount) || 0;

  // Items and their VAT notes.
  const items = receiptItems(tx.items ?? [], settings);
  const considered = vatItems(items);
  const mixedVat = considered.some((i) => i.tax_included !== false) && considered.some((i) => i.tax_included === false);
  if (mixedVat) for (const item of items) item.taxNote = item.tax_included === false ? 'ex VAT' : 'inc VAT';

  // Payment.
  const method = readPaymentMethod(tx.payment_method) ?? tx.payment_method;
  const label = receiptPaymentLabel(tx.payment_method);
  const splitParts: ReceiptSplitPart[] = (Array.isArray(details.splits) ? details.splits : [])
    .filter((part) => Number(part?.amount) >= 0.005)
    .map((part) => ({ label: SPLIT_LABELS[readPaymentMethod(part.method) ?? ''] ?? String(part.method), amount: Number(part.amount) }));
  let cashReceived: number | undefined;
  if ((num(details.cash_received) ?? 0) > 0) cashReceived = num(details.cash_received);
  else if (method === 'cash' && total > 0) cashReceived = total;
  else cashReceived = num(details.cash_received);
  let changeDue = (num(details.change_due) ?? 0) > 0 ? num(details.change_due) : undefined;
  if (extras.cashReceived !== undefined) cashReceived = extras.cashReceived;
  if (extras.changeDue !== undefined) changeDue = extras.changeDue;

  // Lines.
  const lines: ReceiptLabelValue[] = [];
  let refundDue: number | undefined;
  if (isRefund) {
    const fromNotes = /Refund for\s+(.+)$/.exec(str(tx.notes))?.[1]?.trim();
    const original = extras.originalReceipt || fromNotes;
    if (original) lines.push({ label: 'Original Receipt', value: original });
    else lines.push({ label: 'Type', value: 'Manual refund (no original receipt)' });
    const cashPart = method === 'cash' || (method === 'mixed' && Math.abs(num(details.cash_amount) ?? 0) > 0);
    refundDue = extras.refundDue ?? (cashPart ? Math.abs(total) : undefined);
    if (refundDue !== undefined && refundDue > 0) lines.push({ label: 'Paid to customer', value: money(refundDue) });
  }
  if (isExchange) {
    if (details.exchange_original_receipt) lines.push({ label: 'Original Receipt', value: String(details.exchange_original_receipt) });
    if (details.exchange_reason) lines.push({ label: 'Reason', value: String(details.exchange_reason) });
  }
  if (settings.receipt_show_staff_name !== false) {
    const name = staffNameAs(str(tx.staff_name), str(settings.receipt_staff_name_format));
    lines.push({ label: 'Staff', value: name || '—' });
  }
  if (extras.linkedRepairTicket) lines.push({ label: 'Linked Repair', value: extras.linkedRepairTicket });

  // Totals.
  const totals: ReceiptLabelValue[] = [];
  const evenExchange = isExchange && Math.abs(total) < 0.005;
  const credit = isExchange && total < -0.004;
  if (isExchange) {
    if (num(details.exchange_return_total) !== undefined) totals.push({ label: 'Return value', value: money(num(details.exchange_return_total)!) });
    if (num(details.exchange_new_total) !== undefined) totals.push({ label: 'New items', value: money(num(details.exchange_new_total)!) });
  }
  if (isRefund) totals.push({ label: 'Refund Subtotal', value: money(Math.abs(Number(tx.subtotal) || 0)) });
  else totals.push({ label: 'Subtotal', value: money(isExchange ? total : Number(tx.subtotal) || 0) });
  if (Number(tx.discount_amount)) totals.push({ label: 'Discount', value: `-${money(Math.abs(Number(tx.discount_amount)))}` });
  if (Number(tx.promo_discount_amount)) totals.push({ label: 'Promo', value: `-${money(Math.abs(Number(tx.promo_discount_amount)))}` });
  const rate = num(tx.tax_rate) ?? vatRateOf(settings);
  const tax = Number(tx.tax_amount) || 0;
  totals.push({ label: vatLabel(rate, items), value: money(isRefund ? Math.abs(tax) : tax) });
  if (credit) totals.push({ label: 'Credit to customer', value: money(Math.abs(total)) });
  if (evenExchange) totals.push({ label: 'Balance', value: 'Even exchange' });
  if (isRefund) totals.push({ label: 'TOTAL REFUND', value: money(Math.abs(total)) });
  else totals.push({ label: 'TOTAL', value: money(credit || evenExchange ? 0 : total) });

  const shop = shopReceiptFields(settings);
  return {
    ...shop,
    title: isRefund ? 'REFUND RECEIPT' : isExchange ? 'EXCHANGE RECEIPT' : 'RECEIPT',
    ticketNumber: tx.receipt_number,
    barcodeData: tx.receipt_number ? receiptNumberBarcode(tx.receipt_number) : undefined,
    date: formatDateTime(tx.created_at, { timeZone: extras.timeZone }),
    lines,
    items,
    totals,
    paymentMethod: evenExchange ? '' : label,
    mixedCash: num(details.cash_amount),
    mixedCard: num(details.card_amount),
    splitParts: splitParts.length ? splitParts : undefined,
    cashReceived,
    changeDue,
    refundDue,
    openCashDrawer: extras.openCashDrawer,
  };
}

/** The receipt of a sale net of its refunds, with a line saying which refunds it is net of. */
export function receiptDataAfterRefunds(tx: TransactionRecord, refunds: readonly TransactionRecord[], settings: ShopSettings, extras: ReceiptExtras = {}): ReceiptData {
  if (!refunds.length) return receiptDataFromTransaction(tx, settings, extras);
  const net = netOfRefunds(tx, refunds as unknown as Parameters<typeof netOfRefunds>[1]);
  const data = receiptDataFromTransaction(net, settings, extras);
  const numbers = refunds.map((r) => r.receipt_number).filter((n): n is string => !!n);
  const value = numbers.length ? `Net after refund(s): ${numbers.join(', ')}` : `Net after ${refunds.length} refund(s)`;
  return { ...data, lines: [...data.lines, { label: 'Adjusted', value }] };
}

/** The e-mail subject of a receipt: the shop's template (or the default) with the receipt number and shop name. */
export function receiptEmailSubject(template: string | null | undefined, receiptNumber: string, shopName: string): string {
  const text = (template ?? '').trim() || DEFAULT_RECEIPT_EMAIL_SUBJECT;
  return text.replace(/\{\{\s*receipt_number\s*\}\}/g, receiptNumber).replace(/\{\{\s*shop_name\s*\}\}/g, shopName).trim();
}

const SAMPLE_STAFF = 'Alex Morgan';

/** The printer test receipt of the shop's settings. */
export function sampleReceiptData(settings: ShopSettings, now: Date = new Date(), options: DateFormatOptions = {}): ReceiptData {
  const shop = shopReceiptFields(settings);
  const symbol = shop.currencySymbol ?? '£';
  const money = (amount: number) => `${symbol}${amount.toFixed(2)}`;
  const lines: ReceiptLabelValue[] = [];
  if (settings.receipt_show_staff_name !== false) lines.push({ label: 'Staff', value: staffNameAs(SAMPLE_STAFF, str(settings.receipt_staff_name_format)) });
  const showChange = settings.receipt_show_change_due !== false;
  return {
    ...shop,
    shopName: shop.shopName || 'Tillora POS',
    title: 'RECEIPT',
    ticketNumber: 'RCP-TEST-001',
    barcodeData: 'RCP-TEST-001',
    date: new Intl.DateTimeFormat('en-GB', { dateStyle: 'short', timeStyle: 'short', timeZone: options.timeZone }).format(now),
    lines,
    items: [
      { name: 'iPhone 14 Screen Protector', qty: 1, price: 12.99, line_total: 12.99, barcode: 'IP14-SCP-001' },
      { name: 'USB-C Cable 1m', qty: 2, price: 7.99, line_total: 15.98, barcode: 'USBC-1M-002' },
    ],
    totals: [
      { label: 'Subtotal', value: money(28.97) },
      { label: 'VAT @ 20%', value: money(5.79) },
      { label: 'TOTAL', value: money(34.76) },
    ],
    paymentMethod: settings.receipt_show_payment_method !== false ? 'Cash' : undefined,
    cashReceived: showChange ? 40 : undefined,
    changeDue: showChange ? 5.24 : undefined,
  };
}
