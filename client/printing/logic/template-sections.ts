/**
 * What each section of a receipt template says, as HTML. Every value from a
 * record or a setting is escaped; addresses and colours pass the safe-form
 * checks of html-safety.ts. A section with nothing to show gives "".
 */
import { escapeHtml, escapeWithBreaks, safeUrl } from './html-safety';
import { renderPlatformBrandingHtml } from './platform-branding';
import { barcodeValueOf, type ReceiptItem } from './receipt-data';
import { fillPlaceholders } from './receipt-placeholders';
import type { ReceiptCustomLine, ReceiptSection } from './receipt-sections';
import type { TemplateConfig, TemplateData } from './receipt-template';
import { isHiddenPriceItem, isNormalItem, itemLineTotal, itemPrice, itemQty } from './receipt-text';
import { dateLines, numberOf, receiptMoney, staffNameAs, ticketLabel, titleCase } from './text-layout';

/** What every section renderer needs. */
export interface SectionContext {
  data: TemplateData;
  config: TemplateConfig;
  scale: number;
  thermal: boolean;
  /** The section list in force (the ticket number looks for an enabled barcode section). */
  sections: readonly ReceiptSection[];
}

interface TextStyle {
  fontSize?: number;
  bold?: boolean;
  italic?: boolean;
  align?: string;
}

const ALIGNMENTS = new Set(['left', 'center', 'right']);

/**
 * A size in template pixels scaled to one decimal, rounded on the decimal
 * value (10 × 1.905 is 19.05 and gives 19.1, although the binary product is
 * just below it).
 */
export function scaledPx(v: number, scale: number): number {
  return Math.round(Number((v * scale * 10).toPrecision(12))) / 10;
}
const sc = scaledPx;

function styleOf(style: TextStyle, context: SectionContext): string {
  const size = style.fontSize ?? context.config.fontSizeBody ?? 12;
  const align = style.align && ALIGNMENTS.has(style.align) ? style.align : 'left';
  return `font-size:${sc(size, context.scale)}px;font-weight:${style.bold ? 700 : 400};font-style:${style.italic ? 'italic' : 'normal'};text-align:${align}`;
}

const div = (style: string, html: string, extra = ''): string => `<div style="${style}${extra}">${html}</div>`;

const isSet = (value: unknown): boolean => value !== undefined && value !== null && String(value).trim() !== '';

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const TRADE_IN_NAME = /^trade[\s-]?in\b/i;

/** A trade-in line reads "Trade-In: <name>" unless its name already says so. */
export function tradeInName(item: ReceiptItem): string {
  return item.line_kind === 'trade_in' && !TRADE_IN_NAME.test(item.name) ? `Trade-In: ${item.name}` : item.name;
}

/** "[[mail:<hex id>|<text>]]" references in technician notes read as their text. */
export function withoutMailReferences(notes: string): string {
  return notes.replace(/\[\[mail:[0-9a-f]+\|([^\]]*)\]\]/gi, '$1');
}

function barcodeElement(value: string, height: number): string {
  return `<svg class="rc-bc" data-value="${escapeHtml(value)}" data-height="${Math.round(height)}"></svg>`;
}

/** The receipt number as a barcode with its caption, or boxed large text when the shop prefers no barcode image. */
function barcodeBlock(shown: string, context: SectionContext): string {
  const { data, config, scale } = context;
  const caption = ticketLabel(config) + shown;
  if (config.receiptBarcodeImage !== false) {
    const code = barcodeValueOf(data.barcodeData || shown);
    return (
      `<div class="rc-barcode" style="text-align:center">${barcodeElement(code, 52 * scale)}` +
      `<div class="rc-barcode-caption" style="font-weight:700;font-size:${sc(11, scale)}px;margin-top:14px;letter-spacing:0.5px">${escapeHtml(caption)}</div></div>`
    );
  }
  return (
    `<div class="rc-barcode" style="text-align:center"><div style="display:inline-block;border:${sc(2, scale)}px solid #000;` +
    `padding:2px 6px;font-family:'Courier New', Courier, monospace;font-weight:700;font-size:${sc(22, scale)}px;letter-spacing:${sc(3, scale)}px">` +
    `${escapeHtml(caption)}</div></div>`
  );
}

