/**
 * The template canvas renderer: draws a receipt's template straight onto a
 * canvas as wide as the print head, without laying out HTML, and returns a
 * pure black-and-white PNG. The normal way a receipt becomes an image.
 */
import { DEFAULT_CURRENCY_SYMBOL, barcodeValueOf, receiptWidthOf, type ReceiptConfig, type ReceiptData } from '../logic/receipt-data';
import { fillPlaceholders } from '../logic/receipt-placeholders';
import {
  isRepairTemplate,
  normalizeRepairSections,
  normalizeSalesSections,
  sortSections,
  withAutoBarcodeSection,
  withQrSection,
  type ReceiptSection,
} from '../logic/receipt-sections';
import {
  THERMAL_WIDTH_DOTS,
  templateConfigFromReceiptData,
  templateDataFromReceiptData,
  thermalScaleFor,
  thermalSideNudge,
  type TemplateConfig,
  type TemplateData,
} from '../logic/receipt-template';
import { isHiddenPriceItem, itemLineTotal, itemPrice, itemQty } from '../logic/receipt-text';
import { applyPlatformBrandingToTemplateData, displayBrandingUrl } from '../logic/platform-branding';
import { cashChangeTexts, paymentTexts, repairMoneyLine, repairQuoteLines, tradeInName, withoutMailReferences } from '../logic/template-sections';
import { dateLines, numberOf, receiptMoney, ticketLabel, titleCase } from '../logic/text-layout';
import { safeFontFamily } from '../logic/html-safety';
import { getReceiptPlatformBrandingSync } from '../data/platform-branding-cache';
import { createCanvas, encodeBlackWhitePng, thresholdCanvas } from './receipt-pixels';
import { loadImageWithin, loadLogo } from './receipt-images';

/** First height of the drawing; it grows in steps of at least this much more. */
const INITIAL_HEIGHT = 2400;
const GROW_STEP = 400;
/** Blank rows above and below the drawn receipt. */
const TOP_MARGIN_ROWS = 24;
const BOTTOM_MARGIN_ROWS = 56;
/** Left inset of the desktop program's printers: their print area starts 22 dots in. */
const DESKTOP_LEFT_INSET = 22;
const DEFAULT_FAMILY = '"Courier New", Courier, monospace';

export interface TemplateCanvasOptions {
  applyThermalSideNudge?: boolean;
  /** Draw the product branding's logo (it is fetched from the product's origin). */
  brandingLogo?: boolean;
  /** Where the page runs; the renderer of a page asks its surroundings. */
  desktopShell?: boolean;
  nativeMobile?: boolean;
}

type Align = 'left' | 'center' | 'right';

interface TextStyle {
  size: number;
  bold?: boolean;
  italic?: boolean;
}

/** The pen over a growing canvas. */
class ReceiptPen {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  y: number;
  readonly pw: number;
  private letterSpacing = '0.5px';

  constructor(
    readonly width: number,
    readonly left: number,
    readonly right: number,
    readonly bottom: number,
    top: number,
    readonly family: string,
  ) {
    this.canvas = createCanvas(width, INITIAL_HEIGHT);
    // No white fill: transparent pixels count as paper when the image is thresholded.
    this.ctx = this.context();
    this.ctx.fillStyle = '#000';
    this.y = top;
    this.pw = width - left - right;
  }

