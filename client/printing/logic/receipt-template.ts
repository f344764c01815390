/**
 * The receipt document: a `ReceiptData` and its template turned into one
 * HTML document, for the on-screen preview, page printing on A4 / Letter,
 * e-mailed receipts and as the second source of the thermal image.
 */
import jsBarcodeScriptUrl from 'jsbarcode/dist/JsBarcode.all.min.js?url';
import { DEFAULT_RECEIPT_FONT_FAMILY, escapeHtml, safeFontFamily } from './html-safety';
import {
  DEFAULT_CURRENCY_SYMBOL,
  receiptWidthOf,
  type PlatformBranding,
  type PromoCodeData,
  type PromoLayoutPosition,
  type ReceiptConfig,
  type ReceiptData,
  type ReceiptItem,
  type ReceiptLabelValue,
  type ReceiptSplitPart,
  type ReceiptWidth,
  type RepairReceiptFields,
} from './receipt-data';
import {
  DEFAULT_SALES_SECTIONS,
  isRepairTemplate,
  normalizeRepairSections,
  normalizeSalesSections,
  sortSections,
  withAutoBarcodeSection,
  withPromoSectionAt,
  withQrSection,
  type ReceiptCustomLine,
  type ReceiptSection,
} from './receipt-sections';
import { renderCustomLineHtml, renderSectionHtml, scaledPx, type SectionContext } from './template-sections';

/** Printer width in dots of each paper width (203 dpi heads). */
export const THERMAL_WIDTH_DOTS: Readonly<Record<ReceiptWidth, number>> = { '58mm': 384, '80mm': 576 };

const CSS_PX_PER_MM = 96 / 25.4;

/** Dots per CSS pixel of a paper width: about 1.7517 for 58 mm and 1.905 for 80 mm. */
export function thermalScaleFor(width: string | null | undefined): number {
  const w = receiptWidthOf(width);
  return THERMAL_WIDTH_DOTS[w] / (Number.parseInt(w, 10) * CSS_PX_PER_MM);
}

/** Dots the 80 mm printers' print area sits right of where the paper starts. */
export function thermalSideNudge(width: string | null | undefined): number {
  return receiptWidthOf(width) === '80mm' ? 4 : 0;
}

/** The flat record the template builders read. */
export interface TemplateData extends RepairReceiptFields {
  shopName: string;
  shopAddress: string;
  shopPhone: string;
  shopEmail: string;
  website: string;
  vatNumber: string;
  title: string;
  ticketNumber?: string;
  date: string;
  items: ReceiptItem[];
  totals: ReceiptLabelValue[];
  cashReceived?: number;
  changeDue?: number;
  refundDue?: number;
  footer: string;
  width: ReceiptWidth | string;
  logoUrl?: string;
  mixedCash?: number;
  mixedCard?: number;
  splitParts?: ReceiptSplitPart[];
  qrUrl?: string;
  qrMessage?: string;
  qrCodeDataUrl?: string;
  barcodeData?: string;
  currencySymbol: string;
  promoCodeData?: PromoCodeData;
  promoLayoutPosition?: PromoLayoutPosition;
  showPlatformBranding?: boolean;
  platformBranding?: PlatformBranding;
  staffName?: string;
  paymentMethod?: string;
  customHeader?: string;
  customFooter?: string;
}

export type PrintLayout = 'thermal' | 'document';

/** What the builder is given besides the data. */
export interface TemplateConfig {
  sections: ReceiptSection[];
  customLines: ReceiptCustomLine[];
  fontFamily?: string;
  fontSizeHeader?: number;
  fontSizeTitle?: number;
  fontSizeBody?: number;
  fontSizeFooter?: number;
  receiptDateTimeSameLine?: boolean;
  receiptShowDateTimeLabels?: boolean;
  receiptItemsWrapNames?: boolean;
  receiptShowItemBarcode?: boolean;
  receiptBarcodeImage?: boolean;
  receiptShowTicketLabel?: boolean;
  showStaffName?: boolean;
  staffNameFormat?: 'full' | 'first';
  showPaymentMethod?: boolean;
  showChangeDue?: boolean;
  paddingTop?: number;
  paddingBottom?: number;
  paddingLeft?: number;
  paddingRight?: number;
  repairItemsQtyPosition?: 'left' | 'middle' | 'right';
  repairItemsShowHeaders?: boolean;
  /** Set by the builder. */
  thermalScale?: number;
  printLayout?: PrintLayout;
  activeSections?: ReceiptSection[];
  /** E-mail: show the QR target as a link instead of an image. */
  qrAsLink?: boolean;
}