function separatorHtml(context: SectionContext): string {
  if (context.thermal) return '<div class="rc-sep-solid" style="height:0;border-top:2px solid #000;margin:2px 0"></div>';
  return `<div class="rc-sep-dashed" style="height:0;border-top:1.5px dashed #000;margin:${sc(10, context.scale)}px 0;padding:${sc(2, context.scale)}px 0"></div>`;
}

/** The payment lines of the template forms: the parts of a mixed or split payment, else "Paid: <Method>". */
export function paymentTexts(data: TemplateData, config: TemplateConfig): string[] {
  const method = data.paymentMethod;
  if (!method || config.showPaymentMethod === false) return [];
  const symbol = data.currencySymbol;
  if (!/^(mixed|split)$/i.test(method)) return [`Paid: ${titleCase(method)}`];
  if (data.splitParts?.length) return data.splitParts.map((part) => `${part.label}: ${receiptMoney(part.amount, symbol)}`);
  const lines: string[] = [];
  if ((numberOf(data.mixedCash) ?? 0) > 0) lines.push(`Cash: ${receiptMoney(data.mixedCash, symbol)}`);
  if ((numberOf(data.mixedCard) ?? 0) > 0) lines.push(`Card: ${receiptMoney(data.mixedCard, symbol)}`);
  return lines;
}

/** The cash lines of the template forms; a change of 0 is not shown. */
export function cashChangeTexts(data: TemplateData, config: TemplateConfig): string[] {
  if (config.showChangeDue === false) return [];
  const symbol = data.currencySymbol;
  const lines: string[] = [];
  if ((numberOf(data.cashReceived) ?? 0) > 0) lines.push(`Cash received: ${receiptMoney(data.cashReceived, symbol)}`);
  if ((numberOf(data.changeDue) ?? 0) > 0) lines.push(`Change: ${receiptMoney(data.changeDue, symbol)}`);
  if ((numberOf(data.refundDue) ?? 0) > 0) lines.push(`Paid to customer: ${receiptMoney(data.refundDue, symbol)}`);
  return lines;
}

const linesHtml = (S: string, lines: readonly string[]): string => (lines.length ? div(S, lines.map(escapeHtml).join('<br>')) : '');

function totalsHtml(section: ReceiptSection, context: SectionContext): string {
  const totals = context.data.totals ?? [];
  if (!totals.length) return '';
  const size = sc(section.fontSize ?? context.config.fontSizeBody ?? 12, context.scale);
  const rows = totals.map((total) => {
    const bold = section.bold === true || (total.label === total.label.toUpperCase() && /[A-Z]/.test(total.label));
    const cell = `font-size:${size}px;font-weight:${bold ? 700 : 400};padding:1px 0`;
    return `<tr><td style="${cell};text-align:left">${escapeHtml(total.label)}</td><td style="${cell};text-align:right;white-space:nowrap">${escapeHtml(total.value)}</td></tr>`;
  });
  return `<table class="rc-totals" style="margin-top:4px;font-style:${section.italic ? 'italic' : 'normal'}">${rows.join('')}</table>`;
}