  private context(): CanvasRenderingContext2D {
    // The finished drawing is read back once, pixel by pixel.
    const ctx = this.canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) throw new Error('Canvas not available');
    return ctx;
  }

  /** The font last set on the context; setting a font is costly, so it is set only when it changes. */
  private fontKey = '';

  private font(style: TextStyle): void {
    const ctx = this.ctx;
    const font = `${style.italic ? 'italic' : 'normal'} ${style.bold === false ? 'normal' : 'bold'} ${style.size}px ${this.family}`;
    const key = `${font}|${this.letterSpacing}`;
    if (key === this.fontKey) return;
    this.fontKey = key;
    ctx.font = font;
    ctx.fillStyle = '#000';
    ctx.textBaseline = 'top';
    if ('letterSpacing' in ctx) ctx.letterSpacing = this.letterSpacing;
  }

  setLetterSpacing(value: string): void {
    this.letterSpacing = value;
  }

  lineHeight(size: number): number {
    return Math.ceil(1.25 * size);
  }

  /** Makes room for h more rows below the pen, keeping what was drawn. */
  room(h: number): void {
    const needed = this.y + h + this.bottom;
    if (needed <= this.canvas.height) return;
    const grown = createCanvas(this.width, Math.max(needed, this.canvas.height + GROW_STEP));
    const ctx = grown.getContext('2d', { willReadFrequently: true });
    if (!ctx) throw new Error('Canvas not available');
    ctx.drawImage(this.canvas, 0, 0);
    ctx.fillStyle = '#000';
    this.canvas = grown;
    this.ctx = ctx;
    this.fontKey = '';
  }

  measure(text: string, style: TextStyle): number {
    this.font(style);
    return this.ctx.measureText(text).width;
  }

  /** The text cut from its end, with "…", until it fits (one character at least stays). */
  fit(text: string, max: number, style: TextStyle): string {
    if (this.measure(text, style) <= max) return text;
    let cut = text;
    while (cut.length > 1 && this.measure(`${cut}…`, style) > max) cut = cut.slice(0, -1);
    return `${cut}…`;
  }

  line(text: string, align: Align, style: TextStyle): void {
    if (!text) return;
    const fitted = this.fit(text, this.pw, style);
    const w = this.measure(fitted, style);
    const x = align === 'center' ? this.left + Math.max(0, (this.pw - w) / 2) : align === 'right' ? this.left + Math.max(0, this.pw - w) : this.left;
    const lh = this.lineHeight(style.size);
    this.room(lh);
    this.font(style);
    this.ctx.fillText(fitted, x, this.y);
    this.y += lh;
  }

  pair(left: string, right: string, style: TextStyle): void {
    if (!left && !right) return;
    const lh = this.lineHeight(style.size);
    this.room(lh);
    const rw = right ? this.measure(right, style) : 0;
    if (right) {
      this.font(style);
      this.ctx.fillText(right, this.left + this.pw - rw, this.y);
    }
    const fitted = this.fit(left, this.pw - rw - (right ? 8 : 0), style);
    this.font(style);
    if (left) this.ctx.fillText(fitted, this.left, this.y);
    this.y += lh;
  }

  /** Greedy word wrap to a width in pixels; a word wider than the width is cut character by character. */
  wrap(text: string, width: number, style: TextStyle): string[] {
    const trimmed = text.trim();
    if (!trimmed) return [];
    if (this.measure(trimmed, style) <= width) return [trimmed];
    const lines: string[] = [];
    let current = '';
    for (const word of trimmed.split(/\s+/)) {
      const candidate = current ? `${current} ${word}` : word;
      if (this.measure(candidate, style) <= width) {
        current = candidate;
        continue;
      }
      if (current) lines.push(current);
      let rest = word;
      while (rest && this.measure(rest, style) > width) {
        let piece = rest.charAt(0);
        while (piece.length < rest.length && this.measure(rest.slice(0, piece.length + 1), style) <= width) piece = rest.slice(0, piece.length + 1);
        lines.push(piece);
        rest = rest.slice(piece.length);
      }
      current = rest;
    }
    if (current) lines.push(current);
    return lines;
  }

  /** A Line for every wrapped line; the text's own line breaks are kept. */
  paragraph(text: string, align: Align, style: TextStyle): void {
    for (const part of text.split(/\r?\n/)) for (const line of this.wrap(part, this.pw, style)) this.line(line, align, style);
  }

  rule(): void {
    this.room(12);
    this.y += 4;
    this.ctx.fillRect(this.left, this.y, this.pw, 2);
    this.y += 8;
  }

  row(qty: string, item: string, price: string, style: TextStyle, options: { qtyAlign: Align; qtyPosition: 'left' | 'middle' | 'right' }): void {
    const qtyW = Math.max(28, Math.round(0.12 * this.pw));
    const priceW = Math.max(56, Math.round(0.22 * this.pw));
    const itemW = Math.max(40, this.pw - qtyW - priceW);
    const order: Array<'qty' | 'item' | 'price'> =
      options.qtyPosition === 'middle' ? ['item', 'qty', 'price'] : options.qtyPosition === 'right' ? ['item', 'price', 'qty'] : ['qty', 'item', 'price'];
    const widths = { qty: qtyW, item: itemW, price: priceW };
    const x: Record<string, number> = {};
    let at = this.left;
    for (const col of order) {
      x[col] = at;
      at += widths[col];
    }
    const itemLines = this.wrap(item, Math.max(8, itemW - 4), style);
    if (itemLines.length === 0) itemLines.push('');
    const lh = this.lineHeight(style.size);
    this.room(lh * itemLines.length);
    const q = this.fit(qty, qtyW - 4, style);
    const qw = this.measure(q, style);
    const qx = options.qtyAlign === 'center' ? x.qty! + (qtyW - qw) / 2 : options.qtyAlign === 'right' ? x.qty! + qtyW - qw - 2 : x.qty! + 2;
    const p = this.fit(price, priceW - 4, style);
    const pwid = this.measure(p, style);
    this.font(style);
    if (q) this.ctx.fillText(q, qx, this.y);
    this.ctx.fillText(itemLines[0]!, x.item! + 2, this.y);
    if (p) this.ctx.fillText(p, x.price! + priceW - 2 - pwid, this.y);
    this.y += lh;
    for (const line of itemLines.slice(1)) {
      this.ctx.fillText(line, x.item! + 2, this.y);
      this.y += lh;
    }
  }

  /** Draws an image centred at the pen. */
  drawCentred(image: CanvasImageSource, w: number, h: number): void {
    this.ctx.imageSmoothingEnabled = false;
    this.ctx.drawImage(image, Math.round(this.left + Math.max(0, (this.pw - w) / 2)), this.y, w, h);
  }
}