const lineValue = (lines: readonly ReceiptLabelValue[] | undefined, label: string): string | undefined =>
  lines?.find((line) => line.label === label)?.value;

/** The template data of a receipt: its fields, with staff name, payment method and custom texts derived. */
export function templateDataFromReceiptData(data: ReceiptData): TemplateData {
  const cfg = data.config ?? {};
  const { lines: _lines, config: _config, subtitle: _subtitle, openCashDrawer: _drawer, ...fields } = data;
  return {
    ...fields,
    width: data.width || '80mm',
    currencySymbol: data.currencySymbol || DEFAULT_CURRENCY_SYMBOL,
    staffName: data.staffName || lineValue(data.lines, 'Staff'),
    paymentMethod: data.paymentMethod || lineValue(data.lines, 'Payment'),
    customHeader: data.customHeader || (cfg.showCustomHeader ? cfg.customHeader : undefined),
    customFooter: data.customFooter || (cfg.showCustomFooter ? cfg.customFooter : undefined),
  };
}

/** The template configuration of a receipt: its config, the default sales sections when it has none. */
export function templateConfigFromReceiptData(data: ReceiptData): TemplateConfig {
  return templateConfigOf(data.config ?? {});
}

function templateConfigOf(config: ReceiptConfig): TemplateConfig {
  const { sections, customLines, ...rest } = config;
  return {
    ...rest,
    sections: Array.isArray(sections) && sections.length ? sections : DEFAULT_SALES_SECTIONS.map((s) => ({ ...s })),
    customLines: Array.isArray(customLines) ? customLines : [],
  };
}

export interface BuildOptions {
  layout?: PrintLayout;
  paperSize?: 'A4' | 'Letter';
  /** Default true; the editors' previews pass false. */
  applyThermalSideNudge?: boolean;
}

/** The section list a sales or repair template renders, with the automatic barcode, QR and promo sections. */
export function activeSectionsFor(data: TemplateData, config: TemplateConfig, layout: PrintLayout): ReceiptSection[] {
  const repair = isRepairTemplate(config.sections);
  let sections = repair ? normalizeRepairSections(config.sections) : normalizeSalesSections(config.sections);
  // Shared rows exist only in the document layout.
  if (layout === 'thermal') sections = sections.map(({ rowId: _rowId, ...s }) => ({ ...s, rowSlot: 'full' }));
  if (!repair) {
    if (data.barcodeData) sections = withAutoBarcodeSection(sections);
    if (data.qrCodeDataUrl || (config.qrAsLink && data.qrUrl)) sections = withQrSection(sections);
    if (data.promoCodeData) sections = withPromoSectionAt(sections, data.promoLayoutPosition);
  }
  return sections;
}

const DOCUMENT_WIDTH_MM = { A4: 180, Letter: 190 } as const;

