/**
 * The shop's staff as the PIN pad needs them: read from the local store at
 * once, refreshed from the backend in the background, and checked against
 * the backend only when the device has none.
 */
import type { BackendClient } from './backend-client';
import type { Table } from 'dexie';
import { PIN_LOOKUP_TIMEOUT_MS, withNetworkTimeout } from '../logic/network-timeout';
import { verifyStaffPinAgainstList, type StaffPinEntry, type StaffPinResult } from '../logic/staff-pin';

type Row = Record<string, unknown>;

export interface StaffStore {
  staff: Table<Row, string>;
}

/** The background read of the backend's staff gives up after this long. */
export const STAFF_REFRESH_TIMEOUT_MS = 2_000;
// The legacy plain PIN column is never read: the server keeps only hashes.
const STAFF_COLUMNS = 'id, first_name, last_name, role, pin_code_hash, is_active, shop_id';

function asEntry(row: Row): StaffPinEntry {
  return {
    id: String(row.id),
    first_name: typeof row.first_name === 'string' ? row.first_name : String(row.name ?? ''),
    last_name: typeof row.last_name === 'string' ? row.last_name : null,
    role: typeof row.role === 'string' ? row.role : null,
    pin_code_hash: typeof row.pin_code_hash === 'string' ? row.pin_code_hash : null,
    pin_code: row.pin_code === null || row.pin_code === undefined ? null : String(row.pin_code),
    is_active: row.is_active === false ? false : true,
  };
}

/** The shop's active staff (`is_active` not false) in the local store, by name. */
export async function readLocalStaff(db: StaffStore, shopId: string, staffId?: string | null): Promise<StaffPinEntry[]> {
  const rows = await db.staff.where('shop_id').equals(shopId).toArray();
  return rows
    .filter((row) => row.is_active !== false && (!staffId || row.id === staffId))
    .map(asEntry)
    .sort((a, b) => `${a.first_name} ${a.last_name ?? ''}`.localeCompare(`${b.first_name} ${b.last_name ?? ''}`));
}

async function fetchActiveStaff(client: BackendClient, shopId: string, timeoutMs: number, staffId?: string | null): Promise<Row[] | null> {
  // `neq.false` would also drop rows whose flag was never set.
  let query = client.from('staff').select(STAFF_COLUMNS).eq('shop_id', shopId).or('is_active.is.null,is_active.eq.true');
  if (staffId) query = query.eq('id', staffId);
  const result = await withNetworkTimeout(query, timeoutMs);
  if (result.error || !Array.isArray(result.data)) return null;
  return result.data as unknown as Row[];
}

/**
 * Reads the backend's active staff and merges them into the local store. A
 * pending local record stays as it is; a PIN hash the server does not send
 * is kept. Answers how many rows came back, or null when the read failed.
 */
export async function refreshStaffFromServer(db: StaffStore, client: BackendClient, shopId: string): Promise<number | null> {
  const rows = await fetchActiveStaff(client, shopId, STAFF_REFRESH_TIMEOUT_MS);
  if (!rows) return null;
  const now = new Date().toISOString();
  await db.staff.db.transaction('rw', db.staff, async () => {
    for (const row of rows) {
      const id = String(row.id);
      const local = await db.staff.get(id);
      if (local?._syncStatus === 'pending') continue;
      await db.staff.put({
        ...local,
        ...row,
        pin_code_hash: row.pin_code_hash ?? local?.pin_code_hash ?? null,
        pin_code: null,
        _syncStatus: 'synced',
        _localOnly: false,
        _modifiedAt: now,
      });
    }
  });
  return rows.length;
}

/**
 * Checks a PIN against the shop's active staff: the device's copy, or —
 * when the device has none — the backend's, bounded so the till never hangs.
 */
export async function verifyStaffPinNative(
  pin: string,
  shopId: string,
  staffId: string | null | undefined,
  deps: { db: StaffStore; client: BackendClient | null },
): Promise<StaffPinResult> {
  let entries = await readLocalStaff(deps.db, shopId, staffId).catch(() => [] as StaffPinEntry[]);
  let source = 'local';
  if (entries.length === 0 && deps.client) {
    entries = ((await fetchActiveStaff(deps.client, shopId, PIN_LOOKUP_TIMEOUT_MS, staffId)) ?? []).map(asEntry);
    source = 'server';
  }
  if (entries.length === 0) {
    console.warn(`[NativeStaffPin] No staff found (source: ${source})`);
    return { valid: false };
  }
  return verifyStaffPinAgainstList(pin, entries, staffId);
}