/** What the section drawers work from. */
interface DrawContext {
  pen: ReceiptPen;
  scale: number;
  config: TemplateConfig;
  receiptConfig: ReceiptConfig;
  data: TemplateData;
  symbol: string;
  sections: readonly ReceiptSection[];
  logo: HTMLImageElement | ImageBitmap | null;
  qr: HTMLImageElement | ImageBitmap | null;
  brandingLogo: HTMLImageElement | ImageBitmap | null;
  jsBarcode: JsBarcodeFn;
}

type JsBarcodeFn = (element: HTMLCanvasElement, data: string, options: Record<string, unknown>) => void;

const HEADER_TYPES = new Set(['shop_name', 'shop_address', 'shop_phone', 'shop_email', 'shop_website', 'vat_number', 'custom_header']);

function alignOf(section: ReceiptSection, receiptConfig: ReceiptConfig): Align {
  if (HEADER_TYPES.has(section.type)) return receiptConfig.headerAlignment ?? section.align ?? 'center';
  return section.align ?? 'left';
}

/**
 * The receipt barcode, CODE128 without text. Bars are whole dots wide: the
 * module width is the largest whole number of dots up to the 0.92-of-the-width
 * rule, and the drawing is only ever enlarged by a whole factor. A barcode
 * stretched by a fraction of a dot prints bars of uneven width that scanners
 * refuse.
 */
