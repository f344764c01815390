/**
 * What a status change writes. Every way of changing a status — the repair
 * view, the quick actions, the edit form, the dashboard, the till — goes
 * through `statusChangeFields`, so a collected repair always carries its
 * collection time and warranty expiry.
 */
import { BALANCE_TOLERANCE } from '../../core/logic/money';
import { appendTimestampedNote } from './notes';
import { numberOf, type Repair } from './repair-record';
import { normaliseStatusKey, repairStatusLabel } from './statuses';

const DAY_MS = 86_400_000;
export const DEFAULT_WARRANTY_DAYS = 90;

type Settings = Record<string, unknown> | null | undefined;

/** The shop's default warranty length: the setting, else 90 days. */
export function defaultWarrantyDays(settings: Settings): number {
  const days = numberOf(settings?.default_repair_warranty_days);
  return days > 0 ? Math.round(days) : DEFAULT_WARRANTY_DAYS;
}

/** The warranty length of a repair: its own, else the shop's default. */
export function warrantyDaysOf(repair: Pick<Repair, 'warranty_period_days'>, settings: Settings): number {
  const own = repair.warranty_period_days;
  return typeof own === 'number' && Number.isFinite(own) && own >= 0 ? own : defaultWarrantyDays(settings);
}

export interface StatusChangeContext {
  staffId: string | null;
  staffName: string | null;
  settings?: Settings;
  /** Whether a "Status changed from … to …" entry goes into the technician notes (the repair view's change does). */
  note?: boolean;
}

/**
 * The fields a change to `newStatus` writes: the status and `updated_at`;
 * to "ready" who made it ready; to "collected" when and by whom, who made it
 * ready when nobody is recorded, and the warranty expiry; to "called" who
 * called. Fields set by earlier changes are never cleared.
 */
export function statusChangeFields(repair: Repair, newStatus: string, context: StatusChangeContext, now: Date = new Date()): Partial<Repair> {
  const status = normaliseStatusKey(newStatus);
  const at = now.toISOString();
  const staffId = context.staffId ?? null;
  const staffName = context.staffName ?? null;
  const fields: Partial<Repair> = { status, updated_at: at };
  if (context.note !== false) {
    const text = `Status changed from ${repairStatusLabel(repair.status, context.settings)} to ${repairStatusLabel(status, context.settings)}`;
    fields.technician_notes = appendTimestampedNote(repair.technician_notes, text, staffName, now);
  }
  if (status === 'ready') {
    fields.ready_by_staff_id = staffId;
    fields.ready_by_staff_name = staffName;
  } else if (status === 'collected') {
    fields.collected_at = at;
    fields.collected_by_staff_id = staffId;
    fields.collected_by_staff_name = staffName;
    if (!repair.ready_by_staff_name?.trim()) {
      fields.ready_by_staff_id = staffId;
      fields.ready_by_staff_name = staffName;
    }
    fields.warranty_expiry = new Date(now.getTime() + warrantyDaysOf(repair, context.settings) * DAY_MS).toISOString();
  } else if (status === 'called') {
    fields.called_by_staff_id = staffId;
    fields.called_by_staff_name = staffName;
  }
  return fields;
}

/** Statuses that ask about money still owed before they are set. */
const SETTLING_STATUSES = new Set(['ready', 'collected', 'unrepairable']);

export type BalanceChoice = 'charge_item' | 'pay' | 'no_charge' | 'leave_due' | 'cancel';

export interface BalancePrompt {
  title: string;
  text: string;
  choices: Array<{ key: BalanceChoice; label: string }>;
}

/** The question asked before a settling status is set while money is still owed; null when none is needed. */
export function balancePrompt(newStatus: string, outstanding: number, ticket: string, formatAmount: (n: number) => string): BalancePrompt | null {
  const status = normaliseStatusKey(newStatus);
  if (!SETTLING_STATUSES.has(status) || outstanding <= BALANCE_TOLERANCE) return null;
  const lead = `Ticket ${ticket} has ${formatAmount(outstanding)} outstanding`;
  if (status === 'unrepairable') {
    return {
      title: 'Unrepairable — any charge?',
      text: `${lead}. Charge an inspection (or other POS item), take payment, or close at £0.`,
      choices: [
        { key: 'charge_item', label: 'Charge item on POS (e.g. Inspection)' },
        { key: 'pay', label: 'Pay quoted balance' },
        { key: 'no_charge', label: 'No charge (£0)' },
        { key: 'cancel', label: 'Cancel' },
      ],
    };
  }
  return {
    title: 'Balance still due',
    text: `${lead}. Take payment now, or leave the balance due.`,
    choices: [
      { key: 'pay', label: 'Pay now' },
      { key: 'leave_due', label: 'Leave balance due' },
      { key: 'cancel', label: 'Cancel' },
    ],
  };
}

/** What closing a balance adds to the status change: no price, and the quote remembered. */
export function closedBalanceFields(repair: Repair, viaTill: boolean): Partial<Repair> {
  return {
    final_price: 0,
    custom_metadata: {
      ...(repair.custom_metadata ?? {}),
      balance_closed: true,
      original_quoted_price: numberOf(repair.quoted_price),
      ...(viaTill ? { charge_via_pos: true } : {}),
    },
  };
}
