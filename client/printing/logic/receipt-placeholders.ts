/** Custom template lines: the {{placeholders}} a shop may write and what they become. */
import type { RepairReceiptFields } from './receipt-data';
import { twoDecimals } from './text-layout';

/** What placeholders read: the shown texts of a receipt and its repair fields. */
export interface PlaceholderSource extends RepairReceiptFields {
  shopName?: string;
  date?: string;
  staffName?: string;
  ticketNumber?: string;
  paymentMethod?: string;
  footer?: string;
  currencySymbol?: string;
}

/** Placeholders offered by the sales editor. */
export const SALES_PLACEHOLDERS = ['{{shop_name}}', '{{date}}', '{{staff_name}}', '{{ticket_number}}', '{{payment_method}}', '{{footer}}'];
/** Placeholders offered by the repair ticket editor. */
export const REPAIR_PLACEHOLDERS = [
  '{{shop_name}}',
  '{{date}}',
  '{{staff_name}}',
  '{{ticket_number}}',
  '{{customer_name}}',
  '{{device}}',
  '{{status}}',
  '{{quoted_price}}',
  '{{booked_by}}',
  '{{ready_by}}',
  '{{collected_by}}',
];

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function placeholderValues(source: PlaceholderSource): Record<string, string> {
  const symbol = source.currencySymbol || '£';
  return {
    shop_name: source.shopName ?? '',
    date: source.date ?? '',
    staff_name: source.staffName ?? '',
    ticket_number: source.ticketNumber ?? '',
    payment_method: source.paymentMethod ?? '',
    footer: source.footer ?? '',
    customer_name: source.customerName ?? '',
    customer_mobile: source.customerMobile ?? '',
    device: `${source.deviceMake ?? ''} ${source.deviceModel ?? ''}`.trim(),
    status: source.repairStatus ?? '',
    quoted_price: isNumber(source.quotedPrice) ? `${symbol}${twoDecimals(source.quotedPrice)}` : '',
    final_price: isNumber(source.finalPrice) ? `${symbol}${twoDecimals(source.finalPrice)}` : '',
    warranty_days: isNumber(source.warrantyDays) ? String(source.warrantyDays) : '',
    booked_by: source.bookedBy ?? '',
    ready_by: source.readyBy ?? '',
    collected_by: source.collectedBy ?? '',
    payment_by: source.paymentBy ?? '',
  };
}

/** The content with every known placeholder replaced (unknown ones become empty), trimmed. */
export function fillPlaceholders(content: string, source: PlaceholderSource): string {
  const values = placeholderValues(source);
  return content.replace(/\{\{\s*([a-z_]+)\s*\}\}/g, (_match, name: string) => values[name] ?? '').trim();
}