function drawBarcode(ctx: DrawContext, code: string, caption: string, height: number): void {
  const { pen, scale } = ctx;
  const captionStyle = { size: Math.round(11 * scale) };
  const target = Math.floor(0.92 * pen.pw);
  let moduleWidth = Math.max(1, Math.floor(Math.min(2.4, target / (11 * Math.max(code.length, 8) + 24))));
  let element: HTMLCanvasElement;
  try {
    for (;;) {
      element = document.createElement('canvas');
      ctx.jsBarcode(element, code, { format: 'CODE128', displayValue: false, margin: 6, height, width: moduleWidth, background: '#ffffff', lineColor: '#000000' });
      if (element.width <= pen.pw || moduleWidth === 1) break;
      moduleWidth -= 1;
    }
  } catch {
    // A value the encoder cannot take is printed as its caption.
    pen.line(caption, 'center', captionStyle);
    return;
  }
  const factor = element.width > pen.pw ? pen.pw / element.width : Math.max(1, Math.floor(target / element.width));
  const w = Math.floor(element.width * factor);
  const h = Math.floor(element.height * factor);
  pen.room(h + 24);
  pen.y += 6;
  pen.drawCentred(element, w, h);
  pen.y += h + 4;
  pen.line(ticketLabel(ctx.config) + caption, 'center', captionStyle);
  pen.y += 4;
}

function drawPicture(pen: ReceiptPen, image: CanvasImageSource & { width: number; height: number }, maxH: number, maxW: number): void {
  const factor = Math.min(maxH / image.height, maxW / image.width, 1);
  const w = Math.max(1, Math.floor(image.width * factor));
  const h = Math.max(1, Math.floor(image.height * factor));
  const picture = createCanvas(w, h);
  const pctx = picture.getContext('2d');
  if (!pctx) return;
  pctx.fillStyle = '#fff';
  pctx.fillRect(0, 0, w, h);
  pctx.drawImage(image, 0, 0, w, h);
  // Logos keep their light details: anything but near-white becomes black.
  thresholdCanvas(picture, (r, g, b, a) => a > 48 && 0.299 * r + 0.587 * g + 0.114 * b < 235);
  pen.room(h + 8);
  pen.drawCentred(picture, w, h);
  pen.y += h + 6;
}

function drawItems(ctx: DrawContext, section: ReceiptSection, style: TextStyle): void {
  const { pen, data, symbol, scale } = ctx;
  pen.row('Qty', 'Item', 'Total', { ...style, size: Math.round(10 * scale) }, { qtyAlign: 'center', qtyPosition: 'left' });
  pen.rule();
  const row = { qtyAlign: 'center' as Align, qtyPosition: 'left' as const };
  for (const item of data.items ?? []) {
    if (item.style === 'header') {
      pen.y += 4;
      pen.line(item.name, 'center', style);
      pen.rule();
    } else if (item.style === 'separator') pen.rule();
    else if (item.style === 'subtotal') pen.pair(item.name, receiptMoney(itemPrice(item), symbol), style);
    else if (isHiddenPriceItem(item)) {
      const shown = numberOf(item.display_amount);
      pen.row(String(itemQty(item)), `  ${item.name}`, shown === null ? '' : receiptMoney(shown, symbol), { ...style, bold: false }, row);
    } else {
      const taxNote = item.taxNote || (item.tax_included === false ? 'ex VAT' : '');
      const text = tradeInName(item) + (item.note ? ` — ${item.note}` : '') + (taxNote ? ` (${taxNote})` : '');
      pen.row(String(itemQty(item)), text, receiptMoney(itemLineTotal(item), symbol), style, row);
    }
  }
  pen.y += 4;
  void section;
}

function drawBranding(ctx: DrawContext): void {
  const { pen, data, scale } = ctx;
  const branding = data.platformBranding;
  if (!data.showPlatformBranding || !branding?.enabled) return;
  pen.y += Math.round(6 * scale);
  pen.setLetterSpacing('0px');
  const bold = (size: number) => ({ size: Math.round(size * scale), bold: true });
  pen.line('-'.repeat(32), 'center', bold(13));
  pen.y += Math.round(4 * scale);
  if (ctx.brandingLogo) drawPicture(pen, ctx.brandingLogo, Math.round(36 * scale), Math.floor(0.42 * pen.pw));
  pen.line(branding.tagline, 'center', bold(13));
  pen.line(branding.brand_name, 'center', bold(16));
  pen.line(displayBrandingUrl(branding.url), 'center', bold(13));
  pen.setLetterSpacing('0.5px');
  pen.y += Math.round(4 * scale);
}

