/**
 * The intake form as plain data: what counts as content worth a draft, the
 * checks a save must pass, how typed names are cleaned, the change log of an
 * edit, and the repair record the form makes.
 */
import { appendTimestampedNote, stampSingleEntry } from './notes';
import { canonicalColour, canonicalMake, canonicalModel, normaliseName } from './device-names';
import { lockFields, untestedChecklist, type LockType } from './intake-checklist';
import { jobQuote } from './repair-items';
import { numberOf, textOf, type ChecklistValue, type Repair, type RepairExtra, type RepairItem } from './repair-record';

/** An extra contact row of the form (never stored on the repair). */
export interface ContactRow {
  type: 'phone' | 'email';
  label: string;
  value: string;
}

/** A custom field row of the form. */
export interface CustomFieldRow {
  key: string;
  value: string;
}

/** Everything the intake form holds. */
export interface IntakeFormData {
  customer_id: string | null;
  customer_first_name: string;
  customer_last_name: string;
  mobile: string;
  email: string;
  company_name: string;
  device_make: string;
  device_model: string;
  colour: string;
  imei: string;
  serial_number: string;
  status: string;
  staff_member: string;
  staff_id: string;
  /** As typed. */
  quoted_price: string;
  warranty_period_days: string;
  intake_checklist: Record<string, ChecklistValue>;
  master_untested: boolean;
  device_in_possession: boolean;
  customer_reported_issue: string;
  technician_notes: string;
  lock_type: LockType;
  pin: string;
  lock_pattern: string;
  extras: Record<string, RepairExtra>;
  repair_items: RepairItem[];
  custom_fields: CustomFieldRow[];
  repair_contacts: ContactRow[];
  /** Text typed into the issue and note inputs but not yet added to the logs. */
  pending_issue: string;
  pending_note: string;
  ticket_number?: string;
  intake_batch_id?: string | null;
  intake_batch_index?: number | null;
}

/** A fresh form for a new intake. */
export function emptyIntakeForm(warrantyDays: number): IntakeFormData {
  return {
    customer_id: null,
    customer_first_name: '',
    customer_last_name: '',
    mobile: '',
    email: '',
    company_name: '',
    device_make: '',
    device_model: '',
    colour: '',
    imei: '',
    serial_number: '',
    status: 'intake',
    staff_member: '',
    staff_id: '',
    quoted_price: '',
    warranty_period_days: String(warrantyDays),
    intake_checklist: untestedChecklist(),
    master_untested: true,
    device_in_possession: true,
    customer_reported_issue: '',
    technician_notes: '',
    lock_type: 'none',
    pin: '',
    lock_pattern: '',
    extras: {},
    repair_items: [],
    custom_fields: [],
    repair_contacts: [],
    pending_issue: '',
    pending_note: '',
  };
}

const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

/**
 * Whether form data holds anything worth keeping as a draft: a customer,
 * device, issue, note, price, item, extra, tested checklist item, contact,
 * custom field, lock, passcode or pattern. Works on stored draft data too.
 */
export function hasDraftContent(data: Record<string, unknown> | null | undefined): boolean {
  if (!data) return false;
  const textFields = [
    'customer_first_name', 'customer_last_name', 'mobile', 'email', 'company_name', 'device_make', 'device_model', 'colour', 'imei',
    'serial_number', 'customer_reported_issue', 'technician_notes', 'pending_issue', 'pending_note', 'pin', 'lock_pattern',
  ];
  if (textFields.some((field) => filled(data[field]))) return true;
  if (numberOf(data.quoted_price) > 0) return true;
  if (Array.isArray(data.repair_items) && data.repair_items.length) return true;
  if (data.extras && typeof data.extras === 'object' && Object.values(data.extras).some((extra) => (extra as RepairExtra | null)?.value)) return true;
  if (data.intake_checklist && typeof data.intake_checklist === 'object' && Object.values(data.intake_checklist).some((v) => v !== 'UNTESTED')) return true;
  if (Array.isArray(data.repair_contacts) && data.repair_contacts.some((row) => filled((row as ContactRow | null)?.value))) return true;
  const custom = data.custom_metadata;
  if (custom && typeof custom === 'object' && Object.entries(custom).some(([key, value]) => key && filled(value))) return true;
  if (Array.isArray(data.custom_fields) && data.custom_fields.some((row) => filled((row as CustomFieldRow | null)?.key) && filled((row as CustomFieldRow | null)?.value))) return true;
  if (typeof data.lock_type === 'string' && data.lock_type !== 'none' && data.lock_type !== '') return true;
  return false;
}

export const MESSAGES = {
  name: 'Please enter a first name or surname.',
  staff: 'Please select a staff member via PIN.',
  make: 'Select the make from the list, or use + New make and enter the full name.',
  model: 'Select the model from the list, or use + New model and enter the full name.',
} as const;

