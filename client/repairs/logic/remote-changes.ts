/**
 * Whether a repair row that arrives from another device (change feed, or a
 * refresh of one repair) may replace the copy on this device.
 */
import { textOf } from './repair-record';

/** A local copy more than this much newer than the incoming row is kept. */
export const LOCAL_NEWER_MARGIN_MS = 2000;

interface LocalCopy {
  updated_at?: unknown;
  _modifiedAt?: unknown;
  _syncStatus?: unknown;
  _localOnly?: unknown;
}

/**
 * A pending or never-confirmed local change always wins; otherwise the
 * incoming row wins unless the local copy is more than 2 s newer. A repair
 * deleted on this device never comes back.
 */
export function acceptsIncomingRepair(local: LocalCopy | undefined | null, incoming: { updated_at?: unknown }, tombstoned: boolean): boolean {
  if (tombstoned) return false;
  if (!local) return true;
  if (local._syncStatus === 'pending' || local._localOnly === true) return false;
  const localTime = Date.parse(textOf(local.updated_at) || textOf(local._modifiedAt));
  const incomingTime = Date.parse(textOf(incoming.updated_at));
  if (Number.isNaN(localTime) || Number.isNaN(incomingTime)) return true;
  return localTime - incomingTime <= LOCAL_NEWER_MARGIN_MS;
}
