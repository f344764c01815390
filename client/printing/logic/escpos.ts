/**
 * ESC/POS printer bytes: a small command builder and the receipt laid out on
 * it (`buildEscPosReceipt`). The receipt selects code page 0, which has "£"
 * (9C) but no euro sign, so "€" is printed as "EUR"; texts are converted to
 * what the printer will print before columns are measured, so a euro total
 * still fits its 32 or 48 columns.
 */
import { barcodeValueOf, textColumnsOf, type ReceiptAlign, type ReceiptData } from './receipt-data';
import {
  brandingOf,
  cashLinesOf,
  customHeaderOf,
  footerLinesOf,
  isNormalItem,
  isPaymentShown,
  itemPrice,
  plainItemRows,
  symbolOf,
  visibleInfoLines,
} from './receipt-text';
import { dateLines, displayBrandingUrl, numberOf, pair, receiptMoney, row, rule, ticketLabel, titleCase } from './text-layout';

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;
const POUND = 0x9c;

export type EscPosBarcodeKind = 'UPC-A' | 'CODE39' | 'EAN13' | 'CODE128';

const BARCODE_SYSTEMS: Readonly<Record<string, number>> = { 'UPC-A': 0x41, CODE39: 0x45, EAN13: 0x43, CODE128: 0x49 };

/** GS k's length byte: longer data cannot be sent in one barcode command. */
const MAX_BARCODE_BYTES = 255;
/** GS ( k's two length bytes: the QR store command holds at most this much. */
const MAX_QR_STORE_BYTES = 0xffff - 3;

/**
 * A text as a code page 0 printer prints it: "€" becomes "EUR", "£" and
 * printable ASCII stay, line feeds stay, everything else is dropped.
 */
export function escPosPrintableText(text: string): string {
  let out = '';
  for (const ch of text.replace(/€/g, 'EUR')) {
    const code = ch.codePointAt(0) ?? 0;
    if (ch === '£' || ch === '\n' || (code >= 0x20 && code <= 0x7e)) out += ch;
  }
  return out;
}

/** A growing list of ESC/POS command bytes. Never fails: what a printer cannot print is dropped. */
export class EscPosBuilder {
  private readonly bytes: number[] = [];

  private push(...values: number[]): this {
    for (const v of values) this.bytes.push(v & 0xff);
    return this;
  }

  /** ESC @: reset the printer. */
  init(): this {
    return this.push(ESC, 0x40);
  }

  /** ESC t n: character code page. */
  codePage(n = 0): this {
    return this.push(ESC, 0x74, n);
  }

  /** ESC a n. */
  align(where: ReceiptAlign): this {
    return this.push(ESC, 0x61, where === 'center' ? 1 : where === 'right' ? 2 : 0);
  }

  /** ESC E n. */
  bold(on: boolean): this {
    return this.push(ESC, 0x45, on ? 1 : 0);
  }

  /** ESC - n. */
  underline(on: boolean): this {
    return this.push(ESC, 0x2d, on ? 1 : 0);
  }

  /** ESC ! n with the double-width bit. */
  doubleWidth(on: boolean): this {
    return this.push(ESC, 0x21, on ? 0x20 : 0);
  }

  /** ESC ! n with the double-height bit. */
  doubleHeight(on: boolean): this {
    return this.push(ESC, 0x21, on ? 0x10 : 0);
  }

  normalSize(): this {
    return this.push(ESC, 0x21, 0);
  }

  /** Printable text: "£" as 9C, "€" as "EUR", line feeds kept, anything else dropped. */
  text(text: string): this {
    for (const ch of escPosPrintableText(text)) this.push(ch === '£' ? POUND : ch === '\n' ? LF : (ch.codePointAt(0) ?? 0));
    return this;
  }

  line(text = ''): this {
    return this.text(text).push(LF);
  }

  /** ESC d n: feed n lines. */
  feed(n = 1): this {
    return this.push(ESC, 0x64, n);
  }

  /**
   * GS k m n data. CODE128 data starts with the code set selector "{B"
   * (counted in n): without it printers print no barcode at all; a "{" in
   * the data is doubled, as code set B requires.
   */
  barcode(data: string, kind: EscPosBarcodeKind | string = 'CODE128'): this {
    const system = BARCODE_SYSTEMS[kind] ?? BARCODE_SYSTEMS.CODE128!;
    let text = escPosPrintableText(data).replace(/[£\n]/g, '');
    if (system === BARCODE_SYSTEMS.CODE128) text = `{B${text.replace(/\{/g, '{{')}`;
    const codes = Array.from(text.slice(0, MAX_BARCODE_BYTES), (ch) => ch.charCodeAt(0));
    return this.push(GS, 0x6b, system, codes.length, ...codes);
  }

  /** A QR code (model 2, error correction L) of the data's UTF-8 bytes, module size `size`. */
  qr(data: string, size = 6): this {
    const bytes = Array.from(new TextEncoder().encode(data).slice(0, MAX_QR_STORE_BYTES));
    const length = bytes.length + 3;
    this.push(GS, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00);
    this.push(GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, size);
    this.push(GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x30);
    this.push(GS, 0x28, 0x6b, length & 0xff, (length >> 8) & 0xff, 0x31, 0x50, 0x30, ...bytes);
    return this.push(GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30);
  }

  /** ESC B: three beeps of 2 × 100 ms. */
  beep(): this {
    return this.push(ESC, 0x42, 0x03, 0x02);
  }

  /** ESC p: kick the cash drawer on the given pin (on 50, off 250). */
  cashDrawer(pin = 0): this {
    return this.push(ESC, 0x70, pin, 0x32, 0xfa);
  }

