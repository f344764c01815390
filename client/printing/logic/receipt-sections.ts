/**
 * The shop-editable receipt template: its sections and custom lines, the
 * built-in sales and repair ticket layouts, and how a stored list is repaired
 * and completed before anything is drawn from it.
 */
import type { PromoLayoutPosition, ReceiptAlign } from './receipt-data';

export type ReceiptRowSlot = 'full' | 'left' | 'center' | 'right';

/** One entry of a template's section list. */
export interface ReceiptSection {
  id: string;
  type: string;
  enabled: boolean;
  /** Sort key; may be fractional. Ties are broken by `id`. */
  order: number;
  fontSize?: number;
  bold?: boolean;
  italic?: boolean;
  align?: ReceiptAlign;
  rowSlot?: ReceiptRowSlot;
  /** 1–99: sections with the same row and a column slot share one row (document layout). */
  rowId?: number;
}

/** A free line with {{placeholders}}. */
export interface ReceiptCustomLine {
  label?: string;
  content: string;
  enabled: boolean;
  order: number;
  fontSize?: number;
  bold?: boolean;
  italic?: boolean;
  align?: ReceiptAlign;
}

export const PLATFORM_BRANDING_SECTION_TYPE = 'platform_branding';

/** Editor labels: [sales label, repair label] where they differ. */
export const SECTION_LABELS: Readonly<Record<string, readonly [string, string?]>> = {
  spacer: ['Blank Line'],
  separator: ['Line (solid on thermal)', 'Dashed Line'],
  logo: ['Logo', 'Shop Logo'],
  title: ['Receipt Title', 'Ticket Title'],
  shop_name: ['Shop Name'],
  shop_address: ['Shop Address'],
  shop_phone: ['Shop Phone'],
  shop_email: ['Shop Email'],
  shop_website: ['Website'],
  vat_number: ['VAT Number'],
  custom_header: ['Custom Header'],
  ticket_number: ['Ticket / Receipt Number', 'Ticket # & Barcode'],
  barcode: ['Receipt Barcode', 'Barcode'],
  date: ['Date & Time'],
  staff: ['Staff Name', 'Staff Member'],
  items_table: ['Items Table'],
  totals: ['Totals Section'],
  cash_change: ['Cash / Change'],
  payment_method: ['Payment Method'],
  footer: ['Default Footer', 'Footer'],
  custom_footer: ['Custom Footer'],
  qr_code: ['QR Code'],
  promo_code: ['Promo / discount QR'],
  platform_branding: ['POS Branding'],
  customer_name: ['Customer Name'],
  customer_mobile: ['Customer Mobile'],
  customer_email: ['Customer Email'],
  device_make: ['Device Make'],
  device_model: ['Device Model'],
  device_colour: ['Device Colour'],
  device_imei: ['Device IMEI'],
  device_serial: ['Device Serial'],
  pin: ['PIN / Passcode'],
  lock_pattern: ['Unlock Pattern'],
  issue: ['Customer Issue'],
  technician_notes: ['Technician Notes'],
  repair_items: ['Repair Items'],
  quoted_price: ['Quoted Price'],
  final_price: ['Final / Job Total'],
  deposit_paid: ['Deposit Paid'],
  amount_paid: ['Amount Paid'],
  balance_due: ['Balance Due'],
  repair_status: ['Repair Status'],
  warranty: ['Warranty Info'],
  booked_by: ['Booked By'],
  ready_by: ['Ready By'],
  collected_by: ['Collected By'],
  payment_by: ['Payment By'],
  terms_conditions: ['Terms & Conditions'],
};

/** The editor's label of a section type in the sales or the repair editor. */
export function sectionLabel(type: string, editor: 'sales' | 'repair'): string {
  const labels = SECTION_LABELS[type];
  if (!labels) return type;
  return editor === 'repair' ? (labels[1] ?? labels[0]) : labels[0];
}

type SectionSpec = [id: string, type: string, enabled: boolean, fontSize?: number, bold?: boolean, align?: ReceiptAlign];

