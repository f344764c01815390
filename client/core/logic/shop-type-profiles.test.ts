import { expect, test } from 'vitest';
import { shopTypeProfile } from './shop-type-profiles';

test.each([
  // type, navLabel, itemType, idFieldLabel, ticketLabel, showRepairsModule, dashboardStatLabel, shopNamePlaceholder
  ['phone_repair', 'Repairs', 'Device', 'IMEI', 'Repair Ticket', true, 'Active Repairs', 'e.g. PhoneFix Pro'],
  ['electronics_repair', 'Repairs', 'Device', 'Serial Number', 'Repair Ticket', true, 'Active Repairs', 'e.g. TechFix Solutions'],
  ['computer_repair', 'Repairs', 'Device', 'Serial Number', 'Repair Ticket', true, 'Active Repairs', 'e.g. PC Rescue Centre'],
  ['retail', 'Jobs', 'Product', 'SKU', 'Work Order', false, 'Active Orders', 'e.g. Tillora Retail'],
  ['general', 'Jobs', 'Item', 'Reference', 'Work Order', true, 'Active Jobs', 'e.g. Tillora Services'],
  ['vehicle_garage', 'Jobs', 'Vehicle', 'Registration', 'Service Ticket', true, 'Active Jobs', 'e.g. Tillora Garage'],
  ['custom', 'Jobs', 'Item', 'Reference', 'Work Order', true, 'Active Jobs', 'e.g. Tillora Business'],
  ['', 'Jobs', 'Item', 'Reference', 'Work Order', true, 'Active Jobs', 'e.g. Tillora Business'],
  ['bakery', 'Jobs', 'Item', 'Reference', 'Work Order', true, 'Active Jobs', 'e.g. Tillora Business'],
  ['constructor', 'Jobs', 'Item', 'Reference', 'Work Order', true, 'Active Jobs', 'e.g. Tillora Business'],
])('%s', (type, navLabel, itemType, idFieldLabel, ticketLabel, showRepairsModule, dashboardStatLabel, shopNamePlaceholder) => {
  expect(shopTypeProfile(type)).toMatchObject({ navLabel, itemType, idFieldLabel, ticketLabel, showRepairsModule, dashboardStatLabel, shopNamePlaceholder });
});

test('retail offers no job form examples; a garage has its own lists', () => {
  const retail = shopTypeProfile('retail');
  expect([retail.exampleMake, retail.exampleModel, retail.exampleColour, retail.exampleIssue, retail.exampleJobItems]).toEqual(['', '', '', '', []]);
  const garage = shopTypeProfile('vehicle_garage');
  expect(garage.defaultCategories).toEqual(['Tyre', 'Brake', 'Oil', 'Filter', 'Battery', 'Other']);
  expect(garage.defaultExtras).toEqual([
    { key: 'valet', label: 'Interior Valet', commissionable: true },
    { key: 'diagnostic', label: 'Full Diagnostic', commissionable: true },
  ]);
  expect(shopTypeProfile('general').inventoryExample).toBe('Service Toolkit');
  expect(shopTypeProfile('general').exampleIssue).toBe('General service and inspection required.');
});
