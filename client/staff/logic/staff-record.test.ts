import { expect, test } from 'vitest';
import { emptyStaffForm, pinDigits, sortStaff, staffFormError, staffPayload, type StaffForm } from './staff-record';

test.each([
  ['12a34', '1234'],
  ['1234', '1234'],
  ['123456', '1234'],
  [' 9 8 7 ', '987'],
  ['abcd', ''],
])('a PIN box given %j keeps %j', (typed, kept) => {
  expect(pinDigits(typed)).toBe(kept);
});

const form = (fields: Partial<StaffForm>): StaffForm => ({ ...emptyStaffForm(), first_name: 'Sam', ...fields });

test.each<[Partial<StaffForm>, string | null, string | null]>([
  [{}, 'sales', null],
  [{ first_name: '   ' }, 'director', 'First name is required.'],
  [{ pin: '123' }, 'director', 'PIN must be exactly 4 digits.'],
  [{ pin: '12345' }, 'director', 'PIN must be exactly 4 digits.'],
  [{ pin: '1234' }, 'director', null],
  [{ email: 'sam@' }, 'director', 'Enter a valid email address.'],
  [{ role: 'admin' }, 'manager', 'You cannot give a role above your own.'],
  [{ role: 'manager' }, 'manager', null],
  [{ role: 'sales' }, null, 'You cannot give a role above your own.'],
])('form %j by a %s → %j', (fields, actor, error) => {
  expect(staffFormError(form(fields), actor)).toBe(error);
});

test('a save sends the hash only for a new PIN, and never a plain PIN', () => {
  expect(staffPayload(form({ last_name: ' Lee ', email: '' , pin: '1234' }), null)).toEqual({ first_name: 'Sam', last_name: 'Lee', email: null, role: 'sales' });
  expect(staffPayload(form({ pin: '1234' }), '$2a$10$hash')).toMatchObject({ pin_code_hash: '$2a$10$hash' });
  expect(staffPayload(form({ pin: '1234' }), '$2a$10$hash')).not.toHaveProperty('pin_code');
});

test('active staff first, then by name', () => {
  const members = [
    { id: '1', shop_id: 's', first_name: 'Zoe', is_active: true },
    { id: '2', shop_id: 's', first_name: 'Amy', is_active: false },
    { id: '3', shop_id: 's', first_name: 'Bob', is_active: null },
  ];
  expect(sortStaff(members).map((m) => m.first_name)).toEqual(['Bob', 'Zoe', 'Amy']);
});