const sameOption = (a: string, b: string) => normaliseName(a) === normaliseName(b);

/** The first check a save fails, in the form's order; null when the form may be saved. */
export function validateIntake(form: IntakeFormData, makeOptions: readonly string[], modelOptions: readonly string[]): string | null {
  if (!form.customer_first_name.trim() && !form.customer_last_name.trim()) return MESSAGES.name;
  if (!form.staff_id.trim() && !form.staff_member.trim()) return MESSAGES.staff;
  const make = canonicalMake(form.device_make);
  if (!make || !makeOptions.some((option) => sameOption(option, make) || sameOption(canonicalMake(option), make))) return MESSAGES.make;
  const model = canonicalModel(make, form.device_model);
  const typed = form.device_model.trim();
  if (!typed || !modelOptions.some((option) => sameOption(option, model) || sameOption(option, typed))) return MESSAGES.model;
  return null;
}

function titleWord(word: string): string {
  if (!word) return word;
  if (word === word.toLowerCase() || word === word.toUpperCase()) return word[0]!.toUpperCase() + word.slice(1).toLowerCase();
  return word[0]!.toUpperCase() + word.slice(1);
}

/** A name title-cased word by word; hyphenated parts and parts after an apostrophe count as words. */
export function titleCaseName(name: string): string {
  return name
    .trim()
    .split(/(\s+|-|'|’)/)
    .map((part) => (/^(\s+|-|'|’)$/.test(part) ? part : titleWord(part)))
    .join('');
}

/** A typed name as stored: "not given" becomes empty; the rest title-cased. */
export function cleanName(name: string): string {
  const text = name.trim();
  return text.toLowerCase() === 'not given' ? '' : titleCaseName(text);
}

const HIDDEN = '••••••';

const CHANGE_LOG_FIELDS: ReadonlyArray<{ field: keyof Repair; label: string; show?: (value: unknown) => string }> = [
  { field: 'customer_first_name', label: 'First name' },
  { field: 'customer_last_name', label: 'Last name' },
  { field: 'mobile', label: 'Mobile' },
  { field: 'email', label: 'Email' },
  { field: 'company_name', label: 'Company' },
  { field: 'device_make', label: 'Make' },
  { field: 'device_model', label: 'Model' },
  { field: 'colour', label: 'Colour' },
  { field: 'imei', label: 'IMEI' },
  { field: 'serial_number', label: 'Serial' },
  // The passcode itself never goes into the notes.
  { field: 'pin', label: 'PIN / passcode', show: (v) => (textOf(v).trim() ? HIDDEN : '—') },
  { field: 'lock_type', label: 'Lock type' },
  { field: 'lock_pattern', label: 'Lock pattern', show: (v) => (textOf(v).trim() ? HIDDEN : '—') },
  { field: 'quoted_price', label: 'Quoted price' },
  { field: 'final_price', label: 'Final price' },
  { field: 'customer_reported_issue', label: 'Customer issue' },
  { field: 'device_in_possession', label: 'Device in possession', show: (v) => (v === true ? 'Yes' : v === false ? 'No' : '—') },
  { field: 'status', label: 'Status' },
  { field: 'warranty_period_days', label: 'Warranty days' },
];

function shown(value: unknown): string {
  const text = textOf(value).trim();
  return text || '—';
}

/** The lines "<Label>: <old> > <new>" of every compared field that an edit changes. */
export function changeLogLines(stored: Partial<Repair>, next: Partial<Repair>): string[] {
  const lines: string[] = [];
  for (const { field, label, show = shown } of CHANGE_LOG_FIELDS) {
    if (!(field in next)) continue;
    const before = show(stored[field]);
    const after = show(next[field]);
    if (before !== after) lines.push(`${label}: ${before} > ${after}`);
  }
  return lines;
}

/** The custom field rows as stored: every row with a key; the reserved keys of the record are kept. */
export function customMetadataOf(rows: readonly CustomFieldRow[], existing: Record<string, unknown> | null | undefined): Record<string, unknown> {
  const kept = Object.fromEntries(Object.entries(existing ?? {}).filter(([key]) => RESERVED_METADATA_KEYS.has(key)));
  for (const row of rows) if (row.key.trim()) kept[row.key.trim()] = row.value;
  return kept;
}

/** Keys of `custom_metadata` the system writes; the custom fields editor never shows them. */
export const RESERVED_METADATA_KEYS = new Set(['balance_closed', 'original_quoted_price', 'charge_via_pos', 'previous_ticket_number']);

/** The custom field rows of a stored record. */
export function customFieldRows(metadata: Record<string, unknown> | null | undefined): CustomFieldRow[] {
  return Object.entries(metadata ?? {})
    .filter(([key]) => !RESERVED_METADATA_KEYS.has(key))
    .map(([key, value]) => ({ key, value: textOf(value) }));
}

export interface AssembleContext {
  /** The staff member whose name stamps the logs: the booking staff member, else the current one. */
  stampName: string | null;
  defaultWarrantyDays: number;
  now: Date;
  /** Display names of the canonical make and model, as the shop shows them. */
  displayMake?: (make: string) => string;
  displayModel?: (make: string, model: string) => string;
  existing?: Repair | null;
}

/**
 * The record fields an intake save writes, and the change log of an edit.
 * Pending note text is added to its log first; names are cleaned, the device
 * made canonical, the quote follows the repair-work lines.
 */
export function assembleRepairFields(form: IntakeFormData, context: AssembleContext): { fields: Partial<Repair>; changeLog: string[] } {
  const { now, stampName } = context;
  let issue = form.customer_reported_issue;
  let notes = form.technician_notes;
  if (form.pending_issue.trim()) issue = appendTimestampedNote(issue, form.pending_issue, stampName, now);
  if (form.pending_note.trim()) notes = appendTimestampedNote(notes, form.pending_note, stampName, now);
  const make = canonicalMake(form.device_make);
  const model = canonicalModel(make, form.device_model);
  const quote = jobQuote(form.repair_items, numberOf(form.quoted_price));
  const days = form.warranty_period_days.trim() === '' ? context.defaultWarrantyDays : Math.max(0, Math.round(numberOf(form.warranty_period_days)));
  const lock = lockFields(form.lock_type, form.pin, form.lock_pattern);
  const compared: Partial<Repair> = {
    customer_first_name: cleanName(form.customer_first_name),
    customer_last_name: cleanName(form.customer_last_name),
    mobile: form.mobile.trim() || null,
    email: form.email.trim().toLowerCase() || null,
    company_name: form.company_name.trim() || null,
    device_make: context.displayMake ? context.displayMake(make) : make,
    device_model: context.displayModel ? context.displayModel(make, model) : model,
    colour: canonicalColour(form.colour) || null,
    imei: form.imei.trim(),
    serial_number: form.serial_number.trim(),
    ...lock,
    quoted_price: quote,
    // The change log compares the issue as typed, before pending entries are added.
    customer_reported_issue: form.customer_reported_issue,
    device_in_possession: form.device_in_possession,
    status: form.status || 'intake',
    warranty_period_days: days,
  };
  const changeLog = context.existing ? changeLogLines(context.existing, compared) : [];
  const fields: Partial<Repair> = {
    ...compared,
    customer_id: form.customer_id,
    final_price: quote,
    customer_reported_issue: stampSingleEntry(issue, stampName, now),
    technician_notes: stampSingleEntry(notes, stampName, now),
    staff_member: form.staff_member,
    staff_id: form.staff_id,
    intake_checklist: form.master_untested ? untestedChecklist() : { ...form.intake_checklist },
    master_untested: form.master_untested,
    custom_metadata: customMetadataOf(form.custom_fields, context.existing?.custom_metadata),
    extras: { ...form.extras },
    repair_items: form.repair_items.map((item) => ({ ...item })),
    updated_at: now.toISOString(),
  };
  if (changeLog.length) fields.technician_notes = appendTimestampedNote(fields.technician_notes, changeLog.join('\n'), stampName, now);
  return { fields, changeLog };
}

/** The form filled from a stored repair, for editing. */
export function formFromRepair(repair: Repair, warrantyDays: number): IntakeFormData {
  const base = emptyIntakeForm(warrantyDays);
  return {
    ...base,
    customer_id: repair.customer_id ?? null,
    customer_first_name: textOf(repair.customer_first_name),
    customer_last_name: textOf(repair.customer_last_name),
    mobile: textOf(repair.mobile),
    email: textOf(repair.email),
    company_name: textOf(repair.company_name),
    device_make: textOf(repair.device_make),
    device_model: textOf(repair.device_model),
    colour: textOf(repair.colour),
    imei: textOf(repair.imei),
    serial_number: textOf(repair.serial_number),
    status: repair.status || 'intake',
    staff_member: textOf(repair.staff_member),
    staff_id: textOf(repair.staff_id),
    quoted_price: numberOf(repair.quoted_price) ? String(numberOf(repair.quoted_price)) : '',
    warranty_period_days: repair.warranty_period_days == null ? String(warrantyDays) : String(repair.warranty_period_days),
    intake_checklist: { ...untestedChecklist(), ...(repair.intake_checklist ?? {}) },
    master_untested: repair.master_untested !== false,
    device_in_possession: repair.device_in_possession !== false,
    customer_reported_issue: textOf(repair.customer_reported_issue),
    technician_notes: textOf(repair.technician_notes),
    lock_type: (repair.lock_type as LockType) || (repair.lock_pattern ? 'pattern' : repair.pin ? 'pin' : 'none'),
    pin: textOf(repair.pin),
    lock_pattern: textOf(repair.lock_pattern),
    extras: { ...(repair.extras ?? {}) },
    repair_items: (repair.repair_items ?? []).map((item) => ({ ...item })),
    custom_fields: customFieldRows(repair.custom_metadata),
    ticket_number: repair.ticket_number ?? undefined,
    intake_batch_id: repair.intake_batch_id ?? null,
    intake_batch_index: repair.intake_batch_index ?? null,
  };
}

/** Draft data as kept in `repair_drafts.draft_data`: the form, custom fields as a map, contacts, company or null. */
export function draftDataOf(form: IntakeFormData): Record<string, unknown> {
  const { custom_fields, pending_issue, pending_note, ...rest } = form;
  let issue = rest.customer_reported_issue;
  let notes = rest.technician_notes;
  if (pending_issue.trim()) issue = issue ? `${issue}\n${pending_issue.trim()}` : pending_issue.trim();
  if (pending_note.trim()) notes = notes ? `${notes}\n${pending_note.trim()}` : pending_note.trim();
  return {
    ...rest,
    customer_reported_issue: issue,
    technician_notes: notes,
    custom_metadata: Object.fromEntries(custom_fields.filter((row) => row.key.trim()).map((row) => [row.key.trim(), row.value])),
    company_name: form.company_name.trim() || null,
  };
}

/** The form a stored draft resumes into (contacts fill the contact rows, custom fields their rows). */
export function formFromDraft(data: Record<string, unknown>, warrantyDays: number): IntakeFormData {
  const base = emptyIntakeForm(warrantyDays);
  const text = (key: keyof IntakeFormData) => (typeof data[key] === 'string' ? (data[key] as string) : (base[key] as string));
  const contacts = Array.isArray(data.repair_contacts) ? (data.repair_contacts as ContactRow[]).filter((row) => row && typeof row === 'object') : [];
  const lockType = typeof data.lock_type === 'string' && ['none', 'pin', 'password', 'pattern'].includes(data.lock_type) ? (data.lock_type as LockType) : 'none';
  return {
    ...base,
    customer_id: typeof data.customer_id === 'string' ? data.customer_id : null,
    customer_first_name: text('customer_first_name'),
    customer_last_name: text('customer_last_name'),
    mobile: text('mobile'),
    email: text('email'),
    company_name: typeof data.company_name === 'string' ? data.company_name : '',
    device_make: text('device_make'),
    device_model: text('device_model'),
    colour: text('colour'),
    imei: text('imei'),
    serial_number: text('serial_number'),
    status: text('status') || 'intake',
    staff_member: text('staff_member'),
    staff_id: text('staff_id'),
    quoted_price: data.quoted_price === undefined || data.quoted_price === null ? '' : String(data.quoted_price),
    warranty_period_days: data.warranty_period_days == null ? base.warranty_period_days : String(data.warranty_period_days),
    intake_checklist: { ...base.intake_checklist, ...((data.intake_checklist as Record<string, ChecklistValue>) ?? {}) },
    master_untested: data.master_untested !== false,
    device_in_possession: data.device_in_possession !== false,
    customer_reported_issue: text('customer_reported_issue'),
    technician_notes: text('technician_notes'),
    lock_type: lockType,
    pin: text('pin'),
    lock_pattern: text('lock_pattern'),
    extras: (data.extras as Record<string, RepairExtra>) ?? {},
    repair_items: Array.isArray(data.repair_items) ? (data.repair_items as RepairItem[]) : [],
    custom_fields: customFieldRows(data.custom_metadata as Record<string, unknown>),
    repair_contacts: contacts.map((row) => ({ type: row.type === 'email' ? 'email' : 'phone', label: textOf(row.label), value: textOf(row.value) })),
    intake_batch_id: typeof data.intake_batch_id === 'string' ? data.intake_batch_id : null,
    intake_batch_index: typeof data.intake_batch_index === 'number' ? data.intake_batch_index : null,
  };
}

/** The form after "add another device": the customer stays, the device part starts afresh. */
export function nextDeviceForm(form: IntakeFormData, warrantyDays: number): IntakeFormData {
  const fresh = emptyIntakeForm(warrantyDays);
  return {
    ...fresh,
    customer_id: form.customer_id,
    customer_first_name: form.customer_first_name,
    customer_last_name: form.customer_last_name,
    mobile: form.mobile,
    email: form.email,
    company_name: form.company_name,
    repair_contacts: form.repair_contacts,
    staff_member: form.staff_member,
    staff_id: form.staff_id,
    intake_batch_id: form.intake_batch_id,
  };
}