function itemsTableHtml(section: ReceiptSection, context: SectionContext): string {
  const { data, config, scale, thermal } = context;
  const items = data.items ?? [];
  if (!items.length) return '';
  const symbol = data.currencySymbol;
  const m = (x: number) => escapeHtml(receiptMoney(x, symbol));
  const size = sc(section.fontSize ?? config.fontSizeBody ?? 12, scale);
  const small = `font-weight:700;font-size:${sc(9, scale)}px`;
  const wrapNames = config.receiptItemsWrapNames !== false || thermal ? 'overflow-wrap:anywhere;word-break:break-word' : 'white-space:normal';
  const cell = `padding:4px 2px;font-weight:700;font-size:${size}px`;
  const cols = '<colgroup><col style="width:10%"><col style="width:70%"><col style="width:20%"></colgroup>';
  const head = `font-weight:700;font-size:${sc(10, scale)}px;padding:2px`;
  const headRow = `<tr><th style="${head};text-align:center">Qty</th><th style="${head};text-align:left">Item</th><th style="${head};text-align:right">Total</th></tr>`;
  const showUnitPrices = items.some((item) => isNormalItem(item) && !isHiddenPriceItem(item) && itemQty(item) > 1);
  const ruleAbove = (solid: string, dashed: string) => (thermal ? solid : dashed);

  const rows: string[] = [];
  for (const item of items) {
    if (item.style === 'header') {
      rows.push(
        `<tr><td colspan="3" style="${cell};text-align:center;border-top:${ruleAbove('1.5px solid #000', '1.5px dashed #000')}">${escapeHtml(item.name)}</td></tr>`,
      );
      continue;
    }
    if (item.style === 'separator') {
      rows.push(`<tr><td colspan="3" style="height:0;padding:0;border-top:${ruleAbove('1px solid #000', '1px dashed #ccc')}"></td></tr>`);
      continue;
    }
    if (item.style === 'subtotal') {
      rows.push(`<tr><td colspan="2" style="${cell};text-align:right">${escapeHtml(item.name)}</td><td style="${cell};text-align:right;white-space:nowrap">${m(itemPrice(item))}</td></tr>`);
      continue;
    }
    const qty = itemQty(item);
    const name = escapeHtml(tradeInName(item));
    if (isHiddenPriceItem(item)) {
      const shown = numberOf(item.display_amount);
      const note = item.note ? `<div style="${small}">${escapeHtml(item.note)}</div>` : '';
      rows.push(
        `<tr style="opacity:0.8"><td style="${cell};text-align:center">${qty}</td>` +
          `<td style="${cell};${wrapNames}"><span style="font-weight:600">&nbsp;${name}</span>${note}</td>` +
          `<td style="${cell};text-align:right;white-space:nowrap">${shown === null ? '' : m(shown)}</td></tr>`,
      );
    } else {
      const notes: string[] = [];
      if (item.note) notes.push(escapeHtml(item.note));
      const taxNote = item.taxNote || (item.tax_included === false ? 'ex VAT' : '');
      if (taxNote) notes.push(escapeHtml(taxNote));
      if (showUnitPrices && qty > 1) notes.push(`@ ${m(itemPrice(item))}`);
      rows.push(
        `<tr><td style="${cell};text-align:center">${qty}</td>` +
          `<td style="${cell};${wrapNames}">${name}${notes.map((n) => `<div style="${small}">${n}</div>`).join('')}</td>` +
          `<td style="${cell};text-align:right;white-space:nowrap">${m(itemLineTotal(item))}</td></tr>`,
      );
    }
    if (config.receiptShowItemBarcode && item.barcode) {
      rows.push(
        `<tr><td colspan="3" style="text-align:center;padding:2px 0">${barcodeElement(barcodeValueOf(item.barcode), 24 * scale)}` +
          `<div style="font-size:${sc(8, scale)}px">${escapeHtml(item.barcode)}</div></td></tr>`,
      );
    }
  }
  const italic = `font-style:${section.italic ? 'italic' : 'normal'}`;
  if (thermal) {
    return (
      `<div style="${italic}"><table>${cols}${headRow}</table><div class="rc-items-rule" style="height:2px;background:#000;margin-bottom:6px"></div>` +
      `<table class="rc-items">${cols}${rows.join('')}</table></div>`
    );
  }
  const docHead = headRow.replace(/<th style="/g, '<th style="border-bottom:1.5px dashed #000;');
  return `<table class="rc-items" style="${italic}">${cols}<thead>${docHead}</thead><tbody>${rows.join('')}</tbody></table>`;
}

function repairItemsHtml(S: string, context: SectionContext): string {
  const { data, config } = context;
  const items = data.repairItems ?? [];
  if (!items.length) return '';
  const position = config.repairItemsQtyPosition ?? 'left';
  const order: Array<'qty' | 'item' | 'price'> = position === 'middle' ? ['item', 'qty', 'price'] : position === 'right' ? ['item', 'price', 'qty'] : ['qty', 'item', 'price'];
  const widths = { qty: '12%', item: '66%', price: '22%' };
  const headers = { qty: 'Qty', item: 'Item', price: 'Price' };
  const align = (col: string) => (col === 'price' ? 'right' : 'left');
  const cols = `<colgroup>${order.map((col) => `<col style="width:${widths[col]}">`).join('')}</colgroup>`;
  const head = config.repairItemsShowHeaders === true ? `<tr>${order.map((col) => `<th style="text-align:${align(col)}">${headers[col]}</th>`).join('')}</tr>` : '';
  const rows = items.map((item) => {
    const qty = numberOf(item.qty) ?? 1;
    const cells = { qty: `${qty}x`, item: item.name, price: receiptMoney(qty * (numberOf(item.price) ?? 0), data.currencySymbol) };
    return `<tr>${order.map((col) => `<td style="text-align:${align(col)}">${escapeHtml(cells[col])}</td>`).join('')}</tr>`;
  });
  return `<table style="${S}">${cols}${head}${rows.join('')}</table>`;
}

function qrHtml(section: ReceiptSection, S: string, context: SectionContext): string {
  const { data, config, scale } = context;
  const link = config.qrAsLink && data.qrUrl ? safeUrl(data.qrUrl, 'link') : '';
  const image = safeUrl(data.qrCodeDataUrl, 'image');
  if (!link && !image) return '';
  const message = data.qrMessage ? `<div class="rc-qr-msg" style="${S};line-height:1.35;margin-bottom:${sc(10, scale)}px">${escapeWithBreaks(data.qrMessage)}</div>` : '';
  const body = link
    ? div(S, `<a href="${escapeHtml(link)}">${escapeHtml(link)}</a>`, ';margin-top:4px')
    : `<div class="rc-qr-img" style="text-align:center"><img src="${escapeHtml(image)}" alt="QR" style="width:${sc(120, scale)}px;height:${sc(120, scale)}px"></div>`;
  return `<div class="rc-qr" style="margin:${sc(8, scale)}px 0 ${sc(12, scale)}px 0">${message}${body}</div>`;
}

function promoHtml(S: string, context: SectionContext): string {
  const { data, scale } = context;
  const promo = data.promoCodeData;
  if (!promo) return '';
  const parts: string[] = [];
  if (promo.message) parts.push(div(S, escapeWithBreaks(promo.message)));
  if (promo.barcodeData) {
    parts.push(
      `<div style="text-align:center">${barcodeElement(barcodeValueOf(promo.barcodeData), 40 * scale)}` +
        `<div style="font-size:${sc(9, scale)}px">${escapeHtml(promo.barcodeData)}</div></div>`,
    );
  }
  const qr = safeUrl(promo.qrCodeDataUrl, 'image');
  if (qr) parts.push(`<div style="text-align:center"><img src="${escapeHtml(qr)}" alt="Promo QR" style="width:${sc(100, scale)}px;height:${sc(100, scale)}px"></div>`);
  if (promo.code && !promo.barcodeData) parts.push(div(S, escapeHtml(`Code: ${promo.code}`)));
  return `<div class="rc-promo">${parts.join('')}</div>`;
}

/** Labelled repair lines: section type → [prefix, field]. */
const PREFIXED: Readonly<Record<string, readonly [string, keyof TemplateData]>> = {
  customer_name: ['Customer: ', 'customerName'],
  customer_mobile: ['Mobile: ', 'customerMobile'],
  customer_email: ['Email: ', 'customerEmail'],
  device_make: ['Make: ', 'deviceMake'],
  device_model: ['Model: ', 'deviceModel'],
  device_colour: ['Colour: ', 'deviceColour'],
  device_imei: ['IMEI: ', 'deviceImei'],
  device_serial: ['Serial: ', 'deviceSerial'],
  pin: ['PIN: ', 'pin'],
  booked_by: ['Booked by: ', 'bookedBy'],
  ready_by: ['Ready by: ', 'readyBy'],
  collected_by: ['Collected by: ', 'collectedBy'],
  payment_by: ['Payment by: ', 'paymentBy'],
};

/** The repair quote lines: with accessories, the repair, the accessories and the total quoted. */
export function repairQuoteLines(data: TemplateData): string[] {
  const symbol = data.currencySymbol;
  const job = numberOf(data.quotedPriceJob) ?? numberOf(data.quotedPrice) ?? 0;
  const grand = numberOf(data.grandTotal) ?? numberOf(data.quotedPriceTotal) ?? 0;
  if (!(job > 0 || grand > 0)) return [];
  const accessories = numberOf(data.accessoryTotal) ?? 0;
  if (accessories > 0.001) {
    return [`Quoted (repair): ${receiptMoney(job, symbol)}`, `Accessories: ${receiptMoney(accessories, symbol)}`, `Total quoted: ${receiptMoney(grand, symbol)}`];
  }
  return [`Quoted: ${receiptMoney(job, symbol)}`];
}

/** The money lines of a repair ticket section ("deposit_paid", "amount_paid", "balance_due", "final_price"). */
export function repairMoneyLine(type: string, data: TemplateData): string {
  const symbol = data.currencySymbol;
  const deposit = numberOf(data.depositAmount) ?? 0;
  const paid = numberOf(data.amountPaid) ?? 0;
  switch (type) {
    case 'final_price':
      return isNumber(data.finalPrice) ? `Final / job total: ${receiptMoney(data.finalPrice, symbol)}` : '';
    case 'deposit_paid':
      return deposit > 0.001 ? `Deposit paid: ${receiptMoney(deposit, symbol)}` : '';
    case 'amount_paid':
      return paid > 0.001 && !(deposit > 0.001 && Math.abs(paid - deposit) < 0.001) ? `Amount paid: ${receiptMoney(paid, symbol)}` : '';
    case 'balance_due': {
      if (!isNumber(data.balanceDue)) return '';
      if (data.balanceDue > 0.001) return `Balance due: ${receiptMoney(data.balanceDue, symbol)}`;
      return paid > 0.001 ? `Balance due: ${symbol}0.00 (paid in full)` : '';
    }
    default:
      return '';
  }
}

/** The HTML of one section, "" when it has nothing to show. */
export function renderSectionHtml(section: ReceiptSection, context: SectionContext): string {
  const { data, config, scale, thermal } = context;
  const S = styleOf(section, context);
  const text = (value: unknown) => (isSet(value) ? div(S, escapeHtml(value)) : '');
  const multiline = (value: unknown) => (isSet(value) ? div(S, escapeWithBreaks(value)) : '');
  switch (section.type) {
    case 'spacer':
      return `<div style="height:${thermal ? 4 : 8}px"></div>`;
    case 'separator':
      return separatorHtml(context);
    case 'title':
      return div(S, escapeHtml(data.title), ';margin-top:0;padding-top:4px;line-height:1.15');
    case 'shop_name':
      return text(data.shopName);
    case 'shop_phone':
      return text(data.shopPhone);
    case 'shop_email':
      return text(data.shopEmail);
    case 'shop_address':
      return multiline(data.shopAddress);
    case 'custom_header':
      return multiline(data.customHeader);
    case 'custom_footer':
      return multiline(data.customFooter);
    case 'shop_website':
      return isSet(data.website) ? div(S, escapeHtml(data.website), ';margin-bottom:8px;line-height:1.2') : '';
    case 'vat_number':
      return isSet(data.vatNumber) ? text(`VAT: ${data.vatNumber}`) : '';
    case 'ticket_number': {
      if (!data.ticketNumber && !data.barcodeData) return '';
      const barcodeSection = context.sections.some((s) => s.type === 'barcode' && s.enabled !== false);
      if (barcodeSection && data.barcodeData) return '';
      const shown = data.ticketNumber || data.barcodeData || '';
      if (data.barcodeData && config.receiptBarcodeImage !== false) return barcodeBlock(shown, context);
      return div(S, escapeHtml(ticketLabel(config) + shown), ';line-height:1.2');
    }
    case 'barcode':
      return data.ticketNumber || data.barcodeData ? barcodeBlock(data.ticketNumber || data.barcodeData || '', context) : '';
    case 'date': {
      const lines = dateLines(data.date, config);
      return lines.length ? div(S, lines.map(escapeHtml).join('<br>')) : '';
    }
    case 'staff':
      return config.showStaffName !== false && isSet(data.staffName) ? text(`Staff: ${staffNameAs(data.staffName ?? '', config.staffNameFormat)}`) : '';
    case 'payment_method':
      return linesHtml(S, paymentTexts(data, config));
    case 'items_table':
      return itemsTableHtml(section, context);
    case 'totals':
      return totalsHtml(section, context);
    case 'cash_change':
      return linesHtml(S, cashChangeTexts(data, config));
    case 'footer': {
      const footer = escapeWithBreaks(data.footer || 'Thank you for your business!');
      const rule = thermal ? '' : ';border-top:1.5px dashed #000;padding-top:8px;margin-top:8px';
      return div(S, footer, `;line-height:1.35${rule}`);
    }
    case 'logo': {
      const logo = safeUrl(data.logoUrl, 'image');
      return logo
        ? `<div style="text-align:center;margin-bottom:4px"><img src="${escapeHtml(logo)}" alt="Logo" style="max-height:${sc(60, scale)}px;max-width:80%"></div>`
        : '';
    }
    case 'qr_code':
      return qrHtml(section, S, context);
    case 'promo_code':
      return promoHtml(S, context);
    case 'platform_branding':
      return data.showPlatformBranding && data.platformBranding?.enabled ? renderPlatformBrandingHtml(data.platformBranding, section, scale) : '';
    case 'issue':
      return isSet(data.issue) ? div(S, `Customer issue:<br>${escapeWithBreaks(data.issue)}`) : '';
    case 'technician_notes':
      return isSet(data.technicianNotes) ? div(S, escapeWithBreaks(`Notes: ${withoutMailReferences(data.technicianNotes ?? '')}`)) : '';
    case 'repair_status':
      return isSet(data.repairStatus) ? text(`Status: ${titleCase((data.repairStatus ?? '').replace(/_/g, ' '))}`) : '';
    case 'quoted_price': {
      const lines = repairQuoteLines(data);
      return lines.length ? div(S, lines.map(escapeHtml).join('<br>')) : '';
    }
    case 'final_price':
    case 'deposit_paid':
    case 'amount_paid':
    case 'balance_due':
      return text(repairMoneyLine(section.type, data));
    case 'repair_items':
      return repairItemsHtml(S, context);
    case 'warranty': {
      const lines: string[] = [];
      if (isSet(data.warrantyDays)) lines.push(`Warranty: ${data.warrantyDays} days`);
      if (isSet(data.warrantyExpiry)) lines.push(`Expires: ${data.warrantyExpiry}`);
      return lines.length ? div(S, lines.map(escapeHtml).join('<br>')) : '';
    }
    case 'terms_conditions':
      return multiline(data.terms);
    default: {
      const prefixed = PREFIXED[section.type];
      if (!prefixed) return '';
      const value = data[prefixed[1]];
      return isSet(value) ? text(prefixed[0] + String(value)) : '';
    }
  }
}

/** A custom line with its placeholders filled; "" when it has neither text nor label. */
export function renderCustomLineHtml(line: ReceiptCustomLine, context: SectionContext): string {
  const filled = fillPlaceholders(line.content ?? '', context.data);
  const label = (line.label ?? '').trim();
  if (!filled && !label) return '';
  const S = styleOf({ ...line, fontSize: line.fontSize ?? context.config.fontSizeBody ?? 12 }, context);
  return div(S, (label ? `<b>${escapeHtml(label)}: </b>` : '') + escapeHtml(filled));
}
