/**
 * The one input record of every receipt renderer (HTML document, thermal
 * image, text lines, printer bytes): what the till, refunds, repairs and
 * reports fill, and what the shop's template lays out.
 */
import type { ReceiptCustomLine, ReceiptSection } from './receipt-sections';

/** Paper width of a thermal receipt; anything else counts as "80mm". */
export type ReceiptWidth = '58mm' | '80mm';

export type ReceiptAlign = 'left' | 'center' | 'right';

/** Where a promo voucher block goes on the receipt. */
export type PromoLayoutPosition = 'before_items' | 'after_items' | 'after_totals' | 'after_footer';

export const PROMO_LAYOUT_POSITIONS: readonly PromoLayoutPosition[] = ['before_items', 'after_items', 'after_totals', 'after_footer'];

export type ReceiptItemStyle = 'normal' | 'header' | 'separator' | 'subtotal' | 'repair_detail';

/** One item line of a receipt. */
export interface ReceiptItem {
  name: string;
  /** Default 1. */
  qty?: number;
  /** Unit price: a number or a numeric text. */
  price: number | string;
  /** Default price × qty. */
  line_total?: number;
  style?: ReceiptItemStyle;
  note?: string;
  taxNote?: string;
  tax_included?: boolean;
  hide_price?: boolean;
  /** Amount shown on a repair detail line for information only. */
  display_amount?: number;
  /** "trade_in" marks a trade-in line. */
  line_kind?: string;
  line_role?: string;
  barcode?: string;
}

/** A labelled line: extra receipt lines and totals (values already formatted). */
export interface ReceiptLabelValue {
  label: string;
  value: string;
}

export interface ReceiptSplitPart {
  label: string;
  amount: number;
}

export interface PromoCodeData {
  code: string;
  message?: string;
  qrCodeDataUrl?: string;
  barcodeData?: string;
}

/** The product branding block at a receipt's foot. */
export interface PlatformBranding {
  enabled: boolean;
  brand_name: string;
  logo_url: string;
  tagline: string;
  url: string;
  primary_colour: string;
}

/** The template and display switches in force, copied from the shop's receipt settings. */
export interface ReceiptConfig {
  showShopName?: boolean;
  showShopAddress?: boolean;
  showShopPhone?: boolean;
  showShopEmail?: boolean;
  showVatNumber?: boolean;
  showStaffName?: boolean;
  staffNameFormat?: 'full' | 'first';
  showPaymentMethod?: boolean;
  showChangeDue?: boolean;
  showCustomHeader?: boolean;
  customHeader?: string;
  showCustomFooter?: boolean;
  customFooter?: string;
  headerAlignment?: ReceiptAlign;
  receiptDateTimeSameLine?: boolean;
  receiptShowDateTimeLabels?: boolean;
  receiptItemsWrapNames?: boolean;
  receiptShowItemBarcode?: boolean;
  receiptBarcodeImage?: boolean;
  receiptShowTicketLabel?: boolean;
  receiptShowLogo?: boolean;
  sections?: ReceiptSection[];
  customLines?: ReceiptCustomLine[];
  fontFamily?: string;
  fontSizeHeader?: number;
  fontSizeTitle?: number;
  fontSizeBody?: number;
  fontSizeFooter?: number;
  paddingTop?: number;
  paddingBottom?: number;
  paddingLeft?: number;
  paddingRight?: number;
  /** Repair ticket templates only. */
  repairItemsQtyPosition?: 'left' | 'middle' | 'right';
  repairItemsShowHeaders?: boolean;
}

export interface RepairItemLine {
  name: string;
  qty: number;
  price: number;
}

/** Repair ticket content, filled by the repair documents. */
export interface RepairReceiptFields {
  customerName?: string;
  customerMobile?: string;
  customerEmail?: string;
  deviceMake?: string;
  deviceModel?: string;
  deviceColour?: string;
  deviceImei?: string;
  deviceSerial?: string;
  pin?: string;
  issue?: string;
  technicianNotes?: string;
  repairStatus?: string;
  quotedPrice?: number;
  quotedPriceJob?: number;
  accessoryTotal?: number;
  grandTotal?: number;
  quotedPriceTotal?: number;
  finalPrice?: number;
  amountPaid?: number;
  depositAmount?: number;
  balanceDue?: number;
  repairItems?: RepairItemLine[];
  warrantyDays?: number;
  warrantyExpiry?: string;
  terms?: string;
  bookedBy?: string;
  readyBy?: string;
  collectedBy?: string;
  paymentBy?: string;
}

/** A receipt or repair ticket as every renderer takes it. */
export interface ReceiptData extends RepairReceiptFields {
  shopName: string;
  shopAddress: string;
  shopPhone: string;
  shopEmail: string;
  website: string;
  vatNumber: string;
  title: string;
  subtitle?: string;
  ticketNumber?: string;
  /** Value of the CODE128 receipt barcode. */
  barcodeData?: string;
  /** Date and time as one text; a comma separates the date from the time. */
  date: string;
  /** Extra labelled lines; "Staff" and "Payment" double as staff name and payment method. */
  lines: ReceiptLabelValue[];
  items: ReceiptItem[];
  totals: ReceiptLabelValue[];
  staffName?: string;
  paymentMethod?: string;
  mixedCash?: number;
  mixedCard?: number;
  splitParts?: ReceiptSplitPart[];
  cashReceived?: number;
  changeDue?: number;
  refundDue?: number;
  footer: string;
  customHeader?: string;
  customFooter?: string;
  width?: ReceiptWidth | string;
  logoUrl?: string;
  qrUrl?: string;
  qrMessage?: string;
  qrCodeDataUrl?: string;
  currencySymbol?: string;
  promoCodeData?: PromoCodeData;
  promoLayoutPosition?: PromoLayoutPosition;
  openCashDrawer?: boolean;
  config: ReceiptConfig;
  showPlatformBranding?: boolean;
  platformBranding?: PlatformBranding;
}

export const DEFAULT_RECEIPT_FOOTER = 'Thank you for your business!';
export const DEFAULT_CURRENCY_SYMBOL = '£';

/** The width a renderer works at: "58mm" only when asked for exactly. */
export function receiptWidthOf(width: string | null | undefined): ReceiptWidth {
  return width === '58mm' ? '58mm' : '80mm';
}

/** Text columns of a width: 32 on 58 mm paper, 48 on 80 mm. */
export function textColumnsOf(width: string | null | undefined): number {
  return receiptWidthOf(width) === '58mm' ? 32 : 48;
}

/** The value a barcode encodes for a shown number: spaces and hyphens removed, upper-cased ("ab-12 34" → "AB1234"). */
export function barcodeValueOf(text: string): string {
  return text.replace(/[\s-]+/g, '').toUpperCase();
}

/** The barcode of a receipt number: its leading "#" characters dropped, then as `barcodeValueOf`. */
export function receiptNumberBarcode(receiptNumber: string): string {
  return barcodeValueOf(receiptNumber.replace(/^#+/, ''));
}