/** Lines of text that a section prints, for the sections drawn as plain lines. */
function plainLines(section: ReceiptSection, ctx: DrawContext): string[] | null {
  const { data, config } = ctx;
  const value = (prefix: string, v: unknown) => (v !== undefined && v !== null && String(v).trim() !== '' ? [prefix + String(v)] : []);
  switch (section.type) {
    case 'date':
      return dateLines(data.date, config);
    case 'payment_method':
      return paymentTexts(data, config);
    case 'cash_change':
      return cashChangeTexts(data, config);
    case 'staff':
      return config.showStaffName !== false ? value('Staff: ', data.staffName) : [];
    case 'customer_name':
      return value('Customer: ', data.customerName);
    case 'customer_mobile':
      return value('Mobile: ', data.customerMobile);
    case 'customer_email':
      return value('Email: ', data.customerEmail);
    case 'device_make':
      return value('Make: ', data.deviceMake);
    case 'device_model':
      return value('Model: ', data.deviceModel);
    case 'device_colour':
      return value('Colour: ', data.deviceColour);
    case 'device_imei':
      return value('IMEI: ', data.deviceImei);
    case 'device_serial':
      return value('Serial: ', data.deviceSerial);
    case 'pin':
      return value('PIN: ', data.pin);
    case 'repair_status':
      return value('Status: ', data.repairStatus ? titleCase(data.repairStatus.replace(/_/g, ' ')) : '');
    case 'quoted_price':
      return repairQuoteLines(data);
    case 'final_price':
    case 'deposit_paid':
    case 'amount_paid':
    case 'balance_due': {
      const line = repairMoneyLine(section.type, data);
      return line ? [line] : [];
    }
    case 'warranty':
      return [...value('Warranty: ', data.warrantyDays !== undefined ? `${data.warrantyDays} days` : ''), ...value('Expires: ', data.warrantyExpiry)];
    case 'booked_by':
      return value('Booked by: ', data.bookedBy);
    case 'ready_by':
      return value('Ready by: ', data.readyBy);
    case 'collected_by':
      return value('Collected by: ', data.collectedBy);
    case 'payment_by':
      return value('Payment by: ', data.paymentBy);
    default:
      return null;
  }
}