  /** Feed three lines, then GS V: 01 for the full cut, 00 for the other form; nothing after the feed when skipped. */
  cut(full = true, skip = false): this {
    this.feed(3);
    return skip ? this : this.push(GS, 0x56, full ? 1 : 0);
  }

  encode(): Uint8Array {
    return Uint8Array.from(this.bytes);
  }
}

/** The receipt as ESC/POS bytes; `skipCut` leaves the paper uncut (the caller cuts after more output). */
export function buildEscPosReceipt(data: ReceiptData, skipCut = false): Uint8Array {
  const c = textColumnsOf(data.width);
  const cfg = data.config;
  const headerAlign: ReceiptAlign = cfg.headerAlignment ?? 'center';
  // Columns are measured on the text as the printer prints it.
  const p = escPosPrintableText;
  const symbol = p(symbolOf(data));
  const b = new EscPosBuilder().init().codePage(0);

  // Custom header.
  const header = customHeaderOf(data);
  if (header) {
    b.align(headerAlign);
    for (const line of header.split(/\r?\n/)) b.line(line);
    b.line();
  }

  // Shop lines.
  b.align(headerAlign);
  let shopLines = 0;
  if (cfg.showShopName !== false && data.shopName) {
    b.bold(true).doubleWidth(true).line(data.shopName).normalSize().bold(false);
    shopLines += 1;
  }
  const plainShopLines = [
    cfg.showShopAddress !== false ? data.shopAddress : '',
    cfg.showShopPhone !== false ? data.shopPhone : '',
    cfg.showShopEmail === true ? data.shopEmail : '',
    cfg.showVatNumber === true && data.vatNumber ? `VAT: ${data.vatNumber}` : '',
  ].filter((text) => !!text);
  for (const text of plainShopLines) b.line(text);
  if (shopLines + plainShopLines.length > 0) b.line();

  // Title.
  b.align('center').bold(true).line(data.title ?? '').bold(false);
  if (data.subtitle) b.line(data.subtitle);
  b.line(rule(c)).align('left');

  // Ticket number and its barcode.
  const label = ticketLabel(cfg);
  if (data.barcodeData) {
    b.align('center').line(label + data.barcodeData).barcode(barcodeValueOf(data.barcodeData), 'CODE128').align('left');
  } else if (data.ticketNumber) {
    b.line(label + data.ticketNumber);
  }

  // Date and the extra lines.
  const info = [...dateLines(data.date, cfg), ...visibleInfoLines(data).map((line) => `${line.label}: ${line.value}`)];
  for (const text of info) b.line(text);
  if (info.length) b.line();

  // Items.
  const items = data.items ?? [];
  const hasNormal = items.some(isNormalItem);
  if (hasNormal) {
    b.bold(true);
    for (const text of row('Qty', 'Item', 'Total', c)) b.line(text);
    b.bold(false).line(rule(c));
  }
  for (const item of items) {
    if (item.style === 'header') b.line().align('center').bold(true).line(item.name).bold(false).align('left').line(rule(c));
    else if (item.style === 'separator') b.line(rule(c));
    else if (item.style === 'subtotal') b.bold(true).line(pair(p(`${item.name}:`), receiptMoney(itemPrice(item), symbol), c)).bold(false).line();
    else for (const text of plainItemRows({ ...item, name: p(item.name), note: item.note ? p(item.note) : item.note }, c, symbol)) b.line(text);
  }
  if (items.length) {
    if (hasNormal) b.line(rule(c));
    b.line();
  }

  // Totals.
  const totals = data.totals ?? [];
  for (const total of totals) {
    const bold = /total/i.test(total.label);
    if (bold) b.bold(true);
    b.line(pair(p(`${total.label}:`), p(total.value), c));
    if (bold) b.bold(false);
  }
  if (totals.length) b.line();

  // Payment and cash.
  const paymentShown = isPaymentShown(data);
  if (paymentShown) {
    b.line(rule(c));
    for (const text of paymentMethodLines(data, symbol)) b.line(text);
  }
  const cash = cashLinesOf({ ...data, currencySymbol: symbol });
  for (const text of cash) b.line(text);
  if (paymentShown || cash.length) b.line(rule(c)).line();

  // Footer.
  b.align('center');
  for (const text of footerLinesOf(data)) b.line(text);
  b.line();

  // Receipt QR code.
  if (data.qrUrl) {
    b.align('center');
    for (const text of (data.qrMessage ?? '').split(/\r?\n/)) if (text.trim()) b.line(text);
    b.qr(data.qrUrl, 6).line();
  }

  // Product branding.
  const branding = brandingOf(data);
  if (branding) {
    b.align('center').line(rule(c)).line(branding.tagline).line(branding.brand_name).line(displayBrandingUrl(branding.url)).line();
  }

  if (data.openCashDrawer) b.cashDrawer(0);
  b.cut(true, skipCut);
  return b.encode();
}

/** "Paid: Card", or the parts of a mixed or split payment. */
function paymentMethodLines(data: ReceiptData, symbol: string): string[] {
  const method = data.paymentMethod ?? '';
  if (!/^(mixed|split)$/i.test(method)) return [`Paid: ${titleCase(method)}`];
  if (data.splitParts?.length) return data.splitParts.map((part) => `${part.label}: ${receiptMoney(part.amount, symbol)}`);
  const lines: string[] = [];
  const cash = numberOf(data.mixedCash);
  const card = numberOf(data.mixedCard);
  if (cash !== null && cash > 0) lines.push(`Cash: ${receiptMoney(cash, symbol)}`);
  if (card !== null && card > 0) lines.push(`Card: ${receiptMoney(card, symbol)}`);
  return lines;
}
