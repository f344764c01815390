/**
 * The fixed-width text form of a receipt (`buildReceiptTextLines`), and the
 * pieces of it that the ESC/POS bytes share: which lines, items, payment and
 * footer texts a plain receipt prints.
 */
import {
  DEFAULT_CURRENCY_SYMBOL,
  DEFAULT_RECEIPT_FOOTER,
  textColumnsOf,
  type PlatformBranding,
  type ReceiptData,
  type ReceiptItem,
  type ReceiptLabelValue,
} from './receipt-data';
import {
  centre,
  dateLines,
  displayBrandingUrl,
  numberOf,
  pair,
  para,
  receiptMoney,
  row,
  rule,
  staffNameAs,
  ticketLabel,
  titleCase,
} from './text-layout';

export function symbolOf(data: ReceiptData): string {
  return data.currencySymbol || DEFAULT_CURRENCY_SYMBOL;
}

/** Whether the header texts sit in the middle (the shop's header alignment, default centre). */
export function isHeaderCentred(data: ReceiptData): boolean {
  return (data.config.headerAlignment ?? 'center') === 'center';
}

/** The custom header when the shop switched it on and it has text. */
export function customHeaderOf(data: ReceiptData): string {
  if (!data.config.showCustomHeader) return '';
  const text = data.customHeader || data.config.customHeader || '';
  return text.trim() ? text : '';
}

/** The footer texts, one per line: the custom footer when on and set, else the footer. */
export function footerLinesOf(data: ReceiptData): string[] {
  const custom = data.config.showCustomFooter ? data.customFooter || data.config.customFooter || '' : '';
  const text = custom.trim() ? custom : data.footer || DEFAULT_RECEIPT_FOOTER;
  return text.split(/\r?\n/);
}

/**
 * The extra labelled lines a plain receipt prints: "Staff" is left out when
 * the shop hides staff names, "Payment" when the payment method has its own
 * block; the staff name is cut to its first word for the "first" format.
 */
export function visibleInfoLines(data: ReceiptData): ReceiptLabelValue[] {
  const cfg = data.config;
  const result: ReceiptLabelValue[] = [];
  for (const line of data.lines ?? []) {
    if (line.label === 'Staff') {
      if (cfg.showStaffName === false) continue;
      result.push({ label: line.label, value: staffNameAs(line.value, cfg.staffNameFormat) });
      continue;
    }
    if (line.label === 'Payment' && data.paymentMethod) continue;
    result.push(line);
  }
  return result;
}

export function isPaymentShown(data: ReceiptData): boolean {
  return !!data.paymentMethod && data.config.showPaymentMethod !== false;
}

/** "Cash Received", "Change Due" (also 0) and "Paid to Customer" lines of a plain receipt. */
export function cashLinesOf(data: ReceiptData): string[] {
  const symbol = symbolOf(data);
  const lines: string[] = [];
  const showChange = data.config.showChangeDue !== false;
  const cash = numberOf(data.cashReceived);
  const change = numberOf(data.changeDue);
  const refund = numberOf(data.refundDue);
  if (showChange && cash !== null && cash > 0) lines.push(`Cash Received: ${receiptMoney(cash, symbol)}`);
  if (showChange && change !== null) lines.push(`Change Due: ${receiptMoney(change, symbol)}`);
  if (refund !== null && refund > 0) lines.push(`Paid to Customer: ${receiptMoney(refund, symbol)}`);
  return lines;
}

export function isNormalItem(item: ReceiptItem): boolean {
  return !item.style || item.style === 'normal';
}

export function isHiddenPriceItem(item: ReceiptItem): boolean {
  return item.style === 'repair_detail' || item.hide_price === true;
}

/** The quantity shown for an item: its qty, else 1. */
export function itemQty(item: ReceiptItem): number {
  const qty = numberOf(item.qty);
  return qty === null || qty === 0 ? 1 : qty;
}

/** The unit price of an item as a number (a numeric text counts; anything else is 0). */
export function itemPrice(item: ReceiptItem): number {
  return numberOf(item.price) ?? 0;
}

/** The line total of an item: its own, else price × qty. */
export function itemLineTotal(item: ReceiptItem): number {
  return numberOf(item.line_total) ?? itemPrice(item) * itemQty(item);
}

const withNote = (name: string, note: string | undefined): string => (note ? `${name} — ${note}` : name);

