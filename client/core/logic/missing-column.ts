/**
 * Surviving a database older than the client: a write that fails because the
 * backend does not know a column is retried without it, so everything else
 * still saves.
 */

/** A backend error as the client sees it. */
export interface BackendError {
  message: string;
  code?: string;
  details?: string | null;
  hint?: string | null;
}

const SCHEMA_CACHE_MESSAGE = /could not find the '([^']+)' column of '[^']*' in the schema cache/i;

/** The column named by a "Could not find the '<column>' column of '<table>' in the schema cache" message. */
export function findMissingColumn(message: string | null | undefined): string | null {
  const match = SCHEMA_CACHE_MESSAGE.exec(message ?? '');
  return match?.[1] ?? null;
}

/** Whether a message reports an unknown column (that column, when one is given). */
export function isMissingColumnError(message: string | null | undefined, column?: string): boolean {
  const found = findMissingColumn(message);
  if (found) return column === undefined || found === column;
  const lower = (message ?? '').toLowerCase();
  if (!lower.includes('does not exist') && !lower.includes('42703')) return false;
  return column === undefined || lower.includes(column.toLowerCase());
}

/** The payload column to strip for this error, or null when the error is not about one of them. */
export function columnToStrip(error: BackendError, payload: Record<string, unknown>): string | null {
  if (error.code === '23505') return null;
  const text = [error.message, error.details ?? ''].join(' ');
  let column = findMissingColumn(text);
  if (!column && (isMissingColumnError(text) || error.code === '42703')) {
    // The database names the column in quotes; a bare substring search alone
    // would pick a short key such as "id" that happens to occur in the text.
    column = /column "([^"]+)"/i.exec(text)?.[1] ?? null;
    if (!column || !(column in payload)) {
      const lower = text.toLowerCase();
      column = Object.keys(payload).find((key) => lower.includes(key.toLowerCase())) ?? null;
    }
  }
  return column && Object.prototype.hasOwnProperty.call(payload, column) ? column : null;
}

/** Retries allowed for a record write, and for the shop settings upsert. */
export const RECORD_WRITE_MAX_RETRIES = 6;
export const SETTINGS_WRITE_MAX_RETRIES = 8;

export type StrippedWrite<T> =
  | { ok: true; data: T | null; stripped: string[]; emptied: boolean }
  | { ok: false; error: BackendError; stripped: string[] };

/**
 * Sends a write, stripping one unknown column per failure and retrying. A
 * payload stripped to nothing counts as done (`emptied`). Any other error, or
 * more than `maxRetries` strips, is returned as the failure.
 */
export async function writeStrippingMissingColumns<T>(
  payload: Record<string, unknown>,
  send: (payload: Record<string, unknown>) => PromiseLike<{ data: T | null; error: BackendError | null }>,
  maxRetries = RECORD_WRITE_MAX_RETRIES,
): Promise<StrippedWrite<T>> {
  let current = { ...payload };
  const stripped: string[] = [];
  for (;;) {
    const { data, error } = await send(current);
    if (!error) return { ok: true, data, stripped, emptied: false };
    const column = columnToStrip(error, current);
    if (!column || stripped.length >= maxRetries) return { ok: false, error, stripped };
    const { [column]: _dropped, ...rest } = current;
    current = rest;
    stripped.push(column);
    if (Object.keys(current).length === 0) return { ok: true, data: null, stripped, emptied: true };
  }
}

/** A unique-key violation: the row with that id already exists. */
export function isDuplicateKey(error: BackendError | null | undefined): boolean {
  return error?.code === '23505';
}

/** A missing referenced row. */
export function isForeignKeyError(error: BackendError | null | undefined): boolean {
  if (!error) return false;
  const text = `${error.code ?? ''} ${error.message ?? ''} ${error.details ?? ''}`.toLowerCase();
  return text.includes('23503') || text.includes('foreign key');
}

/** "No row" of a single-row read. */
export function isNoRow(error: BackendError | null | undefined): boolean {
  return error?.code === 'PGRST116';
}
