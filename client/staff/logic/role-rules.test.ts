import { describe, expect, test } from 'vitest';
import {
  assignableRoles,
  canAssignRole,
  canDeleteRepairWithoutPin,
  canDeleteSale,
  canEditStock,
  canExportCustomers,
  canManageDiary,
  canManageStaffMember,
  canPrintSalesList,
  canReassignSale,
  saleStaffReassignRoles,
} from './role-rules';

describe('nobody gives a role above their own', () => {
  test.each([
    ['sales', ['sales']],
    ['technician', ['sales', 'technician']],
    ['manager', ['sales', 'technician', 'manager']],
    ['admin', ['sales', 'technician', 'manager', 'admin']],
    ['director', ['sales', 'technician', 'manager', 'admin', 'director']],
    [null, []],
    ['owner', []],
  ])('%s may give %j', (actor, roles) => {
    expect(assignableRoles(actor)).toEqual(roles);
  });

  test.each([
    ['manager', 'admin', false],
    ['manager', 'manager', true],
    ['admin', 'director', false],
    ['director', 'director', true],
    ['director', 'owner', false],
  ])('%s giving %s: %s', (actor, role, allowed) => {
    expect(canAssignRole(actor, role)).toBe(allowed);
  });

  test.each([
    ['manager', 'director', false],
    ['manager', 'manager', true],
    ['manager', 'sales', true],
    ['manager', null, true],
    ['sales', 'technician', false],
    [null, 'sales', false],
  ])('%s changing the record of a %s: %s', (actor, member, allowed) => {
    expect(canManageStaffMember(actor, member)).toBe(allowed);
  });
});

test.each([
  [['owner'], ['director']],
  [[], ['director']],
  [null, ['director']],
  [['manager', 'sales', 'admin', 'manager'], ['manager', 'admin']],
  ['director', ['director']],
])('sale re-assignment roles %j count as %j', (value, roles) => {
  expect(saleStaffReassignRoles({ sale_staff_reassign_roles: value })).toEqual(roles);
});

test('re-assigning a sale: the listed roles, and the platform’s own people', () => {
  const settings = { sale_staff_reassign_roles: ['manager'] };
  expect(canReassignSale('manager', settings)).toBe(true);
  expect(canReassignSale('director', settings)).toBe(false);
  expect(canReassignSale(null, settings, { isAdmin: true })).toBe(true);
});

test('the diary: director always, then the setting, else admin', () => {
  expect(canManageDiary('director', { diary_manager_roles: [] })).toBe(true);
  expect(canManageDiary('admin', {})).toBe(true);
  expect(canManageDiary('admin', { diary_manager_roles: ['manager'] })).toBe(false);
  expect(canManageDiary('manager', { diary_manager_roles: ['manager'] })).toBe(true);
  expect(canManageDiary('sales', null)).toBe(false);
});

test.each([
  ['sales', false, false, false, false],
  ['technician', false, false, false, false],
  ['manager', true, false, true, true],
  ['admin', true, true, true, false],
  ['director', true, true, true, true],
])('%s: edit stock %s, export customers %s, delete a sale %s, print the sales list %s', (role, stock, customers, deleteSale, print) => {
  expect(canEditStock(role)).toBe(stock);
  expect(canExportCustomers(role)).toBe(customers);
  expect(canDeleteSale(role, 'sale')).toBe(deleteSale);
  expect(canPrintSalesList(role)).toBe(print);
});

test('a repair payment is deleted only by the platform owner; repairs without the PIN by the listed roles', () => {
  expect(canDeleteSale('director', 'repair_payment')).toBe(false);
  expect(canDeleteSale(null, 'repair_payment', { isAdmin: true })).toBe(false);
  expect(canDeleteSale(null, 'repair_payment', { isOwner: true })).toBe(true);
  expect(canDeleteRepairWithoutPin('admin', {})).toBe(true);
  expect(canDeleteRepairWithoutPin('admin', { repair_delete_roles: ['director'] })).toBe(false);
  expect(canDeleteRepairWithoutPin(null, {}, { isAdmin: true })).toBe(true);
});