/** The rows of a hidden-price or normal item in the plain receipt forms. */
export function plainItemRows(item: ReceiptItem, c: number, symbol: string): string[] {
  const qty = String(itemQty(item));
  if (isHiddenPriceItem(item)) {
    const shown = numberOf(item.display_amount);
    return row(qty, withNote(`  ${item.name}`, item.note), shown === null ? '' : receiptMoney(shown, symbol), c);
  }
  return row(qty, withNote(item.name, item.note), receiptMoney(itemLineTotal(item), symbol), c);
}

/** Whether the receipt carries the product branding block. */
export function brandingOf(data: ReceiptData): PlatformBranding | null {
  return data.showPlatformBranding && data.platformBranding?.enabled ? data.platformBranding : null;
}

/** The text lines of a receipt at 32 (58 mm) or 48 (80 mm) columns. */
export function buildReceiptTextLines(data: ReceiptData): string[] {
  const c = textColumnsOf(data.width);
  const cfg = data.config;
  const centred = isHeaderCentred(data);
  const symbol = symbolOf(data);
  const out: string[] = [];

  // Custom header, then the shop's own lines.
  const header = customHeaderOf(data);
  if (header) {
    for (const line of header.split(/\r?\n/)) out.push(...para(line, c, centred));
    out.push('');
  }
  const shopLines: string[] = [];
  if (cfg.showShopName !== false && data.shopName) shopLines.push(data.shopName.toUpperCase());
  if (cfg.showShopAddress !== false && data.shopAddress) shopLines.push(data.shopAddress);
  if (cfg.showShopPhone !== false && data.shopPhone) shopLines.push(data.shopPhone);
  if (cfg.showShopEmail === true && data.shopEmail) shopLines.push(data.shopEmail);
  if (cfg.showVatNumber === true && data.vatNumber) shopLines.push(`VAT: ${data.vatNumber}`);
  for (const text of shopLines) out.push(...para(text, c, centred));
  if (header || shopLines.length) out.push('');

  // Title.
  out.push(centre(data.title ?? '', c));
  if (data.subtitle) out.push(centre(data.subtitle, c));
  out.push(rule(c));

  // Ticket, date and the extra lines.
  const label = ticketLabel(cfg);
  let printedInfo = false;
  if (data.barcodeData) {
    out.push(centre(label + data.barcodeData, c), centre(`[BARCODE: ${data.barcodeData}]`, c));
    printedInfo = true;
  } else if (data.ticketNumber) {
    out.push(label + data.ticketNumber);
    printedInfo = true;
  }
  const dates = dateLines(data.date, cfg);
  const info = visibleInfoLines(data);
  out.push(...dates, ...info.map((line) => `${line.label}: ${line.value}`));
  if (printedInfo || dates.length || info.length) out.push('');

  // Items.
  const items = data.items ?? [];
  const hasNormal = items.some(isNormalItem);
  if (hasNormal) out.push(...row('Qty', 'Item', 'Total', c), rule(c));
  for (const item of items) {
    if (item.style === 'header') out.push('', centre(item.name, c), rule(c));
    else if (item.style === 'separator') out.push(rule(c));
    else if (item.style === 'subtotal') out.push(pair(`${item.name}:`, receiptMoney(itemPrice(item), symbol), c), '');
    else out.push(...plainItemRows(item, c, symbol));
  }
  if (items.length) {
    if (hasNormal) out.push(rule(c));
    out.push('');
  }

  // Totals.
  const totals = data.totals ?? [];
  for (const total of totals) out.push(pair(`${total.label}:`, total.value, c));
  if (totals.length) out.push('');

  // Payment and cash.
  const paymentShown = isPaymentShown(data);
  if (paymentShown) out.push(rule(c), `Payment: ${titleCase(data.paymentMethod ?? '')}`);
  const cash = cashLinesOf(data);
  out.push(...cash);
  if (paymentShown || cash.length) out.push(rule(c), '');

  // Footer.
  for (const line of footerLinesOf(data)) out.push(...para(line, c, true));
  out.push('');

  // Receipt QR code.
  if (data.qrUrl) {
    for (const line of (data.qrMessage ?? '').split(/\r?\n/)) if (line.trim()) out.push(...para(line, c, true));
    out.push(centre('[Scan QR above]', c), centre(data.qrUrl, c), '');
  }

  // Product branding.
  const branding = brandingOf(data);
  if (branding) {
    out.push(rule(c), centre(branding.tagline, c), centre(branding.brand_name, c), centre(displayBrandingUrl(branding.url), c), '');
  }

  out.push('', '');
  return out;
}
