import { describe, expect, test } from 'vitest';
import type { Repair } from './repair-record';
import { balancePrompt, closedBalanceFields, statusChangeFields } from './status-change';

const now = new Date(2026, 11, 15, 10, 30);
const DAY = 86_400_000;
const repair = (fields: Partial<Repair> = {}): Repair =>
  ({ id: 'r1', shop_id: 's', created_at: '', updated_at: '', customer_first_name: 'A', customer_last_name: 'B', device_make: 'Apple', device_model: 'iPhone 13', status: 'in_repair', technician_notes: '', ...fields }) as Repair;
const staff = { staffId: 'st1', staffName: 'Maya Tester' };

describe('a status change', () => {
  test('always writes the status, the time and a stamped entry in the technician notes', () => {
    const fields = statusChangeFields(repair({ technician_notes: 'Earlier note' }), 'diagnosing', staff, now);
    expect(fields).toEqual({ status: 'diagnosing', updated_at: now.toISOString(), technician_notes: 'Earlier note\n[15/12/26 10:30] (Maya Tester) Status changed from In Repair to Diagnosing' });
  });

  test.each([
    ['ready', { ready_by_staff_id: 'st1', ready_by_staff_name: 'Maya Tester' }],
    ['called', { called_by_staff_id: 'st1', called_by_staff_name: 'Maya Tester' }],
  ])('to %s records who did it', (status, expected) => {
    expect(statusChangeFields(repair(), status, staff, now)).toMatchObject(expected);
  });

  test.each([
    ['the repair\'s own warranty', { warranty_period_days: 30 }, null, 30],
    ['the shop setting when the repair has none', { warranty_period_days: null }, { default_repair_warranty_days: 180 }, 180],
    ['90 days when neither is set', { warranty_period_days: null }, null, 90],
    ['no warranty when the repair says 0 days', { warranty_period_days: 0 }, { default_repair_warranty_days: 180 }, 0],
  ])('to collected sets collection, who made it ready and the expiry from %s', (_why, own, settings, days) => {
    const fields = statusChangeFields(repair(own), 'collected', { ...staff, settings }, now);
    expect(fields).toMatchObject({
      collected_at: now.toISOString(),
      collected_by_staff_id: 'st1',
      collected_by_staff_name: 'Maya Tester',
      ready_by_staff_name: 'Maya Tester',
      warranty_expiry: new Date(now.getTime() + days * DAY).toISOString(),
    });
  });

  test('collection keeps the staff member who already made it ready', () => {
    const fields = statusChangeFields(repair({ ready_by_staff_id: 'x', ready_by_staff_name: 'Sam' }), 'collected', staff, now);
    expect(fields.ready_by_staff_name).toBeUndefined();
  });

  test('the edit form and the mark buttons leave out the notes entry but keep every side effect', () => {
    const fields = statusChangeFields(repair(), 'collected', { ...staff, note: false }, now);
    expect(fields.technician_notes).toBeUndefined();
    expect(fields.collected_at).toBe(now.toISOString());
    expect(fields.warranty_expiry).toBeDefined();
  });

  test('the old key is stored as today\'s', () => {
    expect(statusChangeFields(repair(), 'parts_ordered', staff, now).status).toBe('awaiting_parts');
  });
});

describe('the balance prompt', () => {
  const money = (n: number) => `£${n.toFixed(2)}`;

  test.each([
    ['ready', 30, 'Balance still due', 'Ticket TKT-1 has £30.00 outstanding. Take payment now, or leave the balance due.', ['pay', 'leave_due', 'cancel']],
    ['collected', 0.5, 'Balance still due', 'Ticket TKT-1 has £0.50 outstanding. Take payment now, or leave the balance due.', ['pay', 'leave_due', 'cancel']],
    ['unrepairable', 45, 'Unrepairable — any charge?', 'Ticket TKT-1 has £45.00 outstanding. Charge an inspection (or other POS item), take payment, or close at £0.', ['charge_item', 'pay', 'no_charge', 'cancel']],
  ])('to %s with %s due asks first', (status, due, title, text, choices) => {
    const prompt = balancePrompt(status, due, 'TKT-1', money)!;
    expect(prompt.title).toBe(title);
    expect(prompt.text).toBe(text);
    expect(prompt.choices.map((c) => c.key)).toEqual(choices);
  });

  test.each([
    ['ready', 0.009],
    ['in_repair', 30],
  ])('to %s with %s due asks nothing', (status, due) => {
    expect(balancePrompt(status, due, 'TKT-1', money)).toBeNull();
  });

  test('closing at no charge remembers the quote', () => {
    expect(closedBalanceFields(repair({ quoted_price: 80, custom_metadata: { note: 'x' } }), false)).toEqual({ final_price: 0, custom_metadata: { note: 'x', balance_closed: true, original_quoted_price: 80 } });
    expect(closedBalanceFields(repair({ quoted_price: 80 }), true).custom_metadata).toMatchObject({ charge_via_pos: true });
  });
});