function sectionsFrom(specs: readonly SectionSpec[], orders?: readonly number[]): readonly ReceiptSection[] {
  return specs.map(([id, type, enabled, fontSize, bold, align], index) => {
    const section: ReceiptSection = { id, type, enabled, order: orders ? orders[index]! : index };
    if (fontSize !== undefined) section.fontSize = fontSize;
    if (bold !== undefined) section.bold = bold;
    if (align !== undefined) section.align = align;
    return section;
  });
}

const L = 'left';
const C = 'center';

export const DEFAULT_SALES_SECTIONS: readonly ReceiptSection[] = sectionsFrom(
  [
    ['sec-logo', 'logo', false],
    ['sec-title', 'title', true, 14, true, C],
    ['sec-shop_name', 'shop_name', true, 12, true, C],
    ['sec-shop_address', 'shop_address', true, 11, false, C],
    ['sec-shop_phone', 'shop_phone', true, 11, false, C],
    ['sec-shop_email', 'shop_email', false, 11, false, C],
    ['sec-website', 'shop_website', false, 11, false, C],
    ['sec-vat_number', 'vat_number', false, 11, false, C],
    ['sec-custom_header', 'custom_header', false, 11, false, C],
    ['sec-sep1', 'separator', false],
    ['sec-ticket_number', 'ticket_number', true, 12, true, L],
    ['sec-date', 'date', true, 11, true, L],
    ['sec-staff', 'staff', true, 11, true, L],
    ['sec-sep2', 'separator', false],
    ['sec-items_table', 'items_table', true, 12, true, L],
    ['sec-sep3', 'separator', false],
    ['sec-totals', 'totals', true, 12, true, L],
    ['sec-cash_change', 'cash_change', true, 11, true, L],
    ['sec-payment_method', 'payment_method', true, 11, true, L],
    ['sec-sep4', 'separator', false],
    ['sec-footer', 'footer', true, 11, false, C],
    ['sec-barcode', 'barcode', true, 11, false, C],
    ['sec-custom_footer', 'custom_footer', false, 11, false, C],
    ['sec-qr_code', 'qr_code', false, 11, false, C],
    ['sec-promo_code', 'promo_code', true, 11, false, C],
    ['sec-platform_branding', PLATFORM_BRANDING_SECTION_TYPE, true, 9, false, C],
  ],
  [0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 20.7, 21, 22, 23, 24],
);

export const DEFAULT_REPAIR_SECTIONS: readonly ReceiptSection[] = sectionsFrom([
  ['sec-logo', 'logo', false],
  ['sec-title', 'title', true, 14, true, C],
  ['sec-shop_name', 'shop_name', true, 12, true, C],
  ['sec-shop_address', 'shop_address', true, 11, true, C],
  ['sec-shop_phone', 'shop_phone', true, 11, true, C],
  ['sec-shop_email', 'shop_email', false, 11, false, C],
  ['sec-website', 'shop_website', false, 11, false, C],
  ['sec-vat_number', 'vat_number', false, 11, false, C],
  ['sec-sep1', 'separator', false],
  ['sec-ticket_number', 'ticket_number', true, 12, true, C],
  ['sec-date', 'date', true, 11, true, L],
  ['sec-sep2', 'separator', true],
  ['sec-customer_name', 'customer_name', true, 11, true, L],
  ['sec-customer_mobile', 'customer_mobile', true, 11, true, L],
  ['sec-customer_email', 'customer_email', false, 11, false, L],
  ['sec-sep3', 'separator', true],
  ['sec-device_make', 'device_make', true, 11, true, L],
  ['sec-device_model', 'device_model', true, 11, true, L],
  ['sec-device_colour', 'device_colour', true, 11, true, L],
  ['sec-device_imei', 'device_imei', false, 11, false, L],
  ['sec-device_serial', 'device_serial', false, 11, false, L],
  ['sec-pin', 'pin', false, 11, false, L],
  ['sec-sep4', 'separator', true],
  ['sec-issue', 'issue', true, 11, true, L],
  ['sec-technician_notes', 'technician_notes', false, 11, false, L],
  ['sec-sep5', 'separator', true],
  ['sec-repair_items', 'repair_items', true, 11, true, L],
  ['sec-quoted_price', 'quoted_price', true, 11, true, L],
  ['sec-final_price', 'final_price', false, 11, false, L],
  ['sec-deposit_paid', 'deposit_paid', true, 11, true, L],
  ['sec-amount_paid', 'amount_paid', true, 11, true, L],
  ['sec-balance_due', 'balance_due', true, 11, true, L],
  ['sec-sep6', 'separator', true],
  ['sec-repair_status', 'repair_status', true, 11, true, L],
  ['sec-warranty', 'warranty', true, 11, true, L],
  ['sec-sep7', 'separator', true],
  ['sec-staff', 'staff', true, 11, true, L],
  ['sec-booked_by', 'booked_by', false, 10, false, L],
  ['sec-ready_by', 'ready_by', false, 10, false, L],
  ['sec-collected_by', 'collected_by', true, 10, false, L],
  ['sec-payment_by', 'payment_by', false, 10, false, L],
  ['sec-sep8', 'separator', true],
  ['sec-terms_conditions', 'terms_conditions', true, 10, false, L],
  ['sec-footer', 'footer', true, 11, true, C],
  ['sec-qr_code', 'qr_code', false, 11, false, C],
  ['sec-platform_branding', PLATFORM_BRANDING_SECTION_TYPE, true, 9, false, C],
]);

