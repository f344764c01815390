import { expect, test } from 'vitest';
import { repairDeleteAccess } from './delete-rules';

test.each([
  ['a shop administrator', true, 'sales', {}, 'allowed'],
  ['a director by default', false, 'director', {}, 'allowed'],
  ['a manager with the return PIN set', false, 'manager', { refund_require_auth_pin: true, refund_auth_pin: '$2a$10$hash' }, 'manager-pin'],
  ['a manager when the PIN is required but empty', false, 'manager', { refund_require_auth_pin: true, refund_auth_pin: '' }, 'refused'],
  ['a technician whose role the shop allows', false, 'technician', { repair_delete_roles: ['technician'] }, 'allowed'],
  ['a director the shop no longer allows', false, 'director', { repair_delete_roles: ['admin'] }, 'refused'],
  ['nobody at the till', false, null, {}, 'refused'],
])('%s: %s', (_why, admin, role, settings, access) => {
  expect(repairDeleteAccess(admin, role, settings)).toBe(access);
});
