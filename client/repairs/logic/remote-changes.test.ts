import { expect, test } from 'vitest';
import { acceptsIncomingRepair } from './remote-changes';

const incoming = { updated_at: '2026-12-15T10:00:05.000Z' };

test.each([
  ['a repair this device has not got', undefined, false, true],
  ['a repair deleted on this device', undefined, true, false],
  ['a local change still pending', { _syncStatus: 'pending', updated_at: '2026-12-15T09:00:00.000Z' }, false, false],
  ['a local repair the backend never confirmed', { _syncStatus: 'synced', _localOnly: true, updated_at: '2026-12-15T09:00:00.000Z' }, false, false],
  ['a local copy 2 s newer', { _syncStatus: 'synced', updated_at: '2026-12-15T10:00:07.000Z' }, false, true],
  ['a local copy 2.1 s newer', { _syncStatus: 'synced', updated_at: '2026-12-15T10:00:07.100Z' }, false, false],
  ['a local copy without updated_at is judged by its last local write', { _syncStatus: 'synced', _modifiedAt: '2026-12-15T10:00:09.000Z' }, false, false],
  ['an older local copy', { _syncStatus: 'synced', updated_at: '2026-12-15T09:59:00.000Z' }, false, true],
])('an incoming row for %s is taken: %s', (_why, local, tombstoned, taken) => {
  expect(acceptsIncomingRepair(local, incoming, tombstoned)).toBe(taken);
});
