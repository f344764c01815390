/**
 * The shop's staff records: the list (the device's copy at once, then the
 * backend's), and adding, editing, setting a PIN and deactivating — each on
 * the backend first, then mirrored on the device. The legacy plain PIN column
 * is never read.
 */
import type { BackendClient } from '../../core/data/backend-client';
import type { LocalDb } from '../../core/data/local-db';
import { hashStaffPin } from '../../core/logic/staff-pin';
import { sortStaff, STAFF_LIST_COLUMNS, staffPayload, type StaffForm, type StaffMember } from '../logic/staff-record';

export interface StaffAccess {
  db: Pick<LocalDb, 'staff' | 'shopSettings'>;
  client: () => BackendClient;
  now: () => Date;
}

export type StaffResult = { success: true; member: StaffMember } | { success: false; error: string };

type Row = Record<string, unknown>;

function asMember(row: Row): StaffMember {
  const { pin_code: _legacy, _syncStatus: _s, _localOnly: _l, _modifiedAt: _m, ...rest } = row;
  return rest as unknown as StaffMember;
}

/** The shop's staff on this device, active and inactive. */
export async function readLocalStaffMembers(shopId: string, access: Pick<StaffAccess, 'db'>): Promise<StaffMember[]> {
  return sortStaff((await access.db.staff.where('shop_id').equals(shopId).toArray()).map(asMember));
}

/** Writes backend rows into the device's copy as synced, keeping a PIN hash the row does not carry. */
async function storeSynced(rows: readonly Row[], access: StaffAccess): Promise<void> {
  const now = access.now().toISOString();
  await access.db.staff.db.transaction('rw', access.db.staff, async () => {
    for (const row of rows) {
      const id = String(row.id);
      const local = await access.db.staff.get(id);
      const { pin_code: _legacy, ...clean } = row;
      await access.db.staff.put({ ...(local ?? {}), ...clean, id, pin_code_hash: clean.pin_code_hash ?? local?.pin_code_hash ?? null, pin_code: null, _syncStatus: 'synced', _localOnly: false, _modifiedAt: now });
    }
  });
}

/** The backend's staff of the shop (active and inactive) by name, stored on the device; null when it cannot be read. */
export async function fetchStaffMembers(shopId: string, access: StaffAccess): Promise<StaffMember[] | null> {
  try {
    const { data, error } = await access.client().from('staff').select(STAFF_LIST_COLUMNS).eq('shop_id', shopId).order('name', { ascending: true });
    if (error || !data) return null;
    const rows = data as unknown as Row[];
    await storeSynced(rows, access);
    return sortStaff(rows.map(asMember));
  } catch {
    return null;
  }
}

function failure(error: unknown, fallback: string): { success: false; error: string } {
  const message = error && typeof error === 'object' && 'message' in error ? String((error as { message: unknown }).message) : '';
  return { success: false, error: message || fallback };
}

async function written(data: unknown, access: StaffAccess, fallback: string): Promise<StaffResult> {
  const row = (Array.isArray(data) ? data[0] : data) as Row | undefined;
  if (!row) return { success: false, error: fallback };
  await storeSynced([row], access);
  return { success: true, member: asMember(row) };
}

/** Adds a staff member (active; the PIN stored only as its hash) and reads the row back. */
export async function addStaffMember(shopId: string, form: StaffForm, access: StaffAccess): Promise<StaffResult> {
  const fallback = 'Failed to add staff member.';
  try {
    const pinHash = form.pin.trim() ? await hashStaffPin(form.pin.trim()) : null;
    const row = { ...staffPayload(form, pinHash), shop_id: shopId, is_active: true };
    const { data, error } = await access.client().from('staff').insert(row).select(STAFF_LIST_COLUMNS).single();
    if (error) return failure(error, fallback);
    return written(data, access, fallback);
  } catch (error) {
    return failure(error, fallback);
  }
}

async function update(member: StaffMember, patch: Row, access: StaffAccess, fallback: string): Promise<StaffResult> {
  try {
    const { data, error } = await access.client().from('staff').update(patch).eq('id', member.id).eq('shop_id', member.shop_id).select(STAFF_LIST_COLUMNS);
    if (error) return failure(error, fallback);
    return written(data, access, fallback);
  } catch (error) {
    return failure(error, fallback);
  }
}

/** Saves an edit; the PIN hash changes only when a new PIN was typed. */
export async function updateStaffMember(member: StaffMember, form: StaffForm, access: StaffAccess): Promise<StaffResult> {
  const pinHash = form.pin.trim() ? await hashStaffPin(form.pin.trim()) : null;
  return update(member, staffPayload(form, pinHash), access, 'Failed to update staff member.');
}

export async function setStaffPin(member: StaffMember, pin: string, access: StaffAccess): Promise<StaffResult> {
  return update(member, { pin_code_hash: await hashStaffPin(pin) }, access, 'Failed to set PIN.');
}

export async function deactivateStaffMember(member: StaffMember, access: StaffAccess): Promise<StaffResult> {
  return update(member, { is_active: false }, access, 'Failed to deactivate staff member.');
}

/** Saves the access rules: only `role_access_config` and the time, on the backend; then on the device. */
export async function saveRoleAccessConfig(
  shopId: string,
  config: Record<string, unknown>,
  access: { db: Pick<LocalDb, 'shopSettings'>; client: () => BackendClient; now: () => Date },
): Promise<{ success: true } | { success: false; error: string }> {
  const updatedAt = access.now().toISOString();
  try {
    const { data, error } = await access.client().from('shop_settings').update({ role_access_config: config, updated_at: updatedAt }).eq('shop_id', shopId).select('shop_id');
    if (error) return { success: false, error: error.message };
    if (!data || !data.length) {
      // A shop whose settings row was never made: make it with these rules only.
      const inserted = await access.client().from('shop_settings').insert({ shop_id: shopId, role_access_config: config, updated_at: updatedAt });
      if (inserted.error) return { success: false, error: inserted.error.message };
    }
  } catch (error) {
    return failure(error, 'Failed to save');
  }
  const local = await access.db.shopSettings.where('shop_id').equals(shopId).first();
  if (local) await access.db.shopSettings.put({ ...local, role_access_config: config, updated_at: updatedAt });
  return { success: true };
}
