import { expect, test } from 'vitest';
import { toCloudRepairRow } from './repair-record';

test.each([
  ['bookkeeping and display values stay on the device', { id: 'r1', status: 'intake', _syncStatus: 'pending', _localOnly: true, _modifiedAt: 'x', balance_due: 12 }, { id: 'r1', status: 'intake' }],
  ['old contact keys and unknown keys are dropped', { id: 'r1', repair_contacts: [{ value: '1' }], repair_contact: 'x', shoe_size: 9 }, { id: 'r1' }],
  ['null names are sent as empty text', { id: 'r1', customer_first_name: null, customer_last_name: null }, { id: 'r1', customer_first_name: '', customer_last_name: '' }],
  ['absent names are not invented', { id: 'r1', status: 'ready' }, { id: 'r1', status: 'ready' }],
  ['objects and lists go as they are', { id: 'r1', repair_items: [{ name: 'Screen' }], extras: { a: { value: true } }, lock_pattern: '1-5-9' }, { id: 'r1', repair_items: [{ name: 'Screen' }], extras: { a: { value: true } }, lock_pattern: '1-5-9' }],
])('the backend row: %s', (_why, record, row) => {
  expect(toCloudRepairRow(record)).toEqual(row);
});