/** The receipt as one HTML document. */
export function buildReceiptFromTemplate(data: TemplateData, config: TemplateConfig, options: BuildOptions = {}): string {
  // 1. Layout: printer width and scale, or a document page.
  const layout = options.layout ?? 'thermal';
  const paper = options.paperSize === 'Letter' ? 'Letter' : 'A4';
  const width = receiptWidthOf(data.width);
  const thermal = layout === 'thermal';
  const scale = thermal ? thermalScaleFor(width) : 1;
  const pageWidth = thermal ? THERMAL_WIDTH_DOTS[width] : Math.round(CSS_PX_PER_MM * DOCUMENT_WIDTH_MM[paper]);
  const pageRule = thermal ? '@page { margin: 0; size: auto; }' : `@page { size: ${paper}; margin: 12mm; }`;

  // 2–4. Working config and the sections in force.
  const working: TemplateConfig = { ...config, thermalScale: scale, printLayout: layout };
  working.activeSections = activeSectionsFor(data, working, layout);
  const context: SectionContext = { data, config: working, scale, thermal, sections: working.activeSections };

  // 5. Enabled sections in order; members of a shared row together at the first of them.
  const blocks: string[] = [];
  const renderedRows = new Set<number>();
  const enabled = sortSections(working.activeSections.filter((s) => s.enabled !== false));
  for (const section of enabled) {
    const shared = section.rowSlot && section.rowSlot !== 'full' && section.rowId !== undefined;
    if (!shared) {
      blocks.push(renderSectionHtml(section, context));
      continue;
    }
    if (renderedRows.has(section.rowId!)) continue;
    renderedRows.add(section.rowId!);
    const members = enabled.filter((s) => s.rowId === section.rowId && s.rowSlot && s.rowSlot !== 'full');
    blocks.push(thermal ? members.map((s) => renderSectionHtml(s, context)).join('') : sharedRowHtml(members, context));
  }

  // 6. Custom lines after the sections.
  const customLines = [...(working.customLines ?? [])].filter((line) => line && line.enabled !== false).sort((a, b) => a.order - b.order);
  for (const line of customLines) blocks.push(renderCustomLineHtml(line, context));

  // 7–8. Frame the non-empty blocks.
  const px = (v: number | undefined, fallback: number) => scaledPx(v ?? fallback, scale);
  const nudge = thermal && options.applyThermalSideNudge !== false ? thermalSideNudge(width) : 0;
  const padding = `${px(config.paddingTop, 4)}px ${px(config.paddingRight, 4)}px ${px(config.paddingBottom, 4)}px ${Math.round((px(config.paddingLeft, 4) + nudge) * 10) / 10}px`;
  const body = blocks
    .filter((html) => html.trim() !== '')
    .map((html) => `<div class="rc-block">${html}</div>`)
    .join('\n');
  const hasBarcode = body.includes('class="rc-bc"');
  const css = [
    pageRule,
    'html { margin: 0; padding: 0; background: #fff; }',
    `body { margin: 0; box-sizing: border-box; width: ${pageWidth}px; max-width: ${pageWidth}px; padding: ${padding};` +
      ` font-family: ${safeFontFamily(config.fontFamily ?? DEFAULT_RECEIPT_FONT_FAMILY)}; font-size: ${px(config.fontSizeBody, 12)}px;` +
      ` font-weight: 400; color: #000; background: #fff; overflow-wrap: break-word; word-wrap: break-word;` +
      ` line-height: ${thermal ? 1.25 : 1.45}; }`,
    `.rc-block { margin: 0 0 ${thermal ? 1 : 3}px 0;${thermal ? ' width: 100%;' : ''} }`,
    'table { width: 100%; border-collapse: collapse; table-layout: fixed; }',
    'td, th { vertical-align: top; }',
    'svg.rc-bc { display: block; margin: 0 auto; max-width: 100%; }',
  ].join('\n');
  return (
    '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Receipt</title>\n' +
    `<style>\n${css}\n</style></head>\n` +
    `<body data-thermal-scale="${scale}" data-thermal-width="${pageWidth}">\n${body}\n` +
    (hasBarcode ? barcodeScript() : '') +
    '</body></html>\n'
  );
}

function sharedRowHtml(members: readonly ReceiptSection[], context: SectionContext): string {
  const cell = (slot: 'left' | 'center' | 'right') =>
    members
      .filter((s) => (s.rowSlot === 'center' || s.rowSlot === 'right' ? s.rowSlot : 'left') === slot)
      .map((s) => renderSectionHtml(s, context))
      .join('');
  const gap = scaledPx(4, context.scale);
  return (
    `<div class="rc-row" style="display:grid;grid-template-columns:1fr 1fr 1fr;column-gap:${gap}px">` +
    `<div>${cell('left')}</div><div>${cell('center')}</div><div>${cell('right')}</div></div>`
  );
}