const REPAIR_MARKER_TYPES = new Set(['customer_name', 'repair_items', 'issue']);

/** A template is a repair ticket template exactly when it has a customer name, repair items or issue section. */
export function isRepairTemplate(sections: readonly ReceiptSection[] | null | undefined): boolean {
  return Array.isArray(sections) && sections.some((s) => REPAIR_MARKER_TYPES.has(s?.type));
}

/** Sections in display order: by `order`, ties by `id` in text order. */
export function sortSections<T extends ReceiptSection>(sections: readonly T[]): T[] {
  return [...sections].sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Orders 0, 1, 2, … in the given sequence. */
export function renumber<T extends ReceiptSection>(sections: readonly T[]): T[] {
  return sections.map((s, order) => ({ ...s, order }));
}

const copyAll = (sections: readonly ReceiptSection[]): ReceiptSection[] => sections.map((s) => ({ ...s }));

/** A stored entry as a section, or null when it is not one (a stored list may hold anything). */
function asSection(entry: unknown, index: number): ReceiptSection | null {
  if (!entry || typeof entry !== 'object') return null;
  const raw = entry as Record<string, unknown>;
  if (typeof raw.type !== 'string' || !raw.type) return null;
  const order = Number(raw.order);
  return {
    ...(raw as Partial<ReceiptSection>),
    id: typeof raw.id === 'string' && raw.id ? raw.id : `sec-${raw.type}-${index}`,
    type: raw.type,
    enabled: raw.enabled !== false,
    order: Number.isFinite(order) ? order : index,
  };
}

const BOLD_ONLY_TYPES = new Set(['title', 'shop_name', 'ticket_number']);

/**
 * A complete, ordered list from a stored one: the defaults when nothing
 * usable is stored; otherwise the stored sections, then each default type the
 * list lacks (after its largest order); orders made unique; and the old
 * "bold only the headings" layout brought up to the defaults' bold sections.
 */
function normalizeSections(stored: unknown, defaults: readonly ReceiptSection[]): ReceiptSection[] {
  if (!Array.isArray(stored) || stored.length === 0) return copyAll(defaults);
  let sections = stored.map(asSection).filter((s): s is ReceiptSection => s !== null);
  if (sections.length === 0) return copyAll(defaults);

  // Append the default types the stored list lacks.
  const present = new Set(sections.map((s) => s.type));
  let next = Math.max(-1, ...sections.map((s) => s.order)) + 1;
  for (const section of defaults) {
    if (present.has(section.type)) continue;
    sections.push({ ...section, order: next });
    next += 1;
  }

  // Make the orders unique.
  const orders = new Set(sections.map((s) => s.order));
  if (orders.size < sections.length) sections = renumber(sortSections(sections));

  // Bold migration.
  const bold = sections.filter((s) => s.bold === true);
  if (bold.length > 0 && bold.every((s) => BOLD_ONLY_TYPES.has(s.type))) {
    const boldTypes = new Set(defaults.filter((s) => s.bold === true).map((s) => s.type));
    sections = sections.map((s) => (boldTypes.has(s.type) ? { ...s, bold: true } : s));
  }
  return sections;
}

export function normalizeSalesSections(stored: unknown): ReceiptSection[] {
  return normalizeSections(stored, DEFAULT_SALES_SECTIONS);
}

export function normalizeRepairSections(stored: unknown): ReceiptSection[] {
  return normalizeSections(stored, DEFAULT_REPAIR_SECTIONS);
}

const maxOrder = (sections: readonly ReceiptSection[]): number | null =>
  sections.length ? Math.max(...sections.map((s) => s.order)) : null;

/**
 * Adds the receipt barcode section when the list has none: just after the
 * last section below the footer that is neither a QR code nor a barcode
 * (0.3 below the footer when nothing follows it), or at the end without a
 * footer.
 */
export function withAutoBarcodeSection(sections: readonly ReceiptSection[]): ReceiptSection[] {
  if (sections.some((s) => s.type === 'barcode')) return [...sections];
  const footer = sections.find((s) => s.type === 'footer');
  let order: number;
  if (footer) {
    const after = sections.filter((s) => s.order > footer.order && s.type !== 'qr_code' && s.type !== 'barcode');
    order = after.length ? Math.max(...after.map((s) => s.order)) + 0.1 : footer.order + 0.3;
  } else {
    order = (maxOrder(sections) ?? 0) + 1;
  }
  return [...sections, { id: 'sec-barcode-auto', type: 'barcode', enabled: true, order, fontSize: 11, bold: false, align: 'center' }];
}

/** Enables every QR code section, or adds one half a step after the last section. */
export function withQrSection(sections: readonly ReceiptSection[]): ReceiptSection[] {
  if (sections.some((s) => s.type === 'qr_code')) return sections.map((s) => (s.type === 'qr_code' ? { ...s, enabled: true } : s));
  const last = maxOrder(sections);
  const order = last === null ? 1 : last + 0.5;
  return [...sections, { id: 'sec-qr_code-auto', type: 'qr_code', enabled: true, order, fontSize: 11, bold: false, align: 'center' }];
}

/**
 * Puts the (enabled) promo section at its position: before the items table,
 * or right after the items table, the totals or the footer; at the end when
 * that section is missing. Orders are renumbered.
 */
export function withPromoSectionAt(sections: readonly ReceiptSection[], position: PromoLayoutPosition | string | undefined): ReceiptSection[] {
  const existing = sections.find((s) => s.type === 'promo_code');
  const promo: ReceiptSection = existing
    ? { ...existing, enabled: true }
    : { id: 'sec-promo_code', type: 'promo_code', enabled: true, order: 23, fontSize: 11, bold: false, align: 'center' };
  const others = sortSections(sections.filter((s) => s !== existing));
  const where = position ?? 'after_totals';
  const anchorType = where === 'before_items' || where === 'after_items' ? 'items_table' : where === 'after_totals' ? 'totals' : 'footer';
  const anchor = others.findIndex((s) => s.type === anchorType);
  if (anchor < 0) others.push(promo);
  else others.splice(where === 'before_items' ? anchor : anchor + 1, 0, promo);
  return renumber(others);
}

/** A new custom line as the editor adds it. */
export function newCustomLine(existing: readonly ReceiptCustomLine[]): ReceiptCustomLine {
  return { label: '', content: '', enabled: true, order: existing.length, fontSize: 12, bold: false, align: 'left' };
}

/** The id of a section added in the editor: "sec-<type>-<ms>-<four random base-36 characters>". */
export function newSectionId(type: string, nowMs: number, random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 4; i += 1) suffix += Math.floor(random() * 36).toString(36);
  return `sec-${type}-${nowMs}-${suffix}`;
}
