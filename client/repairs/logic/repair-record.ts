/**
 * The `repairs` record: one ticket per device booked in, and the one filter
 * that decides which of its fields the backend receives.
 */

/** Checklist result of one intake test. */
export type ChecklistValue = 'UNTESTED' | 'PASS' | 'FAIL' | 'N/A';

/** A part, service or accessory of a repair job. */
export interface RepairItem {
  /** A stock item's id, or "pos:" and a till button's id for a service. */
  inventory_id: string;
  name: string;
  category: string | null;
  qty: number;
  price: number;
  list_price: number | null;
  added_at: string;
  added_by_staff_id: string | null;
  added_by_staff_name: string | null;
  item_kind: 'repair' | 'accessory';
}

/** An extra sold with a job, credited to a staff member. */
export interface RepairExtra {
  value: boolean;
  staff_id: string | null;
  staff_name: string | null;
  added_at: string | null;
}

/** One repair as the device stores it (the backend row plus bookkeeping). */
export interface Repair {
  id: string;
  shop_id: string;
  created_at: string;
  updated_at: string;
  customer_id?: string | null;
  customer_first_name: string;
  customer_last_name: string;
  mobile?: string | null;
  email?: string | null;
  company_name?: string | null;
  device_make: string;
  device_model: string;
  colour?: string | null;
  imei?: string | null;
  serial_number?: string | null;
  status: string;
  staff_member?: string | null;
  staff_id?: string | null;
  quoted_price?: number | null;
  final_price?: number | null;
  warranty_period_days?: number | null;
  warranty_expiry?: string | null;
  collected_at?: string | null;
  collected_by_staff_id?: string | null;
  collected_by_staff_name?: string | null;
  ready_by_staff_id?: string | null;
  ready_by_staff_name?: string | null;
  called_by_staff_id?: string | null;
  called_by_staff_name?: string | null;
  payment_by_staff_id?: string | null;
  payment_by_staff_name?: string | null;
  deposit_amount?: number | null;
  amount_paid?: number | null;
  ticket_number?: string | null;
  intake_batch_id?: string | null;
  intake_batch_index?: number | null;
  ticket_pdf_url?: string | null;
  ticket_email_sent?: boolean | null;
  ticket_email_sent_at?: string | null;
  intake_checklist?: Record<string, ChecklistValue> | null;
  master_untested?: boolean | null;
  custom_metadata?: Record<string, unknown> | null;
  device_in_possession?: boolean | null;
  customer_reported_issue?: string | null;
  technician_notes?: string | null;
  pin?: string | null;
  lock_type?: string | null;
  lock_pattern?: string | null;
  parts_used?: unknown[] | null;
  extras?: Record<string, RepairExtra> | null;
  repair_items?: RepairItem[] | null;
  parent_repair_id?: string | null;
  is_warranty?: boolean | null;
  _syncStatus?: 'synced' | 'pending';
  _localOnly?: boolean;
  _modifiedAt?: string;
}

/** The columns of `repairs` the backend receives; every other key stays on the device. */
export const REPAIR_COLUMNS = [
  'id', 'created_at', 'updated_at', 'shop_id', 'customer_id', 'customer_first_name', 'customer_last_name', 'mobile', 'email',
  'company_name', 'device_make', 'device_model', 'colour', 'imei', 'serial_number', 'status', 'staff_member', 'staff_id',
  'quoted_price', 'final_price', 'warranty_expiry', 'warranty_period_days', 'collected_at', 'collected_by_staff_id',
  'collected_by_staff_name', 'ready_by_staff_id', 'ready_by_staff_name', 'called_by_staff_id', 'called_by_staff_name',
  'payment_by_staff_id', 'payment_by_staff_name', 'deposit_amount', 'amount_paid', 'ticket_number', 'intake_batch_id',
  'intake_batch_index', 'ticket_pdf_url', 'ticket_email_sent', 'ticket_email_sent_at', 'intake_checklist', 'custom_metadata',
  'master_untested', 'device_in_possession', 'customer_reported_issue', 'technician_notes', 'pin', 'lock_type', 'lock_pattern',
  'parts_used', 'extras', 'repair_items', 'parent_repair_id', 'is_warranty',
] as const;

const SENT = new Set<string>(REPAIR_COLUMNS);

/**
 * The repair as the backend takes it: only the known columns (bookkeeping,
 * `balance_due` and the old contact keys are dropped), names never null.
 */
export function toCloudRepairRow(record: Record<string, unknown>): Record<string, unknown> {
  const row: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) if (SENT.has(key) && value !== undefined) row[key] = value;
  if ('customer_first_name' in row && row.customer_first_name == null) row.customer_first_name = '';
  if ('customer_last_name' in row && row.customer_last_name == null) row.customer_last_name = '';
  return row;
}

/** The number value of a money or count field (null, empty and text read as numbers or 0). */
export function numberOf(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : 0;
  return Number.isFinite(n) ? n : 0;
}

/** Plain text of a field (null and undefined are empty). */
export function textOf(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}