/**
 * Draws each barcode element of the document as CODE128 without text, then
 * fits it to 92 % of the page width. The encoder is the project's own copy,
 * loaded from the page's origin only by documents that carry a barcode.
 */
function barcodeScript(): string {
  const draw =
    '(function(){var W=Number(document.body.getAttribute("data-thermal-width"))||576;' +
    'var els=document.querySelectorAll("svg.rc-bc");' +
    'for(var i=0;i<els.length;i++){var el=els[i];var v=el.getAttribute("data-value")||"";' +
    'var h=Number(el.getAttribute("data-height"))||56;' +
    'var mw=Math.max(1,Math.min(2.4,0.92*W/(11*Math.max(v.length,8)+24)));' +
    'try{window.JsBarcode(el,v,{format:"CODE128",displayValue:false,margin:8,height:h,width:mw});' +
    'el.style.width=Math.floor(0.92*W)+"px";el.style.height="auto";}catch(e){}}})();';
  return `<script src="${escapeHtml(jsBarcodeScriptUrl)}"></script>\n<script>${draw}</script>\n`;
}

/** The thermal document of a receipt, as printed. */
export function receiptHtmlForPrint(data: ReceiptData, options: BuildOptions = {}): string {
  return buildReceiptFromTemplate(templateDataFromReceiptData(data), templateConfigFromReceiptData(data), options);
}

/** The e-mailed receipt: as printed, but the QR target is a link instead of an image. */
export function receiptHtmlForEmail(data: ReceiptData, options: BuildOptions = {}): string {
  return buildReceiptFromTemplate(templateDataFromReceiptData(data), { ...templateConfigFromReceiptData(data), qrAsLink: true }, options);
}

/** The receipt fields as a `ReceiptData` carries them (an older caller may pass `qrDataUrl`). */
export type ReceiptHtmlFields = Omit<ReceiptData, keyof RepairReceiptFields | 'customHeader' | 'customFooter' | 'promoCodeData' | 'platformBranding' | 'showPlatformBranding'> & {
  qrDataUrl?: string;
};

/**
 * The thermal document of the plain receipt fields, with the receipt config
 * as the template: no custom header or footer, promo voucher, branding or
 * repair fields. Page printing and the sales summary use it.
 */
export function buildReceiptHtml(fields: ReceiptHtmlFields): string {
  const data: TemplateData = {
    shopName: fields.shopName,
    shopAddress: fields.shopAddress,
    shopPhone: fields.shopPhone,
    shopEmail: fields.shopEmail,
    website: fields.website,
    vatNumber: fields.vatNumber,
    title: fields.title,
    ticketNumber: fields.ticketNumber,
    date: fields.date,
    items: fields.items,
    totals: fields.totals,
    cashReceived: fields.cashReceived,
    changeDue: fields.changeDue,
    refundDue: fields.refundDue,
    footer: fields.footer,
    width: fields.width || '80mm',
    logoUrl: fields.logoUrl,
    mixedCash: fields.mixedCash,
    mixedCard: fields.mixedCard,
    splitParts: fields.splitParts,
    qrUrl: fields.qrUrl,
    qrMessage: fields.qrMessage,
    qrCodeDataUrl: fields.qrCodeDataUrl || fields.qrDataUrl,
    barcodeData: fields.barcodeData,
    currencySymbol: fields.currencySymbol || DEFAULT_CURRENCY_SYMBOL,
    staffName: lineValue(fields.lines, 'Staff'),
    paymentMethod: lineValue(fields.lines, 'Payment') || fields.paymentMethod,
  };
  return buildReceiptFromTemplate(data, templateConfigOf(fields.config ?? {}));
}
