/**
 * Repair statuses: the default list, a shop's own list laid over it, and the
 * label and badge colour of any key (old and unknown keys included).
 */

export interface RepairStatus {
  key: string;
  label: string;
  /** A colour family of the default list, or the colour a shop chose for its own status. */
  color: string;
}

export const DEFAULT_STATUSES: readonly RepairStatus[] = [
  { key: 'intake', label: 'Intake', color: 'blue' },
  { key: 'diagnosing', label: 'Diagnosing', color: 'yellow' },
  { key: 'parts_to_order', label: 'Parts to order', color: 'orange' },
  { key: 'awaiting_parts', label: 'Awaiting parts', color: 'amber' },
  { key: 'in_repair', label: 'In Repair', color: 'indigo' },
  { key: 'ready', label: 'Ready', color: 'emerald' },
  { key: 'called', label: 'Called', color: 'cyan' },
  { key: 'collected', label: 'Collected', color: 'teal' },
  { key: 'unrepairable', label: 'Unrepairable', color: 'slate' },
  { key: 'warranty_return', label: 'Warranty Return', color: 'red' },
];

/** The colour of a status key no list knows. */
export const UNKNOWN_STATUS_COLOUR = 'grey';

const LEGACY_KEYS: Record<string, string> = { parts_ordered: 'awaiting_parts' };

/** The key a stored status stands for today ("parts_ordered" is read as "awaiting_parts"). */
export function normaliseStatusKey(key: string | null | undefined): string {
  const text = (key ?? '').trim();
  return LEGACY_KEYS[text] ?? text;
}

type Settings = Record<string, unknown> | null | undefined;

function defaultOf(key: string): RepairStatus {
  return DEFAULT_STATUSES.find((status) => status.key === key)!;
}

function customList(settings: Settings): RepairStatus[] {
  const raw = settings?.repair_statuses;
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === 'object' && typeof (entry as { key?: unknown }).key === 'string')
    .map((entry) => ({ key: String(entry.key), label: typeof entry.label === 'string' ? entry.label : String(entry.key), color: typeof entry.color === 'string' ? entry.color : UNKNOWN_STATUS_COLOUR }));
}

/**
 * The shop's statuses in order: its own list when it has one (with the old
 * "parts_ordered" renamed, duplicates dropped, the two parts statuses kept
 * together and "unrepairable" always offered), else the default list.
 */
export function getRepairStatuses(settings: Settings): RepairStatus[] {
  const custom = customList(settings);
  if (!custom.length) return DEFAULT_STATUSES.map((status) => ({ ...status }));
  const seen = new Set<string>();
  const list: RepairStatus[] = [];
  for (const entry of custom) {
    const status = entry.key === 'parts_ordered' ? { ...entry, key: 'awaiting_parts', label: entry.label === 'Parts Ordered' ? 'Awaiting parts' : entry.label } : entry;
    if (seen.has(status.key)) continue;
    seen.add(status.key);
    list.push(status);
  }
  const indexOf = (key: string) => list.findIndex((status) => status.key === key);
  if (seen.has('parts_to_order') !== seen.has('awaiting_parts')) {
    if (seen.has('awaiting_parts')) list.splice(indexOf('awaiting_parts'), 0, defaultOf('parts_to_order'));
    else list.splice(indexOf('parts_to_order') + 1, 0, defaultOf('awaiting_parts'));
  }
  if (!seen.has('unrepairable')) {
    const warranty = indexOf('warranty_return');
    list.splice(warranty >= 0 ? warranty : list.length, 0, defaultOf('unrepairable'));
  }
  return list;
}

function humanise(key: string): string {
  return key
    .split('_')
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(' ');
}

function find(key: string | null | undefined, settings: Settings): RepairStatus | undefined {
  const wanted = normaliseStatusKey(key);
  return getRepairStatuses(settings).find((status) => status.key === wanted) ?? DEFAULT_STATUSES.find((status) => status.key === wanted);
}

/** The label of a status key; an unknown key is made readable, a missing one reads "Unknown". */
export function repairStatusLabel(key: string | null | undefined, settings?: Settings): string {
  if (!key || !key.trim()) return 'Unknown';
  return find(key, settings)?.label ?? humanise(key.trim());
}

/** The badge colour of a status key: its family or chosen colour, grey when unknown. */
export function repairStatusColour(key: string | null | undefined, settings?: Settings): string {
  return find(key, settings)?.color ?? UNKNOWN_STATUS_COLOUR;
}

/** A key for a new status from its label; an empty result becomes "status_" and the time in ms. */
export function makeStatusKey(label: string, nowMs: number = Date.now()): string {
  const key = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return key || `status_${nowMs}`;
}
