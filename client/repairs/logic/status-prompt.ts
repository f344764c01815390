/**
 * The prompt after a repair payment at the till: whether it runs and which
 * statuses it offers (`pos_repair_status_prompt`).
 */
import { getRepairStatuses, normaliseStatusKey, type RepairStatus } from './statuses';

type Settings = Record<string, unknown> | null | undefined;

/** On unless the setting says `enabled: false`. */
export function isStatusPromptEnabled(settings: Settings): boolean {
  const value = settings?.pos_repair_status_prompt;
  return !(value && typeof value === 'object' && (value as { enabled?: unknown }).enabled === false);
}

/** The statuses offered: those of `status_keys` in list order, or every status when none of the keys exists. */
export function statusPromptChoices(settings: Settings): RepairStatus[] {
  const all = getRepairStatuses(settings ?? null);
  const value = settings?.pos_repair_status_prompt;
  const keys = value && typeof value === 'object' && Array.isArray((value as { status_keys?: unknown }).status_keys) ? ((value as { status_keys: unknown[] }).status_keys.filter((k) => typeof k === 'string') as string[]).map(normaliseStatusKey) : [];
  const chosen = all.filter((status) => keys.includes(status.key));
  return chosen.length ? chosen : all;
}
