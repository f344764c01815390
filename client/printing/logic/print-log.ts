/** The print debug log: the last steps of the desktop print path, kept on the device for support. */

export const PRINT_LOG_LIMIT = 40;

export interface PrintLogEntry {
  stage?: string;
  printer?: string;
  kind?: string;
  error?: string;
  detail?: string;
  /** ISO time of writing. */
  at: string;
}

/** The log with `entry` appended (stamped `now`), oldest entries dropped beyond the limit. */
export function appendPrintLog(log: readonly PrintLogEntry[], entry: Omit<PrintLogEntry, 'at'>, now: Date): PrintLogEntry[] {
  return [...log, { ...entry, at: now.toISOString() }].slice(-PRINT_LOG_LIMIT);
}

/** A stored log as read back: anything that is not a list of entries counts as empty. */
export function parsePrintLog(text: string | null): PrintLogEntry[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((e): e is PrintLogEntry => !!e && typeof e === 'object' && typeof (e as PrintLogEntry).at === 'string') : [];
  } catch {
    return [];
  }
}

/** One line of the debug report: "[at] stage printer=… kind=… ERROR=… — detail", each part only when present. */
export function printLogLine(entry: PrintLogEntry): string {
  let line = `[${entry.at}] ${entry.stage ?? ''}`;
  if (entry.printer) line += ` printer=${entry.printer}`;
  if (entry.kind) line += ` kind=${entry.kind}`;
  if (entry.error) line += ` ERROR=${entry.error}`;
  if (entry.detail) line += ` — ${entry.detail}`;
  return line;
}
