import { describe, expect, test } from 'vitest';
import {
  addTombstone,
  backendTableOf,
  coalescePayload,
  isFullSeedDue,
  isRecoveryDue,
  isServerNewer,
  mergeDecision,
  prunableIds,
  pullDecision,
  recentSalesRange,
  recoveryDecision,
  repairServerCopyWins,
  type LocalRecord,
} from './sync-rules';

const T0 = '2026-12-15T10:00:00.000Z';
const at = (ms: number) => new Date(Date.parse(T0) + ms).toISOString();

describe('store names', () => {
  test.each([
    ['posServices', 'pos_services'],
    ['inventoryPosServices', 'inventory_pos_services'],
    ['stockAuditLog', 'stock_audit_log'],
    ['transactions', 'transactions'],
  ])('%s → %s', (store, table) => expect(backendTableOf(store)).toBe(table));
});

describe('coalescing queued changes', () => {
  test.each([
    ['updates overlay', 'update', { a: 1, b: 1 }, { b: 2 }, { a: 1, b: 2 }],
    ['stock deltas add', 'update', { stock_delta: -1, note: 'x' }, { stock_delta: -2 }, { stock_delta: -3, note: 'x' }],
    ['batch deltas add', 'update', { qty_delta: 5 }, { qty_delta: -2 }, { qty_delta: 3 }],
    ['a delta replaced by a non-number is kept as sent', 'update', { stock_delta: -1 }, { stock_delta: null }, { stock_delta: null }],
    ['inserts replace', 'insert', { a: 1, b: 1 }, { b: 2 }, { b: 2 }],
    ['deletes replace', 'delete', { a: 1 }, {}, {}],
  ] as const)('%s', (_case, operation, previous, next, expected) => {
    expect(coalescePayload(operation, previous, next)).toEqual(expected);
  });
});

const pending = (fields: Partial<LocalRecord>): LocalRecord => ({ id: 'r1', _syncStatus: 'pending', _modifiedAt: T0, ...fields });
const synced = (fields: Partial<LocalRecord>): LocalRecord => ({ id: 'r1', _syncStatus: 'synced', _localOnly: false, ...fields });

describe('pull: pending wins unless the server is more than 5 s newer', () => {
  test.each([
    ['no local copy', undefined, { updated_at: T0 }, 'store-synced'],
    ['synced local copy', synced({ updated_at: at(60_000) }), { updated_at: T0 }, 'store-synced'],
    ['pending, server 4 s newer', pending({}), { updated_at: at(4000) }, 'skip'],
    ['pending, server 6 s newer', pending({}), { updated_at: at(6000) }, 'store-pending'],
    ['pending, server older', pending({}), { updated_at: at(-60_000) }, 'skip'],
    ['pending without _modifiedAt uses updated_at', pending({ _modifiedAt: undefined, updated_at: T0 }), { updated_at: at(5001) }, 'store-pending'],
  ] as const)('%s', (_case, local, server, expected) => {
    expect(pullDecision(local, server)).toBe(expected);
  });
});

describe('merge of seeded rows', () => {
  test.each([
    ['no local copy', undefined, { id: 'r1', updated_at: T0 }, 'take'],
    [
      'pending local-only, the server holds it as here (in its own forms)',
      pending({ _localOnly: true, updated_at: at(1000), paid: 40, created_at: T0, extras: { b: 1, a: [2] }, note: null, local_only_field: 'x' }),
      { id: 'r1', updated_at: at(-60_000), paid: '40.00', created_at: '2026-12-15 10:00:00+00', extras: { a: [2], b: 1 }, note: null },
      'take',
    ],
    ['pending local-only, changed here after it was sent', pending({ _localOnly: true, updated_at: at(1000), paid: 40 }), { id: 'r1', updated_at: at(1500), paid: 0 }, 'keep'],
    ['pending local-only, a text changed here', pending({ _localOnly: true, note: 'Screen cracked' }), { id: 'r1', note: 'Screen' }, 'keep'],
    ['pending edit of a known record', pending({ _localOnly: false, updated_at: T0 }), { id: 'r1', updated_at: at(60_000) }, 'keep'],
    ['synced local newer by 2 s', synced({ updated_at: at(2000) }), { id: 'r1', updated_at: T0 }, 'keep'],
    ['identical', synced({ updated_at: T0, items: [{ a: 1 }] }), { id: 'r1', updated_at: T0, items: [{ a: 1 }] }, 'unchanged'],
    ['a field changed', synced({ updated_at: T0, name: 'a' }), { id: 'r1', updated_at: T0, name: 'b' }, 'take'],
  ] as const)('%s', (_case, local, server, expected) => {
    expect(mergeDecision(local, server)).toBe(expected);
  });
});

