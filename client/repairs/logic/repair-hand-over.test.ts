import { expect, test } from 'vitest';
import { readTillHandOver, repairsAddedMessage, withoutHandOver } from './repair-hand-over';

test.each([
  ['repair_ids=a,b&deposit_amount=10.00', { repairIds: ['a', 'b'], tickets: [], mode: { kind: 'deposit', amount: 10 } }],
  ['repair_ticket=TKT-1&repair_payment=balance', { repairIds: [], tickets: ['TKT-1'], mode: { kind: 'balance' } }],
  ['repair_tickets=TKT-1,TKT-2&repair_payment=charge', { repairIds: [], tickets: ['TKT-1', 'TKT-2'], mode: { kind: 'charge' } }],
  ['repair_ids=a&deposit_amount=0', { repairIds: ['a'], tickets: [], mode: { kind: 'panel' } }],
  ['mode=refund', null],
])('%s', (query, handOver) => {
  expect(readTillHandOver(new URLSearchParams(query))).toEqual(handOver);
});

test('the till drops the hand-over from its address and keeps the rest', () => {
  expect(withoutHandOver(new URLSearchParams('repair_ids=a&repair_payment=balance&view=inventory'))).toBe('?view=inventory');
});

test.each([
  [2, 2, 'Added all 2 repairs to basket'],
  [1, 3, 'Added 1 of 3 repairs to basket'],
  [0, 2, 'Could not add repairs to basket — they may already be paid or in the basket.'],
])('%i of %i added', (added, of, message) => {
  expect(repairsAddedMessage(added, of)).toBe(message);
});
