/**
 * Handing repairs from the repairs page to the till: the address that carries
 * them, what the till reads back from it, and the messages of each outcome.
 */
import { formatMoneyIn } from '../../core/logic/format';
import { roundMoney } from '../../core/logic/money';

/** Session key: the repair records handed over (read once and removed by the till). */
export const PENDING_REPAIRS_KEY = 'tillora-pos-pending-repairs';
/** Session key: `{repairId, ticketNumber, intent, paymentDone}` of the first repair while the till takes its payment. */
export const INTAKE_AFTER_PAYMENT_KEY = 'tillora-repair-intake-after-payment';

/** Why the repairs went to the till: a payment during booking-in, or from a repair's view. */
export type HandOverIntent = 'intake' | 'view_payment';

export interface IntakeAfterPayment {
  repairId: string;
  ticketNumber: string;
  intent: HandOverIntent;
  paymentDone?: boolean;
}

/** What the till should do with the repairs it was handed. */
export type TillRepairMode = { kind: 'deposit'; amount: number } | { kind: 'balance' } | { kind: 'charge' } | { kind: 'panel' };

export interface TillHandOver {
  repairIds: string[];
  tickets: string[];
  mode: TillRepairMode;
}

interface HandedRepair {
  id: string;
  ticket_number?: string | null;
}

/** The till's address for these repairs: their ids, their tickets and either the deposit or "balance". */
export function tillAddress(repairs: readonly HandedRepair[], deposit: number | null): string {
  const params = new URLSearchParams();
  params.set('repair_ids', repairs.map((r) => r.id).join(','));
  const tickets = repairs.map((r) => r.ticket_number ?? '').filter(Boolean);
  if (tickets.length === 1) params.set('repair_ticket', tickets[0]!);
  else if (tickets.length > 1) params.set('repair_tickets', tickets.join(','));
  if (deposit !== null && deposit > 0) params.set('deposit_amount', roundMoney(deposit).toFixed(2));
  else params.set('repair_payment', 'balance');
  return `/pos?${params.toString()}`;
}

const list = (value: string | null) =>
  (value ?? '')
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);

/** The repairs an address hands to the till, or null when it carries none. */
export function readTillHandOver(search: URLSearchParams): TillHandOver | null {
  const repairIds = list(search.get('repair_ids'));
  const tickets = [...list(search.get('repair_ticket')), ...list(search.get('repair_tickets'))];
  if (!repairIds.length && !tickets.length) return null;
  const deposit = Number(search.get('deposit_amount'));
  const payment = search.get('repair_payment');
  const mode: TillRepairMode =
    Number.isFinite(deposit) && deposit > 0
      ? { kind: 'deposit', amount: roundMoney(deposit) }
      : payment === 'balance'
        ? { kind: 'balance' }
        : payment === 'charge'
          ? { kind: 'charge' }
          : { kind: 'panel' };
  return { repairIds, tickets, mode };
}

/** The address without the hand-over's parameters, once the till has read them. */
export function withoutHandOver(search: URLSearchParams): string {
  const rest = new URLSearchParams(search);
  for (const key of ['repair_ids', 'repair_ticket', 'repair_tickets', 'deposit_amount', 'repair_payment']) rest.delete(key);
  const text = rest.toString();
  return text ? `?${text}` : '';
}

export function notLoadedMessage(tickets: readonly string[]): string {
  return `Could not load repair ${tickets.length > 1 ? 'tickets' : 'ticket'} ${tickets.join(', ')} into the basket.`;
}

export function depositAddedMessage(tickets: readonly string[], total: number, devices: number, currency?: string | null): string {
  if (devices > 1) return `Added ${formatMoneyIn(total, currency)} deposit split across ${devices} devices`;
  return `Added deposit for ${tickets[0] ?? ''} to basket`;
}

export function repairsAddedMessage(added: number, of: number): string {
  if (added === 0) return 'Could not add repairs to basket — they may already be paid or in the basket.';
  return added === of ? `Added all ${of} repairs to basket` : `Added ${added} of ${of} repairs to basket`;
}

export type BalanceOutcome = 'added' | 'zero balance' | 'already in basket';

export function balanceAddedMessage(outcome: BalanceOutcome, ticket: string): string {
  if (outcome === 'added') return `Added remaining balance for ${ticket} to basket`;
  if (outcome === 'zero balance') return `Repair ${ticket} is already fully paid`;
  return 'Could not add repair balance — it may already be in the basket.';
}

export function chargeLinkedMessage(ticket: string): string {
  return `Repair ${ticket} linked — pick an item (e.g. Inspection) from the folders.`;
}

/** What the repairs page says when it comes back from the till after a payment. */
export function paymentRecordedMessage(entry: Pick<IntakeAfterPayment, 'ticketNumber' | 'intent'>): string {
  return entry.intent === 'intake' ? `Payment recorded for ${entry.ticketNumber} — print label if needed.` : `Payment recorded for ${entry.ticketNumber}.`;
}
