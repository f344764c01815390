/**
 * Intake drafts: who a draft belongs to, and when a draft has become stale
 * because the repair it was for has been saved.
 */
import { hasDraftContent } from './intake-form';
import { normaliseName } from './device-names';
import { textOf } from './repair-record';

/** A `repair_drafts` record as the device keeps it. */
export interface RepairDraft {
  id: string;
  shop_id: string;
  user_id: string | null;
  user_name: string | null;
  staff_id: string | null;
  staff_name: string | null;
  draft_data: Record<string, unknown>;
  created_at: string;
  updated_at: string;
  _syncStatus?: 'synced' | 'pending';
  _localOnly?: boolean;
  _modifiedAt?: string;
}

/** The name a draft is shown under: the staff member, else the user's full name, else e-mail, else "Unknown". */
export function draftUserName(staffName: string | null | undefined, fullName: string | null | undefined, email: string | null | undefined): string {
  return staffName?.trim() || fullName?.trim() || email?.trim() || 'Unknown';
}

/** A saved repair is taken as the draft's outcome when it was created within this long of the draft's last save. */
export const DRAFT_MATCH_WINDOW_MS = 6 * 60 * 60 * 1000;

interface SavedRepair {
  id: string;
  ticket_number?: string | null;
  customer_first_name?: string | null;
  customer_last_name?: string | null;
  mobile?: string | null;
  device_make?: string | null;
  device_model?: string | null;
  created_at?: string | null;
}

const lowTrim = (v: unknown) => textOf(v).trim().toLowerCase();
const phone = (v: unknown) => textOf(v).replace(/\s+/g, '');

function compatible(a: unknown, b: unknown): boolean {
  const x = normaliseName(textOf(a));
  const y = normaliseName(textOf(b));
  return !x || !y || x === y || x.startsWith(y) || y.startsWith(x) || x.includes(y) || y.includes(x);
}

function sameJob(draft: RepairDraft, repair: SavedRepair): boolean {
  const data = draft.draft_data;
  const first = lowTrim(data.customer_first_name);
  const last = lowTrim(data.customer_last_name);
  if (!first && !last) return false;
  if (first !== lowTrim(repair.customer_first_name) || last !== lowTrim(repair.customer_last_name)) return false;
  const draftTime = Date.parse(draft.updated_at || draft.created_at);
  const repairTime = Date.parse(textOf(repair.created_at));
  if (Number.isNaN(draftTime) || Number.isNaN(repairTime) || Math.abs(repairTime - draftTime) > DRAFT_MATCH_WINDOW_MS) return false;
  const draftMobile = phone(data.mobile);
  const repairMobile = phone(repair.mobile);
  if (draftMobile && repairMobile && draftMobile !== repairMobile) return false;
  return compatible(data.device_make, repair.device_make) && compatible(data.device_model, repair.device_model);
}

/**
 * Whether a draft is stale: a repair has its id or its ticket number, it has
 * no content, or a repair of the same customer and a compatible device was
 * saved within six hours of it.
 */
export function isDraftStale(draft: RepairDraft, repairs: readonly SavedRepair[]): boolean {
  if (!hasDraftContent(draft.draft_data)) return true;
  const ticket = textOf(draft.draft_data.ticket_number).trim();
  return repairs.some((repair) => repair.id === draft.id || (ticket !== '' && repair.ticket_number === ticket) || sameJob(draft, repair));
}
