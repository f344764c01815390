/**
 * What a scanned or typed code is, and whether it names a stored repair
 * ticket ("TKT-…") or sale receipt ("RCP-…"). Shared by the till, the repairs
 * page, the sales records and the frame's scan routing.
 */

/** Trim, drop leading "#", remove white space and "-", upper-case. */
export function normaliseCode(code: string | null | undefined): string {
  return (code ?? '').trim().replace(/^#+/, '').replace(/[\s-]+/g, '').toUpperCase();
}

const PRODUCT_BARCODE = /^(?:\d{8}|\d{12,14})$/;

/** An EAN-8, UPC-A, EAN-13 or GTIN-14 number: a stock item's barcode, never a ticket or receipt. */
export function isProductBarcode(code: string | null | undefined): boolean {
  return PRODUCT_BARCODE.test((code ?? '').trim().replace(/^#+/, '').replace(/[\s-]+/g, ''));
}

/** Web addresses, contact links and long or spaced texts: what a QR code may carry but never a code of ours. */
export function isNonCodeText(code: string | null | undefined): boolean {
  const text = (code ?? '').trim();
  if (!text) return false;
  return (
    /^https?:\/\//i.test(text) ||
    /^www\./i.test(text) ||
    text.includes('://') ||
    /^(?:mailto|tel|sms|geo|upi):/i.test(text) ||
    (text.includes('/') && text.length > 12) ||
    text.length > 32 ||
    (/\s/.test(text) && text.length > 16)
  );
}

export type ScanKind = 'receipt' | 'ticket' | 'unknown';

const DATE_AND_SUFFIX = /^\d{6}[A-Z0-9]{4,}$/;
const DATE_AND_FOUR = /^\d{6}[A-Z0-9]{4}$/;

export function classifyScan(code: string | null | undefined): ScanKind {
  const n = normaliseCode(code);
  if (!n) return 'unknown';
  if (n.startsWith('RCP')) return 'receipt';
  if (n.startsWith('TKT')) return 'ticket';
  if (PRODUCT_BARCODE.test(n)) return 'unknown';
  return DATE_AND_SUFFIX.test(n) ? 'ticket' : 'unknown';
}

export function normaliseTicket(code: string | null | undefined): string {
  return normaliseCode(code).replace(/^TKT/, '');
}

export function looksLikeTicket(code: string | null | undefined): boolean {
  const t = normaliseTicket(code);
  return DATE_AND_FOUR.test(t) || t.length >= 10;
}

/** Whether a typed ticket number names a stored one: equal, or a long enough tail of either. */
export function ticketMatches(stored: string | null | undefined, typed: string | null | undefined): boolean {
  return ticketMatcher(normaliseTicket(typed))(normaliseTicket(stored));
}

/**
 * `ticketMatches` for one typed number, over stored numbers already put
 * through `normaliseTicket`: a list searched on every key works out the typed
 * number once and normalises each stored one once, not per key.
 */
export function ticketMatcher(typed: string): (stored: string) => boolean {
  const t = typed;
  if (!t) return () => false;
  const tails = !PRODUCT_BARCODE.test(t);
  return (s) => Boolean(s) && (s === t || (tails && ((t.length >= 4 && s.endsWith(t)) || (s.length >= 8 && t.endsWith(s)))));
}

/** Where a rewritten repair keeps the number it was booked under, so a paper ticket still finds it. */
export const PREVIOUS_TICKET_KEY = 'previous_ticket_number';

interface Ticketed {
  ticket_number?: string | null;
  custom_metadata?: Record<string, unknown> | null;
}

/** Every number a repair answers to: its ticket and the one it had before a rewrite. */
export function ticketNumbersOf(repair: Ticketed): string[] {
  const numbers: string[] = [];
  if (repair.ticket_number) numbers.push(String(repair.ticket_number));
  const previous = repair.custom_metadata?.[PREVIOUS_TICKET_KEY];
  if (typeof previous === 'string' && previous.trim()) numbers.push(previous);
  return numbers;
}

/** Whether a typed or scanned code names this repair. */
export function repairAnswersTo(repair: Ticketed, code: string): boolean {
  return ticketNumbersOf(repair).some((number) => ticketMatches(number, code));
}

/** All repairs a code names: "9f2c" may name several, "TKT-250314-9f2c" only those with that number. */
export function repairsMatchingTicket<T extends Ticketed>(repairs: readonly T[], code: string): T[] {
  return repairs.filter((repair) => repairAnswersTo(repair, code));
}

export function normaliseReceipt(code: string | null | undefined): string {
  return normaliseCode(code);
}

function receiptCore(normalised: string): string {
  return normalised.replace(/^RCP/, '');
}

export function looksLikeReceipt(code: string | null | undefined): boolean {
  const n = normaliseReceipt(code);
  return (n.startsWith('RCP') && n.length >= 11) || DATE_AND_FOUR.test(n) || n.length >= 10;
}

/**
 * Whether a typed receipt number names a stored one. Besides equality it
 * forgives a missing prefix, a long enough fragment, and one or two misread
 * characters at the end of a long number — but never for a product barcode.
 */
export function receiptMatches(stored: string | null | undefined, typed: string | null | undefined): boolean {
  const s = normaliseReceipt(stored);
  const t = normaliseReceipt(typed);
  if (!s || !t) return false;
  if (s === t) return true;
  const cs = receiptCore(s);
  const ct = receiptCore(t);
  if (cs && ct && cs === ct) return true;
  if (PRODUCT_BARCODE.test(ct) || PRODUCT_BARCODE.test(t)) return false;
  const [shorter, longer] = s.length <= t.length ? [s, t] : [t, s];
  if (shorter.length >= 8 && longer.includes(shorter)) return true;
  if (cs.length >= 10 && ct.length >= 10 && cs.length === ct.length) {
    if (cs.slice(0, -1) === ct.slice(0, -1) || cs.slice(0, -2) === ct.slice(0, -2)) return true;
  }
  return false;
}

/** Fast keys are under this gap: a scanner types far quicker than a person. */
export const SCAN_KEY_GAP_MS = 50;
/** Share of fast gaps that makes a burst a scan. */
export const SCAN_FAST_SHARE = 0.6;

/**
 * Whether a burst of keys was a scanner: long enough, with at least one
 * measured gap and most gaps fast; or a text the page always accepts.
 */
export function countsAsScan(text: string, gaps: readonly number[], minLength: number, alwaysAccept?: RegExp): boolean {
  if (alwaysAccept && (alwaysAccept.test(text) || alwaysAccept.test(text.replace(/^#+/, '')))) return true;
  if (text.length < minLength || gaps.length === 0) return false;
  const fast = gaps.filter((gap) => gap < SCAN_KEY_GAP_MS).length;
  return fast >= Math.floor(gaps.length * SCAN_FAST_SHARE);
}

/** What the frame accepts as a code whatever the timing: an optional TKT or RCP and four or more letters, digits or hyphens. */
export const GLOBAL_SCAN_PATTERN = /^(?:TKT|RCP)?[A-Z0-9-]{4,}$/i;

export type ScanRoute = { kind: 'ticket' | 'receipt'; code: string };

/** Which look-ups a scan on a framed page tries, in order. */
export function scanLookups(raw: string): ScanRoute[] {
  const code = raw.trim();
  if (!code || isNonCodeText(code)) return [];
  const kind = classifyScan(code);
  const routes: ScanRoute[] = [];
  if (kind === 'ticket' || (kind === 'unknown' && looksLikeTicket(code))) routes.push({ kind: 'ticket', code });
  if (kind === 'receipt' || (kind === 'unknown' && looksLikeReceipt(code))) routes.push({ kind: 'receipt', code });
  return routes;
}
