import { describe, expect, test } from 'vitest';
import { assembleRepairFields, changeLogLines, cleanName, emptyIntakeForm, hasDraftContent, MESSAGES, validateIntake, type IntakeFormData } from './intake-form';
import type { Repair } from './repair-record';

const now = new Date(2026, 11, 15, 11, 0);
const form = (fields: Partial<IntakeFormData> = {}): IntakeFormData => ({
  ...emptyIntakeForm(90),
  customer_first_name: 'ada',
  customer_last_name: 'LOVELACE',
  staff_id: 'st1',
  staff_member: 'Maya',
  device_make: 'iphone',
  device_model: '13',
  ...fields,
});
const MAKES = ['Apple', 'Samsung', 'Framework'];
const MODELS = ['iPhone 13', 'iPhone 14'];

describe('saving the intake form', () => {
  test.each([
    ['a mobile without names', { customer_first_name: '', customer_last_name: '', mobile: '07700 900123' }, MESSAGES.name],
    ['no booking staff member', { staff_id: '', staff_member: '' }, MESSAGES.staff],
    ['an empty make', { device_make: '' }, MESSAGES.make],
    ['a make not in the list', { device_make: 'Nokla' }, MESSAGES.make],
    ['an iPhone typed as the make alone is not split here', { device_make: 'iphone 13', device_model: '' }, MESSAGES.make],
    ['a model not in the list', { device_model: '17 Ultra' }, MESSAGES.model],
    ['only a surname, an alias make and a short model', { customer_first_name: '', device_make: 'appl', device_model: '13' }, null],
  ])('%s: %s', (_why, fields, message) => {
    expect(validateIntake(form(fields), MAKES, MODELS)).toBe(message);
  });

  test.each([
    ['ada', 'Ada'],
    ['LOVELACE', 'Lovelace'],
    ['mcDonald', 'McDonald'],
    ["o'NEIL", "O'Neil"],
    ['mary-jane   smith', 'Mary-Jane   Smith'],
    ['Not Given', ''],
  ])('the name %s is stored as %s', (typed, stored) => {
    expect(cleanName(typed)).toBe(stored);
  });

  test('the quote follows the repair-work lines; the passcode never reaches the notes', () => {
    const items = [
      { inventory_id: 'i1', name: 'Screen', category: 'Parts', qty: 1, price: 89.99, list_price: 89.99, added_at: '', added_by_staff_id: null, added_by_staff_name: null, item_kind: 'repair' as const },
      { inventory_id: 'i2', name: 'Case', category: 'Accessories', qty: 2, price: 10, list_price: 10, added_at: '', added_by_staff_id: null, added_by_staff_name: null, item_kind: 'accessory' as const },
    ];
    const existing = { id: 'r', pin: '', lock_type: 'pin', quoted_price: 50, technician_notes: '' } as unknown as Repair;
    const { fields, changeLog } = assembleRepairFields(form({ repair_items: items, quoted_price: '50', lock_type: 'pin', pin: '2468', email: ' Ada@Example.COM ' }), { stampName: 'Maya', defaultWarrantyDays: 90, now, existing });
    expect(fields.quoted_price).toBe(89.99);
    expect(fields.final_price).toBe(89.99);
    expect(fields.email).toBe('ada@example.com');
    expect(fields.device_make).toBe('Apple');
    expect(fields.device_model).toBe('iPhone 13');
    expect(changeLog).toContain('PIN / passcode: — > ••••••');
    expect(fields.technician_notes).toContain('Quoted price: 50 > 89.99');
    expect(fields.technician_notes).not.toContain('2468');
  });

  test.each([
    ['pin', { pin: '1234', lock_pattern: '1-5-9' }, { lock_type: 'pin', pin: '1234', lock_pattern: null }],
    ['pattern', { pin: '1234', lock_pattern: ' 1-5-9 ' }, { lock_type: 'pattern', pin: null, lock_pattern: '1-5-9' }],
    ['none', { pin: '1234', lock_pattern: '1-5-9' }, { lock_type: null, pin: null, lock_pattern: null }],
  ])('a %s lock keeps only its own secret', (type, secrets, stored) => {
    const { fields } = assembleRepairFields(form({ lock_type: type as IntakeFormData['lock_type'], ...secrets }), { stampName: 'Maya', defaultWarrantyDays: 90, now });
    expect({ lock_type: fields.lock_type, pin: fields.pin, lock_pattern: fields.lock_pattern }).toEqual(stored);
  });

  test('pending issue text is added to the log as an entry of the booking staff member', () => {
    const { fields } = assembleRepairFields(form({ customer_reported_issue: '[14/12/26 10:00] (Sam) Cracked', pending_issue: 'Also no sound' }), { stampName: 'Maya', defaultWarrantyDays: 90, now });
    expect(fields.customer_reported_issue).toBe('[14/12/26 10:00] (Sam) Cracked\n[15/12/26 11:00] (Maya) Also no sound');
  });
});

describe('the change log of an edit', () => {
  test('editing only the quote from 50 to 60 writes one line', () => {
    const stored = { quoted_price: 50, final_price: 50, customer_first_name: 'Ada', status: 'intake' } as unknown as Repair;
    expect(changeLogLines(stored, { quoted_price: 60, customer_first_name: 'Ada', status: 'intake' })).toEqual(['Quoted price: 50 > 60']);
  });

  test.each([
    ['an emptied field shows a dash', { mobile: '0770' }, { mobile: '' }, ['Mobile: 0770 > —']],
    ['a pattern is never shown', { lock_pattern: '' }, { lock_pattern: '1-2-3' }, ['Lock pattern: — > ••••••']],
    ['possession reads Yes and No', { device_in_possession: true }, { device_in_possession: false }, ['Device in possession: Yes > No']],
    ['the status shows its key', { status: 'intake' }, { status: 'ready' }, ['Status: intake > ready']],
    ['a field not in the new values is not compared', { imei: '123' }, {}, []],
  ])('%s', (_why, stored, next, lines) => {
    expect(changeLogLines(stored as Partial<Repair>, next as Partial<Repair>)).toEqual(lines);
  });
});

describe('draft content', () => {
  test.each([
    ['an empty form', {}, false],
    ['only a colour', { colour: 'Black' }, true],
    ['a checklist item tested', { intake_checklist: { screen: 'PASS' } }, true],
    ['only untested checklist items', { intake_checklist: { screen: 'UNTESTED' } }, false],
    ['a lock type', { lock_type: 'pattern' }, true],
    ['no lock', { lock_type: 'none' }, false],
    ['a contact value', { repair_contacts: [{ type: 'phone', label: '', value: '0770' }] }, true],
    ['a custom field', { custom_metadata: { Passcode_hint: 'dog' } }, true],
    ['a quote', { quoted_price: '45' }, true],
    ['an extra sold', { extras: { tempered_glass: { value: true } } }, true],
    ['an extra not sold', { extras: { tempered_glass: { value: false } } }, false],
  ])('%s: %s', (_why, data, content) => {
    expect(hasDraftContent(data)).toBe(content);
  });

  test('a fresh form has no content', () => {
    expect(hasDraftContent(emptyIntakeForm(90) as unknown as Record<string, unknown>)).toBe(false);
  });
});
