/**
 * Money and dates in British English form, as every page and document shows
 * them. Month names come from a fixed list: some runtimes' locale data write
 * September as "Sept", which would make receipts differ between devices.
 */

const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const NO_DATE = '—';

/** Options for tests and for callers that must show another zone than the device's. */
export interface DateFormatOptions {
  timeZone?: string;
}

export type DateInput = string | number | Date | null | undefined;

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

interface DateParts {
  day: string;
  month: number;
  year: string;
  shortYear: string;
  hour: string;
  minute: string;
  weekday: string;
  second: string;
}

function partsOf(date: Date, options: DateFormatOptions): DateParts {
  const parts = new Intl.DateTimeFormat('en-GB', {
    timeZone: options.timeZone,
    year: 'numeric',
    month: 'numeric',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    weekday: 'short',
    hourCycle: 'h23',
  }).formatToParts(date);
  const get = (type: Intl.DateTimeFormatPartTypes) => parts.find((part) => part.type === type)?.value ?? '';
  const year = get('year');
  return {
    day: get('day').padStart(2, '0'),
    month: Number(get('month')),
    year,
    shortYear: year.slice(-2),
    hour: get('hour').padStart(2, '0'),
    minute: get('minute').padStart(2, '0'),
    second: get('second').padStart(2, '0'),
    weekday: get('weekday').slice(0, 3),
  };
}

/** "05 Sep 2026"; "—" without a valid time. */
export function formatDate(value: DateInput, options: DateFormatOptions = {}): string {
  const date = toDate(value);
  if (!date) return NO_DATE;
  const p = partsOf(date, options);
  return `${p.day} ${SHORT_MONTHS[p.month - 1]} ${p.year}`;
}

/** "05 Sep 2026, 14:07"; "—" without a valid time. */
export function formatDateTime(value: DateInput, options: DateFormatOptions = {}): string {
  const date = toDate(value);
  if (!date) return NO_DATE;
  const p = partsOf(date, options);
  return `${p.day} ${SHORT_MONTHS[p.month - 1]} ${p.year}, ${p.hour}:${p.minute}`;
}

/** "05/09/26 14:07"; "—" without a valid time. */
export function formatShortDateTime(value: DateInput, options: DateFormatOptions = {}): string {
  const date = toDate(value);
  if (!date) return NO_DATE;
  const p = partsOf(date, options);
  return `${p.day}/${String(p.month).padStart(2, '0')}/${p.shortYear} ${p.hour}:${p.minute}`;
}

/** The header clock: "Tue 15 Dec 2026" and "14:07:09". */
export function formatClock(value: Date, options: DateFormatOptions = {}): { date: string; time: string } {
  const p = partsOf(value, options);
  return { date: `${p.weekday} ${p.day} ${SHORT_MONTHS[p.month - 1]} ${p.year}`, time: `${p.hour}:${p.minute}:${p.second}` };
}

export const DEFAULT_CURRENCY = 'GBP';

// Making a number format is far slower than using one, and a till screen shows hundreds of
// amounts: one format per currency code (null for a code the platform does not know).
const moneyFormats = new Map<string, Intl.NumberFormat | null>();

function moneyFormat(code: string): Intl.NumberFormat | null {
  let format = moneyFormats.get(code);
  if (format === undefined) {
    try {
      format = new Intl.NumberFormat('en-GB', { style: 'currency', currency: code });
    } catch {
      format = null;
    }
    moneyFormats.set(code, format);
  }
  return format;
}

/** An amount in major units as currency text: 1234.5 in GBP → "£1,234.50". An unknown code counts as GBP. */
export function formatMoneyIn(amount: number, currency: string | null | undefined): string {
  const format = (currency && moneyFormat(currency)) || moneyFormat(DEFAULT_CURRENCY)!;
  return format.format(Number.isFinite(amount) ? amount : 0);
}

const FALLBACK_SYMBOLS: Readonly<Record<string, string>> = { GBP: '£', USD: '$', EUR: '€' };

/** The narrow symbol of a currency in British English; "£" when it cannot be determined. */
export function currencySymbol(currency: string | null | undefined): string {
  const code = currency || DEFAULT_CURRENCY;
  try {
    const part = new Intl.NumberFormat('en-GB', { style: 'currency', currency: code, currencyDisplay: 'narrowSymbol' })
      .formatToParts(0)
      .find((p) => p.type === 'currency');
    if (part?.value) return part.value;
  } catch {
    // an unknown code or a platform without currency data
  }
  return FALLBACK_SYMBOLS[code] ?? '£';
}
