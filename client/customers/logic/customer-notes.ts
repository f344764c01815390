/**
 * Customer notes: one text that grows by entries. The customers page writes
 * "[14 Mar 2025, 14:07 — Sam Tester]" with the text on the next line; repair
 * work writes log lines "[14/03/25 14:07] (Sam Tester) text". Both are shown
 * as entries; anything else is shown as it stands.
 */
import { formatDateTime, formatShortDateTime, type DateFormatOptions } from '../../core/logic/format';

/** An entry as the customers page writes it. */
export function customerNoteEntry(text: string, staffName: string | null | undefined, now: Date, options: DateFormatOptions = {}): string {
  const who = staffName?.trim() ? ` — ${staffName.trim()}` : '';
  return `[${formatDateTime(now, options)}${who}]\n${text.trim()}`;
}

/** The notes with a page entry added: after a blank line when there are notes already. */
export function withNoteEntry(notes: string | null | undefined, entry: string): string {
  const current = notes ?? '';
  return current.trim() ? `${current.replace(/\s+$/, '')}\n\n${entry}` : entry;
}

/** A log line as repair work appends it: "[dd/mm/yy HH:MM] (Name) text". */
export function noteLogLine(text: string, staffName: string | null | undefined, now: Date, options: DateFormatOptions = {}): string {
  const who = staffName?.trim() || 'Staff';
  return `[${formatShortDateTime(now, options)}] (${who}) ${text.trim()}`;
}

/** The notes with a log line added on a line of its own. */
export function withLogLine(notes: string | null | undefined, line: string): string {
  const current = (notes ?? '').replace(/\s+$/, '');
  return current ? `${current}\n${line}` : line;
}

export type NoteEntry = { kind: 'entry'; time: string; author: string | null; text: string } | { kind: 'plain'; text: string };

const LOG_LINE = /^\[(\d{2}\/\d{2}\/\d{2} \d{2}:\d{2})\] \(([^)]*)\) ?(.*)$/;
// "[14 Mar 2025, 14:07 — Sam]" as written here, and "[14 Mar 2025, 14:07] — Sam" as older notes have it.
const PAGE_HEADER = /^\[(\d{1,2} [A-Za-z]{3} \d{4},? \d{2}:\d{2})(?: — ([^\]]+))?\](?: — (.+))?$/;

/** The notes as entries, in the order written; text outside an entry is kept line by line. */
export function parseNoteEntries(notes: string | null | undefined): NoteEntry[] {
  const lines = (notes ?? '').replace(/\r\n?/g, '\n').split('\n');
  const entries: NoteEntry[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (!line.trim()) continue;
    const log = LOG_LINE.exec(line);
    if (log) {
      entries.push({ kind: 'entry', time: log[1]!, author: log[2] || null, text: log[3] ?? '' });
      continue;
    }
    const header = PAGE_HEADER.exec(line.trim());
    if (header) {
      // The entry's text runs to the next blank line or the next entry.
      const body: string[] = [];
      while (i + 1 < lines.length && lines[i + 1]!.trim() && !LOG_LINE.test(lines[i + 1]!) && !PAGE_HEADER.test(lines[i + 1]!.trim())) body.push(lines[++i]!);
      entries.push({ kind: 'entry', time: header[1]!, author: header[2] ?? header[3] ?? null, text: body.join('\n') });
      continue;
    }
    entries.push({ kind: 'plain', text: line });
  }
  return entries;
}