function drawSection(section: ReceiptSection, ctx: DrawContext): void {
  const { pen, scale, config, receiptConfig: rc, data, symbol } = ctx;
  const size = Math.round((section.fontSize ?? config.fontSizeBody ?? 12) * scale);
  const style: TextStyle = { size, bold: section.bold === true, italic: section.italic === true };
  const align = alignOf(section, rc);
  const lines = plainLines(section, ctx);
  if (lines) {
    for (const text of lines) pen.line(text, align, style);
    return;
  }
  switch (section.type) {
    case 'spacer':
      pen.y += 8;
      return;
    case 'separator':
      pen.rule();
      return;
    case 'title':
      pen.line(data.title, 'center', { ...style, size: Math.round((section.fontSize ?? config.fontSizeTitle ?? 14) * scale) });
      return;
    case 'shop_name':
      if (rc.showShopName !== false && data.shopName) pen.paragraph(data.shopName, align, style);
      return;
    case 'shop_address':
      if (rc.showShopAddress !== false && data.shopAddress) pen.paragraph(data.shopAddress, align, style);
      return;
    case 'shop_phone':
      if (rc.showShopPhone !== false) pen.line(data.shopPhone, align, style);
      return;
    case 'shop_email':
      if (rc.showShopEmail !== false) pen.line(data.shopEmail, align, style);
      return;
    case 'vat_number':
      if (rc.showVatNumber !== false && data.vatNumber) pen.line(`VAT: ${data.vatNumber}`, align, style);
      return;
    case 'shop_website':
      pen.line(data.website, align, style);
      return;
    case 'custom_header':
      if (data.customHeader) pen.paragraph(data.customHeader, align, style);
      return;
    case 'custom_footer':
      if (data.customFooter) pen.paragraph(data.customFooter, align, style);
      return;
    case 'terms_conditions':
      if (data.terms) pen.paragraph(data.terms, align, style);
      return;
    case 'ticket_number': {
      if (!data.ticketNumber && !data.barcodeData) return;
      if (data.barcodeData && ctx.sections.some((s) => s.type === 'barcode' && s.enabled !== false)) return;
      if (data.barcodeData) drawBarcode(ctx, barcodeValueOf(data.barcodeData), data.ticketNumber || data.barcodeData, Math.round(52 * scale));
      else pen.line(ticketLabel(config) + data.ticketNumber, align, style);
      return;
    }
    case 'barcode': {
      const shown = data.ticketNumber || data.barcodeData;
      if (shown) drawBarcode(ctx, barcodeValueOf(data.barcodeData || shown), shown, Math.round(52 * scale));
      return;
    }
    case 'items_table':
      if (data.items?.length) drawItems(ctx, section, style);
      return;
    case 'totals':
      for (const total of data.totals ?? []) {
        const upper = total.label === total.label.toUpperCase() && /[A-Z]/.test(total.label);
        pen.pair(`${total.label}:`, total.value, { ...style, bold: section.bold === true || upper });
      }
      return;
    case 'footer':
      pen.paragraph(data.footer || 'Thank you for your business!', 'center', { ...style, size: Math.round((section.fontSize ?? config.fontSizeFooter ?? 11) * scale) });
      pen.y += 8;
      return;
    case 'logo':
      if (ctx.logo) drawPicture(pen, ctx.logo, Math.round(60 * scale), Math.floor(0.8 * pen.pw));
      return;
    case 'qr_code':
      if (ctx.qr) drawQr(ctx, Math.round(120 * scale));
      return;
    case 'issue':
      if (data.issue) pen.paragraph(`Customer issue: ${data.issue}`, align, style);
      return;
    case 'technician_notes':
      if (data.technicianNotes) pen.paragraph(`Notes: ${withoutMailReferences(data.technicianNotes)}`, align, style);
      return;
    case 'repair_items': {
      const items = data.repairItems ?? [];
      if (!items.length) return;
      const position = config.repairItemsQtyPosition ?? 'left';
      const options = { qtyAlign: 'left' as Align, qtyPosition: position };
      if (config.repairItemsShowHeaders === true) pen.row('Qty', 'Item', 'Price', style, options);
      for (const item of items) {
        const qty = numberOf(item.qty) ?? 1;
        pen.row(`${qty}x`, item.name, receiptMoney(qty * (numberOf(item.price) ?? 0), symbol), style, options);
      }
      return;
    }
    case 'platform_branding':
      drawBranding(ctx);
      return;
    default:
      // promo_code, lock_pattern and unknown types draw nothing.
      return;
  }
}

function drawQr(ctx: DrawContext, size: number): void {
  const { pen, data, scale } = ctx;
  if (data.qrMessage) {
    pen.paragraph(data.qrMessage, 'center', { size: Math.round(11 * scale) });
    pen.y += 4;
  }
  const n = Math.min(size, pen.pw - 8);
  pen.room(n + 8);
  pen.drawCentred(ctx.qr!, n, n);
  pen.y += n + 8;
}

/** The sections a canvas draws: the template's, completed, with the automatic barcode, QR and logo. */
function canvasSections(config: TemplateConfig, data: ReceiptData): ReceiptSection[] {
  const repair = isRepairTemplate(config.sections);
  let sections = repair ? normalizeRepairSections(config.sections) : normalizeSalesSections(config.sections);
  if (!repair) {
    if (data.barcodeData) sections = withAutoBarcodeSection(sections);
    if (data.qrCodeDataUrl) sections = withQrSection(sections);
    if (data.config?.receiptShowLogo && data.logoUrl) sections = sections.map((s) => (s.type === 'logo' ? { ...s, enabled: true } : s));
  }
  return sections.map(({ rowId: _rowId, ...s }) => ({ ...s, rowSlot: 'full' as const }));
}

