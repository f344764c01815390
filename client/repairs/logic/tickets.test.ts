import { describe, expect, test } from 'vitest';
import { canonicalTicketNumber, displayTicketNumber, isCanonicalTicket, makeTicketNumber, pickRepairId, repairsMatchingTicket, PREVIOUS_TICKET_KEY } from './tickets';

const march14 = new Date(2025, 2, 14, 15, 30);

describe('ticket numbers', () => {
  test('are the local booking date and the first four hex digits of the id, lower case', () => {
    expect(makeTicketNumber('9F2C41aa-0000-4000-8000-000000000000', march14)).toBe('TKT-250314-9f2c');
    expect(makeTicketNumber('1a-2b3c4d-0000-4000-8000-000000000000', march14)).toBe('TKT-250314-1a2b');
  });

  test.each([
    ['TKT-250314-9f2c', true],
    ['tkt-250314-9F2C', true],
    ['TKT-20250314-ABCD', false],
    ['TKT-250314-9f2', false],
    ['TKT-250314-9g2c', false],
    ['RCP-250314-9f2c', false],
  ])('%s canonical: %s', (ticket, canonical) => {
    expect(isCanonicalTicket(ticket)).toBe(canonical);
  });

  test.each([
    ['a canonical ticket is kept', 'TKT-250314-9f2c', 'ffff0000-0000-4000-8000-000000000000', '2024-01-01T10:00:00Z', 'TKT-250314-9f2c'],
    ['an eight-digit date is shortened and the suffix is the id', 'TKT-20250314-ABCD', '1a2b0000-0000-4000-8000-000000000000', '2024-01-01T10:00:00Z', 'TKT-250314-1a2b'],
    ['anything else takes the local creation date', 'JOB 17', '1a2b0000-0000-4000-8000-000000000000', new Date(2025, 2, 14, 12).toISOString(), 'TKT-250314-1a2b'],
  ])('%s', (_why, old, id, created, expected) => {
    expect(canonicalTicketNumber(old, id, created, march14)).toBe(expected);
  });

  test('without a creation date the rewrite uses today', () => {
    expect(canonicalTicketNumber('old', '1a2b0000-0000-4000-8000-000000000000', null, march14)).toBe('TKT-250314-1a2b');
  });

  test.each([
    ['TKT-250314-9f2c', '250314-9f2c'],
    ['tkt-250314-9f2c', '250314-9f2c'],
    ['', '—'],
    [null, '—'],
  ])('%s is shown as %s', (ticket, shown) => {
    expect(displayTicketNumber(ticket)).toBe(shown);
  });
});

describe('finding repairs by ticket', () => {
  const repairs = [
    { id: 'a', ticket_number: 'TKT-250314-9f2c' },
    { id: 'b', ticket_number: 'TKT-250315-9f2c' },
    { id: 'c', ticket_number: 'TKT-250314-1a2b', custom_metadata: { [PREVIOUS_TICKET_KEY]: 'TKT-20250314-ABCD' } },
  ];

  test.each([
    ['the full number names one repair', 'TKT-250314-9f2c', ['a']],
    ['the number without prefix and hyphens', '2503149f2c', ['a']],
    ['four hex digits shared by two tills name both', '9f2c', ['a', 'b']],
    ['an old number from before the rewrite still finds its repair', 'TKT-20250314-ABCD', ['c']],
    ['a product barcode never matches by its tail', '12345678', []],
  ])('%s', (_why, code, ids) => {
    expect(repairsMatchingTicket(repairs, code).map((r) => r.id)).toEqual(ids);
  });
});

describe('a new repair id', () => {
  test('skips ids whose ticket number another repair on the device already has', () => {
    const ids = ['9f2c0000-0000-4000-8000-000000000001', '9f2c0000-0000-4000-8000-000000000002', '77770000-0000-4000-8000-000000000003'];
    let next = 0;
    const taken = new Set(['TKT-250314-9f2c']);
    expect(pickRepairId(() => ids[next++]!, march14, (t) => taken.has(t))).toBe(ids[2]);
  });

  test('gives up after a bounded number of tries rather than looping', () => {
    let calls = 0;
    pickRepairId(() => (calls++, '9f2c0000-0000-4000-8000-000000000001'), march14, () => true);
    expect(calls).toBe(20);
  });
});
