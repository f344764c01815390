/**
 * Warranty repairs: a new job linked to the original, with the customer,
 * device and lock copied and everything else starting afresh.
 */
import { untestedChecklist } from './intake-checklist';
import type { Repair } from './repair-record';

export const NO_STAFF_FOR_WARRANTY = 'Select a staff member before creating a warranty repair.';

/** The fields of a warranty job for `original`, booked by `staff`. */
export function warrantyRepairFields(original: Repair, staff: { id: string | null; name: string }, defaultWarrantyDays: number): Partial<Repair> {
  const ticket = original.ticket_number || '—';
  return {
    customer_id: original.customer_id ?? null,
    customer_first_name: original.customer_first_name ?? '',
    customer_last_name: original.customer_last_name ?? '',
    mobile: original.mobile ?? null,
    email: original.email ?? null,
    company_name: original.company_name ?? null,
    device_make: original.device_make,
    device_model: original.device_model,
    colour: original.colour ?? null,
    imei: original.imei ?? '',
    serial_number: original.serial_number ?? '',
    lock_type: original.lock_type ?? null,
    pin: original.pin ?? null,
    lock_pattern: original.lock_pattern ?? null,
    status: 'warranty_return',
    staff_member: staff.name,
    staff_id: staff.id,
    quoted_price: 0,
    final_price: 0,
    deposit_amount: 0,
    amount_paid: 0,
    warranty_period_days: original.warranty_period_days ?? defaultWarrantyDays,
    customer_reported_issue: `Warranty claim for ticket ${ticket}. Original issue: ${original.customer_reported_issue?.trim() || '—'}`,
    technician_notes: `Linked warranty repair for ${ticket}`,
    intake_checklist: untestedChecklist(),
    master_untested: true,
    device_in_possession: true,
    custom_metadata: {},
    extras: {},
    parts_used: [],
    repair_items: [],
    parent_repair_id: original.id,
    is_warranty: true,
  };
}