/** The receipt drawn from its template as a black-and-white PNG (base64). */
export async function renderTemplateReceiptToPngBase64(data: ReceiptData, options: TemplateCanvasOptions = {}): Promise<string> {
  if (typeof document === 'undefined') throw new Error('Template canvas rendering requires a browser DOM');
  const width = receiptWidthOf(data.width);
  const W = THERMAL_WIDTH_DOTS[width];
  const scale = thermalScaleFor(width);

  // Configuration, sections and data.
  const config = templateConfigFromReceiptData(data);
  const sections = canvasSections(config, data);
  const branding = data.platformBranding ?? getReceiptPlatformBrandingSync();
  const templateData = applyPlatformBrandingToTemplateData(templateDataFromReceiptData(data), sections, branding);

  // Pads.
  const nudge = options.applyThermalSideNudge === true && !options.nativeMobile;
  const top = Math.round((config.paddingTop ?? 4) * scale);
  const bottom = Math.round((config.paddingBottom ?? 4) * scale);
  const right = Math.round(2 * scale);
  const left = Math.max(Math.round(2 * scale) + (nudge ? thermalSideNudge(width) : 0), options.desktopShell ? DESKTOP_LEFT_INSET : 0);

  // Images and the barcode encoder, before anything is drawn.
  const enabled = sortSections(sections.filter((s) => s.enabled !== false));
  const needs = (type: string) => enabled.some((s) => s.type === type);
  const { default: jsBarcode } = await import('jsbarcode');
  const logo = needs('logo') && data.logoUrl ? await loadLogo(data.logoUrl) : null;
  // A QR image that cannot be decoded fails this renderer, so the next one is tried.
  const qr = needs('qr_code') && data.qrCodeDataUrl ? await loadImageWithin(data.qrCodeDataUrl) : null;
  const brandingLogo = options.brandingLogo && templateData.showPlatformBranding && branding.logo_url ? await loadLogo(branding.logo_url) : null;

  const family = config.fontFamily ? safeFontFamily(config.fontFamily) : DEFAULT_FAMILY;
  const pen = new ReceiptPen(W, left, right, bottom, top, family);
  const ctx: DrawContext = {
    pen,
    scale,
    config,
    receiptConfig: data.config ?? {},
    data: templateData,
    symbol: templateData.currencySymbol || DEFAULT_CURRENCY_SYMBOL,
    sections,
    logo,
    qr,
    brandingLogo,
    jsBarcode: jsBarcode as unknown as JsBarcodeFn,
  };

  // Sections, then custom lines.
  for (const section of enabled) drawSection(section, ctx);
  const customLines = [...(config.customLines ?? [])].filter((line) => line && line.enabled !== false).sort((a, b) => a.order - b.order);
  for (const line of customLines) {
    const filled = fillPlaceholders(line.content ?? '', templateData);
    if (!filled.trim()) continue;
    const text = line.label ? `${line.label}: ${filled}` : filled;
    const size = Math.round((line.fontSize ?? config.fontSizeBody ?? 12) * scale);
    pen.paragraph(text, line.align ?? 'left', { size, bold: line.bold === true, italic: line.italic === true });
  }

  // Crop with blank rows above and below, threshold, encode.
  const rows = Math.max(0, Math.min(pen.y, pen.canvas.height));
  const pixels = rows > 0 ? pen.ctx.getImageData(0, 0, W, rows).data : new Uint8ClampedArray(0);
  const base64 = await encodeBlackWhitePng(pixels, W, rows, TOP_MARGIN_ROWS, BOTTOM_MARGIN_ROWS);
  if (!base64 || base64.length < 100) throw new Error('Template canvas render produced empty image');
  return base64;
}
