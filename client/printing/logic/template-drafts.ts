/**
 * The two template editors' working copies: read from the shop's settings,
 * written back as the settings keys the renderers read, and the preview
 * receipt built from a sample sale or repair and the unsaved copy.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { DEFAULT_RECEIPT_FONT_FAMILY } from './html-safety';
import { PROMO_LAYOUT_POSITIONS, receiptNumberBarcode, type PlatformBranding, type PromoLayoutPosition, type ReceiptData } from './receipt-data';
import { receiptConfigFromSettings, repairTicketConfigFromSettings, repairTicketTerms, shopReceiptFields, withReceiptLogo } from './receipt-from-transaction';
import { normalizeRepairSections, normalizeSalesSections, renumber, sortSections, type ReceiptCustomLine, type ReceiptSection } from './receipt-sections';
import { buildReceiptFromTemplate, templateConfigFromReceiptData, templateDataFromReceiptData, type PrintLayout } from './receipt-template';
import { withPlatformBranding } from './platform-branding';
import { CUSTOM_LINE_SIZE_RANGE, orderedCustomLines, PADDING_RANGE, storedNumber, TEMPLATE_FONT_SIZES, type TemplateFontSizeKey } from './template-editor';
import { staffNameAs } from './text-layout';

/** The font families offered, with their labels; the first is the default. */
export const FONT_FAMILY_CHOICES: ReadonlyArray<{ value: string; label: string; plain: string }> = [
  { value: DEFAULT_RECEIPT_FONT_FAMILY, label: 'Courier (mono)', plain: 'Courier New' },
  { value: "'Arial', sans-serif", label: 'Arial', plain: 'Arial' },
  { value: "'Helvetica', sans-serif", label: 'Helvetica', plain: 'Helvetica' },
  { value: "'Times New Roman', serif", label: 'Times New Roman', plain: 'Times New Roman' },
  { value: "'Verdana', sans-serif", label: 'Verdana', plain: 'Verdana' },
];

/**
 * The choice a stored family selects: a choice's own value, or its plain
 * family name ("Arial"); any other stored text is kept as it is, so saving
 * the editor never changes a family the shop set some other way.
 */
