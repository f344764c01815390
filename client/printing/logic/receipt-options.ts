/**
 * The smaller receipt settings of the Documents tab: the layout switches,
 * the receipt QR code and the e-mail subject, each read from the shop's
 * settings with its default and checked before it is saved.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { DEFAULT_RECEIPT_EMAIL_SUBJECT } from './receipt-from-transaction';

/** An on/off receipt switch, its label and its default. */
export interface ReceiptSwitch {
  key: string;
  label: string;
  defaultOn: boolean;
  hint?: string;
}

/** The layout switches, in the groups the section shows them. */
export const RECEIPT_LAYOUT_SWITCHES: ReadonlyArray<{ group: string; switches: readonly ReceiptSwitch[] }> = [
  {
    group: 'Shop details',
    switches: [
      { key: 'receipt_show_shop_name', label: 'Shop name', defaultOn: true },
      { key: 'receipt_show_shop_address', label: 'Shop address', defaultOn: true },
      { key: 'receipt_show_shop_phone', label: 'Shop phone', defaultOn: true },
      { key: 'receipt_show_shop_email', label: 'Shop email', defaultOn: false },
      { key: 'receipt_show_vat_number', label: 'VAT number', defaultOn: false },
    ],
  },
  {
    group: 'Sale details',
    switches: [
      { key: 'receipt_show_staff_name', label: 'Staff name', defaultOn: true },
      { key: 'receipt_show_payment_method', label: 'Payment method', defaultOn: true },
      { key: 'receipt_show_change_due', label: 'Cash received and change', defaultOn: true },
      { key: 'receipt_date_time_same_line', label: 'Date and time on one line', defaultOn: false },
      { key: 'receipt_show_date_time_labels', label: '"Date:" and "Time:" labels', defaultOn: true },
      { key: 'receipt_show_ticket_label', label: '"Ticket:" before the receipt number', defaultOn: false },
      { key: 'receipt_barcode_image', label: 'Receipt number as a barcode', defaultOn: true, hint: 'Off: the number is printed large in a box instead.' },
    ],
  },
  {
    group: 'Items',
    switches: [
      { key: 'receipt_items_wrap_names', label: 'Wrap long item names', defaultOn: false, hint: 'Thermal receipts always wrap.' },
      { key: 'receipt_show_item_barcode', label: "Each item's barcode under it", defaultOn: false },
    ],
  },
];

export type ReceiptAlignment = 'left' | 'center' | 'right';
export type RepairDisplay = 'grouped_breakdown' | 'grouped_total' | 'itemized';

export const REPAIR_DISPLAY_CHOICES: ReadonlyArray<{ value: RepairDisplay; label: string }> = [
  { value: 'grouped_breakdown', label: 'One repair line, parts listed with their prices' },
  { value: 'grouped_total', label: 'One repair line, parts listed without prices' },
  { value: 'itemized', label: 'Every part as its own line' },
];

/** What the layout options section edits. */
export interface ReceiptLayoutForm {
  switches: Record<string, boolean>;
  headerAlignment: ReceiptAlignment;
  staffNameFormat: 'full' | 'first';
  showCustomHeader: boolean;
  customHeader: string;
  showCustomFooter: boolean;
  customFooter: string;
  repairDisplay: RepairDisplay;
  showLogo: boolean;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A switch as stored: on unless stored false for switches that default on; off unless stored true otherwise. */
function switchValue(settings: ShopSettings, item: ReceiptSwitch): boolean {
  return item.defaultOn ? settings[item.key] !== false : settings[item.key] === true;
}

export function receiptLayoutForm(settings: ShopSettings): ReceiptLayoutForm {
  const switches: Record<string, boolean> = {};
  for (const { switches: items } of RECEIPT_LAYOUT_SWITCHES) for (const item of items) switches[item.key] = switchValue(settings, item);
  const align = settings.receipt_header_alignment;
  const display = settings.receipt_repair_display;
  return {
    switches,
    headerAlignment: align === 'left' || align === 'right' ? align : 'center',
    staffNameFormat: settings.receipt_staff_name_format === 'first' ? 'first' : 'full',
    showCustomHeader: settings.receipt_show_custom_header === true,
    customHeader: str(settings.receipt_custom_header),
    showCustomFooter: settings.receipt_show_custom_footer === true,
    customFooter: str(settings.receipt_custom_footer),
    repairDisplay: display === 'grouped_total' || display === 'itemized' ? display : 'grouped_breakdown',
    showLogo: settings.receipt_show_logo === true,
  };
}

export function receiptLayoutPatch(form: ReceiptLayoutForm): ShopSettings {
  return {
    ...form.switches,
    receipt_header_alignment: form.headerAlignment,
    receipt_staff_name_format: form.staffNameFormat,
    receipt_show_custom_header: form.showCustomHeader,
    receipt_custom_header: form.customHeader,
    receipt_show_custom_footer: form.showCustomFooter,
    receipt_custom_footer: form.customFooter,
    receipt_repair_display: form.repairDisplay,
    receipt_show_logo: form.showLogo,
  };
}

/** The receipt QR code section. */
export interface ReceiptQrForm {
  show: boolean;
  url: string;
  message: string;
}

export function receiptQrForm(settings: ShopSettings): ReceiptQrForm {
  return { show: settings.receipt_show_qr_code === true, url: str(settings.receipt_qr_url), message: str(settings.receipt_qr_message) };
}

/** What stops a QR save, or null: a printed QR needs a web address a phone can open. */
export function receiptQrProblem(form: ReceiptQrForm): string | null {
  const url = form.url.trim();
  if (!url) return form.show ? 'Enter the web address the QR code should open.' : null;
  if (!/^https?:\/\/[^\s/]+\.[^\s]+$/i.test(url) && !/^https?:\/\/localhost(:\d+)?(\/\S*)?$/i.test(url)) {
    return 'The QR code address must be a web address starting with http:// or https://.';
  }
  return null;
}

export function receiptQrPatch(form: ReceiptQrForm): ShopSettings {
  return { receipt_show_qr_code: form.show, receipt_qr_url: form.url.trim(), receipt_qr_message: form.message };
}

/** The e-mail subject as the box shows it: the stored one, else the default. */
export function emailSubjectText(settings: ShopSettings): string {
  const stored = str(settings.receipt_email_subject).trim();
  return stored || DEFAULT_RECEIPT_EMAIL_SUBJECT;
}

/** What stops a subject save, or null: an e-mail subject is one line of sensible length. */
export function emailSubjectProblem(subject: string): string | null {
  if (/[\r\n]/.test(subject)) return 'The subject must be one line.';
  if (subject.trim().length > 200) return 'The subject is too long (200 characters at most).';
  return null;
}

/** The stored subject: empty means the default. */
export function emailSubjectPatch(subject: string): ShopSettings {
  const text = subject.trim();
  return { receipt_email_subject: text === DEFAULT_RECEIPT_EMAIL_SUBJECT ? null : text || null };
}
