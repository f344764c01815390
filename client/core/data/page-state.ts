/**
 * The per-tab page-state store "tillora-pos-page-state" (session storage):
 * one JSON object holding each page's view state under the page's name, so a
 * basket or a chosen date range survives a reload, a lock and a page change
 * within the browser session. It is emptied when the user changes.
 */
import { readKey, writeKey } from './device-storage';

export const PAGE_STATE_STORE_KEY = 'tillora-pos-page-state';

function readAll(): Record<string, unknown> {
  const text = readKey(PAGE_STATE_STORE_KEY, 'session');
  if (!text) return {};
  try {
    const parsed = JSON.parse(text) as unknown;
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** A page's saved state, or null. */
export function readPageState<T>(page: string): T | null {
  const value = readAll()[page];
  return value === undefined || value === null ? null : (value as T);
}

/** Saves (or, with null, forgets) a page's state, leaving the other pages' as they are. */
export function writePageState(page: string, state: unknown): void {
  const all = readAll();
  if (state === null || state === undefined) delete all[page];
  else all[page] = state;
  writeKey(PAGE_STATE_STORE_KEY, JSON.stringify(all), 'session');
}
