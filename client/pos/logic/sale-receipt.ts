/**
 * The receipt of a till sale: the `ReceiptData` every renderer takes, built
 * from the basket as it was sold and the record that was stored.
 */
import { formatDateTime, formatMoneyIn, currencySymbol as symbolOf } from '../../core/logic/format';
import { toPennies, fromPennies } from '../../core/logic/money';
import type { ShopSettings } from '../../core/logic/shop-settings';
import type { PromoCodeData, PromoLayoutPosition, ReceiptConfig, ReceiptData, ReceiptItem, ReceiptLabelValue } from '../../printing/logic/receipt-data';
import { hasMixedVat, lineAfterDiscount, lineVatNote, vatLabel, type BasketLine, type BasketTotals, type LineAmounts } from './basket';
import { paymentMethodLabel, SPLIT_METHOD_LABELS, type SupplierOrder, type TransactionRecord } from './sale-record';
import type { SplitLine } from './splits';

export interface SaleReceiptInput {
  record: TransactionRecord;
  breakdown: readonly LineAmounts[];
  totals: BasketTotals;
  /** What the customer paid now. */
  due: number;
  order: SupplierOrder | null;
  promoCode: string | null;
  cashReceived: number | null;
  changeDue: number;
  splits: readonly SplitLine[];
  staffName: string | null;
  linkedTicketNumber?: string | null;
  settings: ShopSettings;
  voucher?: { data: PromoCodeData; position: PromoLayoutPosition } | null;
  timeZone?: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

/** The receipt switches of the shop's settings, as the renderers read them. */
export function receiptConfigOf(settings: ShopSettings): ReceiptConfig {
  return {
    showShopName: flag(settings.receipt_show_shop_name, true),
    showShopAddress: flag(settings.receipt_show_shop_address, true),
    showShopPhone: flag(settings.receipt_show_shop_phone, true),
    showShopEmail: flag(settings.receipt_show_shop_email, false),
    showVatNumber: flag(settings.receipt_show_vat_number, false),
    showStaffName: flag(settings.receipt_show_staff_name, true),
    staffNameFormat: settings.receipt_staff_name_format === 'first' ? 'first' : 'full',
    showPaymentMethod: flag(settings.receipt_show_payment_method, true),
    showChangeDue: flag(settings.receipt_show_change_due, true),
    showCustomHeader: flag(settings.receipt_show_custom_header, false),
    customHeader: text(settings.receipt_custom_header),
    showCustomFooter: flag(settings.receipt_show_custom_footer, false),
    customFooter: text(settings.receipt_custom_footer),
    headerAlignment: settings.receipt_header_alignment === 'left' || settings.receipt_header_alignment === 'right' ? settings.receipt_header_alignment : 'center',
    receiptDateTimeSameLine: flag(settings.receipt_date_time_same_line, false),
    receiptShowDateTimeLabels: flag(settings.receipt_show_date_time_labels, true),
    receiptItemsWrapNames: flag(settings.receipt_items_wrap_names, false),
    receiptShowItemBarcode: flag(settings.receipt_show_item_barcode, false),
    receiptBarcodeImage: flag(settings.receipt_barcode_image, true),
    receiptShowTicketLabel: flag(settings.receipt_show_ticket_label, false),
    receiptShowLogo: flag(settings.receipt_show_logo, false),
  };
}

/** The note of a receipt line: "To order", its own note, and its discount. */
function itemNote(line: BasketLine, money: (n: number) => string, mixed: boolean): string {
  const parts: string[] = [];
  if (line.to_order) parts.push('To order');
  if (line.note?.trim()) parts.push(line.note.trim());
  const gross = fromPennies(toPennies(line.price * line.qty));
  if (line.line_discount_type && line.line_discount_value > 0 && toPennies(lineAfterDiscount(line)) !== toPennies(gross)) {
    parts.push(
      line.line_discount_type === 'percent'
        ? `${line.line_discount_value}% off (was ${money(gross)})`
        : `Discount −${money(line.line_discount_value)} (was ${money(gross)})`,
    );
  }
  if (mixed) parts.push(lineVatNote(line));
  return parts.join(' · ');
}

/** The first word of a name when the shop prints first names only; "—" without a name. */
function staffLabel(name: string | null, settings: ShopSettings): string {
  const trimmed = (name ?? '').trim();
  if (!trimmed) return '—';
  return settings.receipt_staff_name_format === 'first' ? trimmed.split(/\s+/)[0]! : trimmed;
}

/** The receipt of a sale as the till prints, e-mails or shows it. */
export function buildSaleReceipt(input: SaleReceiptInput): ReceiptData {
  const { settings, totals, record } = input;
  const currency = text(settings.currency_code) || 'GBP';
  const money = (n: number) => formatMoneyIn(n, currency);
  const payout = input.due < 0;
  const mixed = hasMixedVat(input.breakdown.map((entry) => entry.item));
  const showBarcodes = flag(settings.receipt_show_item_barcode, false);

  const lines: ReceiptLabelValue[] = [];
  if (payout) lines.push({ label: 'Paid to customer', value: money(Math.abs(input.due)) });
  if (settings.receipt_show_staff_name !== false) lines.push({ label: 'Staff', value: staffLabel(input.staffName, settings) });
  if (input.linkedTicketNumber) lines.push({ label: 'Linked Repair', value: input.linkedTicketNumber });

  const items: ReceiptItem[] = input.breakdown.map(({ item: line, lineTotal }) => {
    const unit = line.qty > 0 ? fromPennies(Math.round(toPennies(lineAfterDiscount(line)) / line.qty)) : line.price;
    const entry: ReceiptItem = {
      name: line.receipt_name || line.name,
      qty: line.qty,
      price: unit,
      line_total: lineTotal,
      tax_included: line.tax_included !== false,
    };
    const note = itemNote(line, money, mixed);
    if (note) entry.note = note;
    if (mixed) entry.taxNote = lineVatNote(line);
    if (showBarcodes && line.barcode) entry.barcode = line.barcode;
    if (line.line_kind) entry.line_kind = line.line_kind;
    if (line.line_role) entry.line_role = line.line_role;
    if (line.line_role === 'repair_component' || line.hide_price) {
      entry.price = 0;
      entry.hide_price = true;
      entry.style = 'repair_detail';
      if (line.display_amount !== undefined) entry.display_amount = line.display_amount;
    }
    return entry;
  });

  const totalsLines: ReceiptLabelValue[] = [{ label: 'Subtotal', value: money(totals.subtotal) }];
  if (totals.lineDiscountsTotal > 0) totalsLines.push({ label: 'Item Discounts', value: `−${money(totals.lineDiscountsTotal)}` });
  if (totals.orderDiscount > 0) totalsLines.push({ label: 'Order Discount', value: `−${money(totals.orderDiscount)}` });
  if (totals.promoDiscount > 0) totalsLines.push({ label: `Promo (${input.promoCode ?? ''})`, value: `−${money(totals.promoDiscount)}` });
  const rate = Number(record.tax_rate) || 0;
  const sold = input.breakdown.map((entry) => entry.item);
  if (totals.hasTradeIn) {
    totalsLines.push({ label: vatLabel(rate, sold, { salesOnlySuffix: true }), value: money(totals.saleVat) });
    if (Math.abs(totals.vat - totals.saleVat) > 0.01) totalsLines.push({ label: 'Net VAT', value: money(totals.vat) });
  } else {
    totalsLines.push({ label: vatLabel(rate, sold), value: money(totals.vat) });
  }
  if (payout) totalsLines.push({ label: 'NET DUE TO CUSTOMER', value: money(Math.abs(input.due)) });
  else if (input.order) totalsLines.push({ label: 'PAID NOW', value: money(input.due) });
  else totalsLines.push({ label: 'TOTAL', value: money(input.due) });
  if (input.order) {
    totalsLines.push({ label: 'Deposit paid', value: money(input.order.deposit_paid) });
    totalsLines.push({ label: 'Balance to pay', value: money(input.order.balance_due) });
  }

  const method = String(record.payment_method);
  const cashPart = input.splits.filter((s) => s.method === 'cash').reduce((sum, s) => sum + toPennies(s.amount), 0);
  const cardPart = input.splits.filter((s) => s.method === 'card').reduce((sum, s) => sum + toPennies(s.amount), 0);
  const footer = settings.receipt_show_custom_footer && text(settings.receipt_custom_footer) ? text(settings.receipt_custom_footer) : text(settings.receipt_footer) || 'Thank you for your business!';
  const data: ReceiptData = {
    shopName: text(settings.shop_name),
    shopAddress: text(settings.shop_address),
    shopPhone: text(settings.shop_phone),
    shopEmail: text(settings.shop_email),
    website: text(settings.website),
    vatNumber: text(settings.vat_number),
    title: payout ? 'TRADE-IN / REFUND RECEIPT' : 'RECEIPT',
    ticketNumber: record.receipt_number,
    barcodeData: record.receipt_number,
    date: formatDateTime(record.created_at, { timeZone: input.timeZone }),
    lines,
    items,
    totals: totalsLines,
    staffName: input.staffName ?? undefined,
    paymentMethod: paymentMethodLabel(method),
    footer,
    width: text(settings.thermal_printer_width) || '80mm',
    currencySymbol: symbolOf(currency),
    config: receiptConfigOf(settings),
    openCashDrawer: false,
  };
  if (method === 'cash' && !payout) {
    data.cashReceived = input.cashReceived ?? input.due;
    data.changeDue = input.changeDue;
  }
  if (payout) data.refundDue = Math.abs(input.due);
  if (method === 'mixed') {
    data.mixedCash = fromPennies(cashPart);
    data.mixedCard = fromPennies(cardPart);
    data.splitParts = input.splits.filter((s) => Math.abs(s.amount) >= 0.005).map((s) => ({ label: SPLIT_METHOD_LABELS[s.method], amount: s.amount }));
  }
  if (text(settings.logo_url) && settings.receipt_show_logo) data.logoUrl = text(settings.logo_url);
  if (settings.receipt_show_qr_code && text(settings.receipt_qr_url)) {
    data.qrUrl = text(settings.receipt_qr_url);
    if (text(settings.receipt_qr_message)) data.qrMessage = text(settings.receipt_qr_message);
  }
  if (input.voucher) {
    data.promoCodeData = input.voucher.data;
    data.promoLayoutPosition = input.voucher.position;
  }
  return data;
}
