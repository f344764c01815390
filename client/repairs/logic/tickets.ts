/**
 * Ticket numbers: "TKT-", the local booking date as YYMMDD, "-", and the
 * first four hex digits of the repair's id. No counter: two tills offline
 * can make the same number, so a new number is checked against the store,
 * and every look-up that finds more than one repair lets staff choose.
 */
import { localRecordNumber } from '../../core/logic/ids';
// The matching itself lives in core: the frame's scan routing and the till use it too.
export { PREVIOUS_TICKET_KEY, repairAnswersTo, repairsMatchingTicket, ticketNumbersOf } from '../../core/logic/scan-classify';

const CANONICAL = /^TKT-\d{6}-[0-9a-f]{4}$/i;
const OLD_LONG_DATE = /^TKT-(\d{8})-/i;

function idSuffix(id: string): string {
  return id.replace(/-/g, '').slice(0, 4).toLowerCase();
}

/** The ticket number of a repair made on `date` (local day) with this id. */
export function makeTicketNumber(id: string, date: Date = new Date()): string {
  return localRecordNumber('TKT', date, id);
}

export function isCanonicalTicket(ticket: string | null | undefined): boolean {
  return CANONICAL.test((ticket ?? '').trim());
}

/**
 * The canonical form of a stored ticket: a canonical one is kept; an old
 * "TKT-YYYYMMDD-…" keeps its date as YYMMDD; anything else takes the date of
 * `created_at` (else today). The suffix is always the id's.
 */
export function canonicalTicketNumber(ticket: string | null | undefined, id: string, createdAt: string | null | undefined, now: Date = new Date()): string {
  const text = (ticket ?? '').trim();
  if (isCanonicalTicket(text)) return text;
  const long = OLD_LONG_DATE.exec(text);
  if (long) return `TKT-${long[1]!.slice(2)}-${idSuffix(id)}`;
  const created = createdAt ? new Date(createdAt) : null;
  return makeTicketNumber(id, created && !Number.isNaN(created.getTime()) ? created : now);
}

/** The ticket as shown: without its leading "TKT-"; "—" when there is none. */
export function displayTicketNumber(ticket: string | null | undefined): string {
  const text = (ticket ?? '').trim();
  return text ? text.replace(/^TKT-/i, '') : '—';
}

/** Tries of a fresh id before a new repair keeps a number another repair has (the look-ups then offer both). */
export const FREE_TICKET_TRIES = 20;

/**
 * An id whose ticket number for `date` is not yet taken on this device; after
 * `FREE_TICKET_TRIES` taken numbers the last id is used anyway.
 */
export function pickRepairId(makeId: () => string, date: Date, isTaken: (ticket: string) => boolean): string {
  let id = makeId();
  for (let i = 1; i < FREE_TICKET_TRIES && isTaken(makeTicketNumber(id, date)); i++) id = makeId();
  return id;
}
