import bcrypt from 'bcryptjs';
import { beforeAll, expect, test } from 'vitest';
import { hasPin, staffDisplayName, verifyStaffPinAgainstList, type StaffPinEntry } from './staff-pin';

// Cost 4 keeps the fixture quick; the check reads the cost from the hash.
let staff: StaffPinEntry[];
beforeAll(async () => {
  staff = [
    { id: 'amy', first_name: 'Amy', last_name: 'Shaw', role: 'manager', pin_code_hash: await bcrypt.hash('1111', 4) },
    { id: 'ben', first_name: 'Ben', last_name: null, role: null, pin_code: '2222' },
    { id: 'cat', first_name: 'Cat', last_name: 'Ng', role: 'director', pin_code_hash: await bcrypt.hash('3333', 4), pin_code: '9999' },
    { id: 'dan', first_name: 'Dan', role: 'sales' },
  ];
});

test.each([
  ['1111', undefined, 'amy'],
  ['2222', undefined, 'ben'],
  ['3333', undefined, 'cat'],
  ['9999', undefined, null],
  ['0000', undefined, null],
  ['1111', 'amy', 'amy'],
  ['1111', 'ben', null],
  ['1111', 'nobody', null],
  ['', undefined, null],
])('PIN %s for %s → %s', async (pin, staffId, expected) => {
  const result = await verifyStaffPinAgainstList(pin, staff, staffId);
  expect(result.valid ? result.staff.id : null).toBe(expected);
});

test('a legacy row without a role signs in as sales', async () => {
  expect(await verifyStaffPinAgainstList('2222', staff)).toEqual({ valid: true, staff: { id: 'ben', first_name: 'Ben', last_name: '', role: 'sales' } });
});

test('names and PIN flags', () => {
  expect(staff.map(hasPin)).toEqual([true, true, true, false]);
  expect(staff.map(staffDisplayName)).toEqual(['Amy Shaw', 'Ben', 'Cat Ng', 'Dan']);
});
