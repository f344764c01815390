/**
 * Fixed-width layout of receipt text (32 columns on 58 mm paper, 48 on
 * 80 mm), shared by the text form of a receipt and the ESC/POS bytes, and the
 * small texts every receipt form derives the same way (dates, titles, money).
 */
import { fromPennies, toPennies } from '../../core/logic/money';
import type { ReceiptConfig } from './receipt-data';

const spaces = (n: number): string => ' '.repeat(Math.max(0, n));

/** The text cut to c columns, padded on the left to sit in the middle (no padding on the right). */
export function centre(text: string, c: number): string {
  const cut = text.slice(0, c);
  return spaces(Math.floor((c - cut.length) / 2)) + cut;
}

/**
 * Greedy word wrap of the trimmed text; [""] for an empty text. A word longer
 * than the width is cut into pieces of the width.
 */
export function wrap(text: string, width: number): string[] {
  const trimmed = text.trim();
  if (!trimmed) return [''];
  const w = Math.max(1, width);
  const lines: string[] = [];
  let current = '';
  for (const word of trimmed.split(/\s+/)) {
    let rest = word;
    while (rest.length > w) {
      if (current) {
        lines.push(current);
        current = '';
      }
      lines.push(rest.slice(0, w));
      rest = rest.slice(w);
    }
    if (!rest) continue;
    if (!current) current = rest;
    else if (current.length + 1 + rest.length <= w) current += ` ${rest}`;
    else {
      lines.push(current);
      current = rest;
    }
  }
  if (current) lines.push(current);
  return lines.length ? lines : [''];
}

/** Every wrapped line of the text, centred or cut to c. */
export function para(text: string, c: number, centred: boolean): string[] {
  return wrap(text, c).map((line) => (centred ? centre(line, c) : line.slice(0, c)));
}

/** Left text padded with spaces so that the right text ends at column c; nothing is cut. */
export function pair(left: string, right: string, c: number): string {
  return left.padEnd(c - right.length, ' ') + right;
}

/**
 * An item row: quantity right-aligned in 4 columns, the name wrapped to the
 * columns that remain, the amount right-aligned in at least 8 columns on the
 * first line.
 */
export function row(qty: string, name: string, amount: string, c: number): string[] {
  const a = Math.max(amount.length, 8);
  const n = Math.max(6, c - 4 - a - 2);
  const nameLines = wrap(name, n);
  const first = qty.slice(0, 4).padStart(4, ' ') + ' ' + (nameLines[0] ?? '').slice(0, n).padEnd(n, ' ') + amount.padStart(a, ' ');
  return [first, ...nameLines.slice(1).map((line) => spaces(5) + line.slice(0, n).padEnd(n, ' ') + spaces(a))];
}

/** c hyphens. */
export const rule = (c: number): string => '-'.repeat(c);

/** Each word with its first letter upper-cased and the rest lower-cased. */
export function titleCase(text: string): string {
  return text
    .split(' ')
    .map((word) => (word ? word.charAt(0).toUpperCase() + word.slice(1).toLowerCase() : word))
    .join(' ');
}

/** An amount with two decimals, rounded half away from zero ("12.5" → "12.50"). */
export function twoDecimals(amount: number | string | null | undefined): string {
  return fromPennies(toPennies(amount)).toFixed(2);
}

/** Money on a receipt: symbol and two decimals, "-" before the symbol for negatives ("-£5.00"). */
export function receiptMoney(amount: number | string | null | undefined, symbol: string): string {
  const pennies = toPennies(amount);
  return pennies < 0 ? `-${symbol}${fromPennies(-pennies).toFixed(2)}` : `${symbol}${fromPennies(pennies).toFixed(2)}`;
}

/** A number from a number or numeric text; null for anything else. */
export function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/**
 * The date lines of a receipt. A comma separates the date from the time:
 * "22 May 2026, 14:30" gives "Date: 22 May 2026" and "Time: 14:30" by
 * default, one line with `receiptDateTimeSameLine`, no labels with
 * `receiptShowDateTimeLabels` false.
 */
export function dateLines(date: string | null | undefined, config: ReceiptConfig): string[] {
  if (!date) return [];
  const labels = config.receiptShowDateTimeLabels !== false;
  const parts = date.split(',');
  if (parts.length < 2) return [(labels ? 'Date: ' : '') + date];
  const d = (parts[0] ?? '').trim();
  const t = (parts[1] ?? '').trim();
  if (config.receiptDateTimeSameLine) return [(labels ? 'Date: ' : '') + d + ' ' + t];
  if (labels) return [`Date: ${d}`, `Time: ${t}`];
  return [d, t];
}

/** "Ticket: " when the shop wants the label before receipt numbers, else nothing. */
export function ticketLabel(config: ReceiptConfig): string {
  return config.receiptShowTicketLabel === true ? 'Ticket: ' : '';
}

/** A staff name as the receipt shows it: the first word only for the "first" format. */
export function staffNameAs(name: string, format: string | null | undefined): string {
  return format === 'first' ? (name.trim().split(/\s+/)[0] ?? '') : name;
}

/** An address without "http://" or "https://" and without trailing "/". */
export function displayBrandingUrl(url: string | null | undefined): string {
  return (url ?? '').trim().replace(/^https?:\/\//i, '').replace(/\/+$/, '');
}