export function fontFamilyChoice(stored: unknown): string {
  const text = typeof stored === 'string' ? stored.trim() : '';
  if (!text) return DEFAULT_RECEIPT_FONT_FAMILY;
  const unquoted = text.replace(/['"]/g, '').toLowerCase();
  const choice = FONT_FAMILY_CHOICES.find((c) => c.value === text || c.plain.toLowerCase() === unquoted);
  return choice ? choice.value : text;
}

/** The money symbol of the previews: "$" for USD, "€" for EUR, else "£". */
export function previewCurrencySymbol(currencyCode: unknown): string {
  return currencyCode === 'USD' ? '$' : currencyCode === 'EUR' ? '€' : '£';
}

export const PROMO_POSITION_LABELS: Readonly<Record<PromoLayoutPosition, string>> = {
  before_items: 'Before items',
  after_items: 'After items',
  after_totals: 'After totals',
  after_footer: 'After footer',
};

export type RepairQtyPosition = 'left' | 'middle' | 'right';

export const REPAIR_ITEMS_LAYOUTS: ReadonlyArray<{ value: RepairQtyPosition; label: string }> = [
  { value: 'left', label: 'Qty | Item | Price' },
  { value: 'middle', label: 'Item | Qty | Price' },
  { value: 'right', label: 'Item | Price | Qty' },
];

/** The promo message of the previews when the shop has set none. */
export const SAMPLE_PROMO_MESSAGE = 'Thank you! Scan for 10% off your next visit.';
export const SAMPLE_PROMO_CODE = 'SAVE10NEXT';

/** What both editors edit. */
export interface TemplateDraft {
  sections: ReceiptSection[];
  customLines: ReceiptCustomLine[];
  fontFamily: string;
  fontSizeHeader: number;
  fontSizeTitle: number;
  fontSizeBody: number;
  fontSizeFooter: number;
}

export interface SalesTemplateDraft extends TemplateDraft {
  /** One padding for all four sides. */
  padding: number;
  promoMessage: string;
  promoPosition: PromoLayoutPosition;
}

export interface RepairTemplateDraft extends TemplateDraft {
  qtyPosition: RepairQtyPosition;
  showHeaders: boolean;
  terms: string;
  previewLayout: PrintLayout;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Stored custom lines that are usable: objects with text content, sizes within range. */
function storedCustomLines(value: unknown): ReceiptCustomLine[] {
  if (!Array.isArray(value)) return [];
  const lines = value
    .filter((line): line is Record<string, unknown> => !!line && typeof line === 'object')
    .map((line, index): ReceiptCustomLine => {
      const order = Number(line.order);
      const align = line.align === 'center' || line.align === 'right' ? line.align : 'left';
      return {
        label: str(line.label),
        content: str(line.content),
        enabled: line.enabled !== false,
        order: Number.isFinite(order) ? order : index,
        fontSize: storedNumber(line.fontSize, CUSTOM_LINE_SIZE_RANGE),
        bold: line.bold === true,
        italic: line.italic === true,
        align,
      };
    });
  return orderedCustomLines(lines);
}

function fontSizes(settings: ShopSettings, prefix: string, fallbackPrefix?: string): Pick<TemplateDraft, TemplateFontSizeKey> {
  const key = { fontSizeHeader: 'header', fontSizeTitle: 'title', fontSizeBody: 'body', fontSizeFooter: 'footer' } as const;
  const sizes = {} as Pick<TemplateDraft, TemplateFontSizeKey>;
  for (const name of Object.keys(key) as TemplateFontSizeKey[]) {
    const own = settings[`${prefix}${key[name]}`];
    const stored = own === null || own === undefined || own === '' ? (fallbackPrefix ? settings[`${fallbackPrefix}${key[name]}`] : undefined) : own;
    sizes[name] = storedNumber(stored, TEMPLATE_FONT_SIZES[name]);
  }
  return sizes;
}

/** The sales editor's copy of the shop's template. */
export function salesTemplateDraft(settings: ShopSettings): SalesTemplateDraft {
  const position = str(settings.receipt_promo_default_position) as PromoLayoutPosition;
  return {
    sections: renumber(sortSections(normalizeSalesSections(settings.receipt_template))),
    customLines: storedCustomLines(settings.receipt_custom_lines),
    fontFamily: fontFamilyChoice(settings.receipt_font_family),
    ...fontSizes(settings, 'receipt_font_size_'),
    padding: storedNumber(settings.receipt_padding_top, PADDING_RANGE),
    promoMessage: str(settings.receipt_promo_default_message),
    promoPosition: PROMO_LAYOUT_POSITIONS.includes(position) ? position : 'after_totals',
  };
}

/** The repair editor's copy: its own keys, the font falling back to the sales receipt's. */
export function repairTemplateDraft(settings: ShopSettings): RepairTemplateDraft {
  const position = settings.repair_ticket_items_qty_position;
  const family = str(settings.repair_ticket_font_family).trim() ? settings.repair_ticket_font_family : settings.receipt_font_family;
  return {
    sections: renumber(sortSections(normalizeRepairSections(settings.repair_ticket_template))),
    customLines: storedCustomLines(settings.repair_ticket_custom_lines),
    fontFamily: fontFamilyChoice(family),
    ...fontSizes(settings, 'repair_ticket_font_size_', 'receipt_font_size_'),
    qtyPosition: position === 'middle' || position === 'right' ? position : 'left',
    showHeaders: settings.repair_ticket_items_show_headers === true,
    terms: repairTicketTerms(settings),
    previewLayout: settings.repair_preview_layout === 'document' ? 'document' : 'thermal',
  };
}

/** The settings keys "Save Receipt Template" writes for the sales editor. */
export function salesTemplatePatch(draft: SalesTemplateDraft): ShopSettings {
  return {
    receipt_template: renumber(sortSections(draft.sections)),
    receipt_custom_lines: orderedCustomLines(draft.customLines),
    receipt_font_family: draft.fontFamily,
    receipt_font_size_header: draft.fontSizeHeader,
    receipt_font_size_title: draft.fontSizeTitle,
    receipt_font_size_body: draft.fontSizeBody,
    receipt_font_size_footer: draft.fontSizeFooter,
    receipt_padding_top: draft.padding,
    receipt_padding_bottom: draft.padding,
    receipt_padding_left: draft.padding,
    receipt_padding_right: draft.padding,
    receipt_promo_default_message: draft.promoMessage,
    receipt_promo_default_position: draft.promoPosition,
  };
}

/** The settings keys the repair editor writes. */
export function repairTemplatePatch(draft: RepairTemplateDraft): ShopSettings {
  return {
    repair_ticket_template: renumber(sortSections(draft.sections)),
    repair_ticket_custom_lines: orderedCustomLines(draft.customLines),
    repair_ticket_font_family: draft.fontFamily,
    repair_ticket_font_size_header: draft.fontSizeHeader,
    repair_ticket_font_size_title: draft.fontSizeTitle,
    repair_ticket_font_size_body: draft.fontSizeBody,
    repair_ticket_font_size_footer: draft.fontSizeFooter,
    repair_ticket_items_qty_position: draft.qtyPosition,
    repair_ticket_items_show_headers: draft.showHeaders,
    repair_ticket_terms: draft.terms,
    repair_preview_layout: draft.previewLayout,
  };
}

/** Images the previews may carry, made by the page (QR codes need a library). */
export interface PreviewImages {
  receiptQr?: string;
  promoQr?: string;
}

const SAMPLE_DATE = '22/05/26 14:30';
const SAMPLE_STAFF = 'Alex Morgan';

/** The sample sale of the sales editor's preview, laid out by the unsaved copy. */
export function salesPreviewReceipt(settings: ShopSettings, draft: SalesTemplateDraft, branding: PlatformBranding, images: PreviewImages = {}): ReceiptData {
  const shop = shopReceiptFields(settings);
  const symbol = previewCurrencySymbol(settings.currency_code);
  const money = (amount: number) => `${symbol}${amount.toFixed(2)}`;
  const ticket = 'RCP-260522-1042';
  // The config a printed receipt would get once the copy is saved: the preview is the print.
  const config = receiptConfigFromSettings({ ...settings, ...salesTemplatePatch(draft) });
  const data: ReceiptData = {
    ...shop,
    shopName: shop.shopName || 'Tillora POS',
    currencySymbol: symbol,
    title: 'RECEIPT',
    ticketNumber: ticket,
    barcodeData: receiptNumberBarcode(ticket),
    date: SAMPLE_DATE,
    lines: [],
    staffName: staffNameAs(SAMPLE_STAFF, str(settings.receipt_staff_name_format)),
    items: [
      { name: 'iPhone 14 Screen Protector', qty: 1, price: 12.99, line_total: 12.99, tax_included: true, barcode: 'IP14-SCP-001' },
      { name: 'USB-C Cable 1m', qty: 2, price: 7.99, line_total: 15.98, tax_included: true, barcode: 'USBC-1M-002' },
    ],
    totals: [
      { label: 'Subtotal', value: money(28.97) },
      { label: 'VAT @ 20% (included in prices)', value: money(4.83) },
      { label: 'TOTAL', value: money(28.97) },
    ],
    paymentMethod: 'Cash',
    cashReceived: 40,
    changeDue: 11.03,
    qrCodeDataUrl: shop.qrUrl ? images.receiptQr : undefined,
    promoCodeData: { code: SAMPLE_PROMO_CODE, message: draft.promoMessage.trim() || SAMPLE_PROMO_MESSAGE, qrCodeDataUrl: images.promoQr },
    promoLayoutPosition: draft.promoPosition,
    config,
  };
  return withPlatformBranding(withReceiptLogo(data, settings), branding);
}

/** The sample repair of the repair editor's preview, laid out by the unsaved copy. */
export function repairPreviewReceipt(settings: ShopSettings, draft: RepairTemplateDraft, branding: PlatformBranding): ReceiptData {
  const shop = shopReceiptFields(settings);
  const ticket = 'TKT-260522-0042';
  const data: ReceiptData = {
    ...shop,
    shopName: shop.shopName || 'Tillora POS',
    currencySymbol: previewCurrencySymbol(settings.currency_code),
    footer: shop.footer,
    title: 'REPAIR TICKET',
    ticketNumber: ticket,
    barcodeData: receiptNumberBarcode(ticket),
    date: SAMPLE_DATE,
    lines: [],
    items: [],
    totals: [],
    staffName: staffNameAs(SAMPLE_STAFF, str(settings.receipt_staff_name_format)),
    customerName: 'Jamie Smith',
    customerMobile: '07700 900123',
    customerEmail: 'jamie.smith@example.com',
    deviceMake: 'Apple',
    deviceModel: 'iPhone 13',
    deviceColour: 'Midnight',
    deviceImei: '356789104512345',
    deviceSerial: 'F2LXK0ABCD12',
    pin: '1234',
    issue: 'Cracked screen\nTouch not responding at the top',
    technicianNotes: 'Screen and adhesive replaced; Face ID tested',
    repairStatus: 'in_progress',
    quotedPriceJob: 89.99,
    accessoryTotal: 9.99,
    grandTotal: 99.98,
    finalPrice: 99.98,
    depositAmount: 20,
    amountPaid: 20,
    balanceDue: 79.98,
    repairItems: [
      { name: 'Screen replacement', qty: 1, price: 89.99 },
      { name: 'Tempered glass', qty: 1, price: 9.99 },
    ],
    warrantyDays: 90,
    terms: repairTicketTerms({ repair_ticket_terms: draft.terms }),
    bookedBy: 'Alex Morgan',
    readyBy: 'Sam Taylor',
    collectedBy: 'Alex Morgan',
    paymentBy: 'Alex Morgan',
    config: repairTicketConfigFromSettings({ ...settings, ...repairTemplatePatch(draft) }),
  };
  return withPlatformBranding(data, branding);
}

/** The preview document of a sample: no side nudge, so it sits where the frame starts. */
export function previewDocument(data: ReceiptData, layout: PrintLayout = 'thermal', paperSize: 'A4' | 'Letter' = 'A4'): string {
  return buildReceiptFromTemplate(templateDataFromReceiptData(data), templateConfigFromReceiptData(data), { layout, paperSize, applyThermalSideNudge: false });
}
