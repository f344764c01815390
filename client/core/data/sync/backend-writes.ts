/**
 * Writes to the backend that may be sent more than once without harm.
 */
import { isDuplicateKey, isForeignKeyError, RECORD_WRITE_MAX_RETRIES, writeStrippingMissingColumns, type BackendError } from '../../logic/missing-column';
import { eq, type Row, type SyncRemote } from '../sync-remote';

export type InsertResult = { ok: true; row: Row | null } | { ok: false; error: string };

/**
 * Inserts a row so that sending it twice is harmless: a duplicate id turns
 * into an update of that row; for sales a missing referenced repair or staff
 * row is dropped from the sale rather than losing the sale.
 */
export async function insertIdempotent(remote: SyncRemote, table: string, row: Record<string, unknown>, foreignKeyRetry: boolean, returning = true): Promise<InsertResult> {
  const attempt = async (payload: Record<string, unknown>): Promise<{ ok: true; row: Row | null } | { ok: false; error: BackendError }> => {
    const inserted = await writeStrippingMissingColumns(payload, (p) => remote.insert(table, p, { returning }), RECORD_WRITE_MAX_RETRIES);
    if (inserted.ok) return { ok: true, row: inserted.data };
    if (!isDuplicateKey(inserted.error)) return { ok: false, error: inserted.error };
    const remaining = Object.fromEntries(Object.entries(payload).filter(([key]) => !inserted.stripped.includes(key) && key !== 'id'));
    const updated = await writeStrippingMissingColumns(remaining, (p) => remote.update(table, p, [eq('id', payload.id)]));
    if (!updated.ok) return { ok: false, error: updated.error };
    return { ok: true, row: updated.data?.[0] ?? null };
  };
  const first = await attempt(row);
  if (first.ok) return first;
  if (foreignKeyRetry && isForeignKeyError(first.error)) {
    const retried = await attempt({ ...row, repair_id: null, staff_id: row.staff_id ?? null });
    if (retried.ok) return retried;
    return { ok: false, error: retried.error.message };
  }
  return { ok: false, error: first.error.message };
}
