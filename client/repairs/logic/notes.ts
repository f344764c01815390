/**
 * Note logs (the customer's issue and the technician's notes): plain text of
 * stamped entries "[dd/mm/yy HH:MM] (Name) text", appended one per line, and
 * read back tolerantly from older stamps.
 */

const two = (n: number) => String(n).padStart(2, '0');

/** dd/mm/yy HH:MM in local time. */
export function noteStamp(date: Date): string {
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${two(date.getFullYear() % 100)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** The log with a new stamped entry on a line of its own ("Staff" when nobody is named). */
export function appendTimestampedNote(log: string | null | undefined, text: string, staffName: string | null | undefined, now: Date = new Date()): string {
  const entry = `[${noteStamp(now)}] (${staffName?.trim() || 'Staff'}) ${text.trim()}`;
  const current = (log ?? '').replace(/\s+$/, '');
  return current ? `${current}\n${entry}` : entry;
}

export interface NoteEntry {
  /** The time as shown (dd/mm/yy HH:MM where known), or null for an unstamped entry. */
  time: string | null;
  author: string | null;
  text: string;
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const SEC = '(?::\\d{2})?';
/** Date and time forms found at the start of older stamps. */
const TIME_FORMS: Array<{ pattern: RegExp; show: (m: RegExpExecArray) => string; valid?: (m: RegExpExecArray) => boolean }> = [
  { pattern: new RegExp(`^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4}),?\\s+(\\d{1,2}):(\\d{2})${SEC}`), show: (m) => `${two(+m[1]!)}/${two(+m[2]!)}/${m[3]!.slice(-2)} ${two(+m[4]!)}:${m[5]}` },
  { pattern: /^(\d{1,2})\/(\d{1,2})\/(\d{4})/, show: (m) => `${two(+m[1]!)}/${two(+m[2]!)}/${m[3]!.slice(-2)}` },
  {
    pattern: new RegExp(`^(\\d{1,2})\\s+([A-Za-z]{3})[a-z]*\\s+(\\d{4}),?\\s+(\\d{1,2}):(\\d{2})${SEC}`),
    show: (m) => `${two(+m[1]!)}/${two(MONTHS.indexOf(m[2]!.toLowerCase()) + 1)}/${m[3]!.slice(-2)} ${two(+m[4]!)}:${m[5]}`,
    valid: (m) => MONTHS.includes(m[2]!.toLowerCase()),
  },
  { pattern: new RegExp(`^(\\d{1,2}):(\\d{2})${SEC}`), show: (m) => `${two(+m[1]!)}:${m[2]}` },
];

function readTime(text: string): { shown: string; rest: string } | null {
  const trimmed = text.trim();
  for (const form of TIME_FORMS) {
    const m = form.pattern.exec(trimmed);
    if (m && (!form.valid || form.valid(m))) return { shown: form.show(m), rest: trimmed.slice(m[0].length) };
  }
  return null;
}

function readEntry(block: string): NoteEntry {
  const text = block.trim();
  // [time] (author) text
  let m = /^\[([^\]]*)\]\s*(?:\(([^)]*)\))?\s*([\s\S]*)$/.exec(text);
  if (m) {
    const inside = m[1]!.trim();
    // [time — author] text
    const dash = /^(.*?)\s+[—–-]\s+(.+)$/.exec(inside);
    const timeText = dash && readTime(dash[1]!) ? dash[1]! : inside;
    const author = m[2]?.trim() || (dash && readTime(dash[1]!) ? dash[2]!.trim() : null);
    const time = readTime(timeText);
    return { time: time ? time.shown : inside || null, author: author || null, text: m[3]!.trim() };
  }
  const time = readTime(text);
  if (time) {
    let rest = time.rest.replace(/^[\s,—–-]+/, '');
    m = /^\(([^)]*)\)\s*([\s\S]*)$/.exec(rest);
    if (m) return { time: time.shown, author: m[1]!.trim() || null, text: m[2]!.trim() };
    const named = /^([A-Z][\w .'-]{0,40}):\s+([\s\S]*)$/.exec(rest);
    if (named) return { time: time.shown, author: named[1]!.trim(), text: named[2]!.trim() };
    rest = rest.trim();
    return { time: time.shown, author: null, text: rest };
  }
  const named = /^([A-Z][\w .'-]{0,40}):\s+([\s\S]*)$/.exec(text);
  if (named) return { time: null, author: named[1]!.trim(), text: named[2]!.trim() };
  return { time: null, author: null, text };
}

/** The entries of a log: split before every line that starts with "[" and at blank lines. */
export function parseNoteLog(log: string | null | undefined): NoteEntry[] {
  const blocks: string[] = [];
  let current: string[] = [];
  const flush = () => {
    if (current.some((line) => line.trim())) blocks.push(current.join('\n'));
    current = [];
  };
  for (const line of (log ?? '').split(/\r?\n/)) {
    if (!line.trim()) {
      flush();
      continue;
    }
    if (line.trimStart().startsWith('[')) flush();
    current.push(line);
  }
  flush();
  return blocks.map(readEntry);
}

/**
 * A log saved from the form that holds exactly one unstamped entry gets that
 * entry stamped with the saving staff member; any other log is kept as it is.
 */
export function stampSingleEntry(log: string | null | undefined, staffName: string | null | undefined, now: Date = new Date()): string {
  const text = (log ?? '').trim();
  if (!text) return log ?? '';
  const entries = parseNoteLog(text);
  if (entries.length !== 1 || entries[0]!.time !== null) return log ?? '';
  return appendTimestampedNote('', text, staffName, now);
}

export const NOT_IN_POSSESSION_NOTE = 'Device not currently in our possession (awaiting parts).';

/** The issue text as shown and printed: with the not-in-possession line when the shop does not hold the device. */
export function issueAsShown(issue: string | null | undefined, deviceInPossession: boolean | null | undefined): string {
  const text = issue ?? '';
  return deviceInPossession === false ? `${text}\n\n${NOT_IN_POSSESSION_NOTE}` : text;
}
