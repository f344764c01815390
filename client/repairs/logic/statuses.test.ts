import { describe, expect, test } from 'vitest';
import { getRepairStatuses, makeStatusKey, repairStatusColour, repairStatusLabel } from './statuses';

const keys = (settings: Record<string, unknown> | null) => getRepairStatuses(settings).map((s) => s.key);

describe('the status list', () => {
  test('is the default list without a shop list', () => {
    expect(keys(null)).toEqual(['intake', 'diagnosing', 'parts_to_order', 'awaiting_parts', 'in_repair', 'ready', 'called', 'collected', 'unrepairable', 'warranty_return']);
    expect(keys({ repair_statuses: [] })).toHaveLength(10);
  });

  test.each([
    [
      'unrepairable is offered just before warranty_return',
      [{ key: 'intake', label: 'In', color: 'blue' }, { key: 'warranty_return', label: 'W', color: 'red' }],
      ['intake', 'unrepairable', 'warranty_return'],
    ],
    ['unrepairable goes at the end without warranty_return', [{ key: 'intake', label: 'In', color: 'blue' }], ['intake', 'unrepairable']],
    [
      'parts_ordered becomes awaiting_parts and parts_to_order joins it',
      [{ key: 'intake', label: 'In', color: 'x' }, { key: 'parts_ordered', label: 'Parts Ordered', color: 'x' }],
      ['intake', 'parts_to_order', 'awaiting_parts', 'unrepairable'],
    ],
    [
      'awaiting_parts joins parts_to_order right after it',
      [{ key: 'parts_to_order', label: 'P', color: 'x' }, { key: 'ready', label: 'R', color: 'x' }],
      ['parts_to_order', 'awaiting_parts', 'ready', 'unrepairable'],
    ],
    [
      'a repeated key is kept once',
      [{ key: 'ready', label: 'R', color: 'x' }, { key: 'ready', label: 'Again', color: 'y' }, { key: 'unrepairable', label: 'U', color: 'z' }],
      ['ready', 'unrepairable'],
    ],
  ])('a shop list: %s', (_why, list, expected) => {
    expect(keys({ repair_statuses: list })).toEqual(expected);
  });

  test('the old "Parts Ordered" label reads "Awaiting parts"', () => {
    const settings = { repair_statuses: [{ key: 'parts_ordered', label: 'Parts Ordered', color: '#f59e0b' }] };
    expect(repairStatusLabel('parts_ordered', settings)).toBe('Awaiting parts');
    expect(repairStatusColour('parts_ordered', settings)).toBe('#f59e0b');
  });
});

describe('labels and colours', () => {
  test.each([
    ['ready', 'Ready', 'emerald'],
    ['parts_ordered', 'Awaiting parts', 'amber'],
    ['on_hold_for_customer', 'On Hold For Customer', 'grey'],
    ['', 'Unknown', 'grey'],
    [null, 'Unknown', 'grey'],
  ])('%s reads %s in %s', (key, label, colour) => {
    expect(repairStatusLabel(key)).toBe(label);
    expect(repairStatusColour(key)).toBe(colour);
  });

  test.each([
    ['Waiting on Customer', 'waiting_on_customer'],
    ['  Back-order (supplier) ', 'back_order_supplier'],
    ['£££', 'status_1700000000000'],
  ])('a new status named %s gets the key %s', (label, key) => {
    expect(makeStatusKey(label, 1700000000000)).toBe(key);
  });
});