describe('stale queued updates', () => {
  test.each([
    ['server 5 s after the payload', at(5000), { updated_at: T0 }, false, true],
    ['server 2 s after the payload', at(2000), { updated_at: T0 }, false, false],
    ['no payload time: the queue time counts', at(5000), {}, false, true],
    ['server time unknown', null, { updated_at: T0 }, false, false],
  ] as const)('%s', (_case, serverTime, payload, _unused, expected) => {
    expect(isServerNewer(serverTime, payload, T0)).toBe(expected);
  });

  test.each([
    ['booked here, the server holds it as sent', true, at(60_000), T0, 40, true],
    ['booked here, paid after the booking went', true, at(100), T0, 0, false],
    ['known repair, server 1 s older and holding the change', false, at(1000), T0, 40, true],
    ['known repair, server 1 s older and lacking the change', false, at(1000), T0, 0, false],
    ['known repair, server 3 s older', false, at(3000), T0, 0, false],
    ['known repair, changed on the server 3 s later', false, T0, at(3000), 80, true],
  ] as const)('repair reconciliation: %s', (_case, localOnly, localUpdatedAt, serverUpdatedAt, serverPaid, expected) => {
    const local = pending({ _localOnly: localOnly, updated_at: localUpdatedAt, amount_paid: 40 });
    const sent = { id: 'r1', updated_at: localUpdatedAt, amount_paid: 40 };
    expect(repairServerCopyWins(local, { id: 'r1', updated_at: serverUpdatedAt, amount_paid: String(serverPaid) }, sent)).toBe(expected);
  });
});

test('prune keeps pending and local-only records and everything the server returned', () => {
  const local: LocalRecord[] = [
    { id: 'kept-on-server', _syncStatus: 'synced' },
    { id: 'deleted-elsewhere', _syncStatus: 'synced' },
    { id: 'pending-edit', _syncStatus: 'pending' },
    { id: 'new-here', _syncStatus: 'synced', _localOnly: true },
  ];
  expect(prunableIds(local, new Set(['kept-on-server']))).toEqual(['deleted-elsewhere']);
});

describe('recovery of sales missing on the server', () => {
  const serverIds = new Set(['s1']);
  const receipts = new Map([['RCP-261215-aaaa', [{ time: Date.parse(T0), total: 12.5 }]]]);
  test.each([
    ['on the server', { id: 's1', receipt_number: 'RCP-261215-bbbb' }, 'on-server'],
    ['same receipt, time and total under another id', { id: 's2', receipt_number: 'RCP-261215-aaaa', created_at: '2026-12-15T10:00:00+00:00', total_amount: 12.5 }, 'same-receipt'],
    ['same receipt number, another sale of the day', { id: 's5', receipt_number: 'RCP-261215-aaaa', created_at: at(60_000), total_amount: 12.5 }, 'requeue'],
    ['same receipt number and time, another total', { id: 's6', receipt_number: 'RCP-261215-aaaa', created_at: T0, total_amount: 3 }, 'requeue'],
    ['missing', { id: 's3', receipt_number: 'RCP-261215-cccc' }, 'requeue'],
    ['missing, no receipt number', { id: 's4' }, 'requeue'],
  ] as const)('%s', (_case, sale, expected) => {
    expect(recoveryDecision(sale, serverIds, receipts)).toBe(expected);
  });
});

describe('intervals', () => {
  const now = Date.parse(T0);
  test.each([
    [false, null, true],
    [true, null, false],
    [false, now - 23 * 3600_000, false],
    [false, now - 25 * 3600_000, true],
  ])('full seed: session %s, last %s → %s', (session, last, expected) => {
    expect(isFullSeedDue(session, last, now)).toBe(expected);
  });
  test.each([
    [null, true],
    [now - 5 * 3600_000, false],
    [now - 6 * 3600_000, true],
  ])('recovery: last %s → %s', (last, expected) => expect(isRecoveryDue(last, now)).toBe(expected));
});

test.each([
  [0, 1],
  [1, 1],
  [14, 14],
  [500, 90],
])('recent sales window of %i days covers %i local day(s)', (days, covered) => {
  const now = new Date(2026, 11, 15, 14, 30);
  const range = recentSalesRange(days, now);
  expect(range.days).toBe(covered);
  expect(new Date(range.from)).toEqual(new Date(2026, 11, 15 - (covered - 1)));
  expect(new Date(range.to)).toEqual(new Date(2026, 11, 15, 23, 59, 59, 999));
});

test('tombstones keep the newest 500 ids, each once', () => {
  let list: string[] = [];
  for (let i = 0; i < 510; i++) list = addTombstone(list, `r${i}`);
  list = addTombstone(list, 'r505');
  expect(list).toHaveLength(500);
  expect(list[0]).toBe('r10');
  expect(list.at(-1)).toBe('r505');
  expect(list.filter((id) => id === 'r505')).toHaveLength(1);
});
