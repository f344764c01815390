/**
 * Loading the active shop's settings: at once from the device's cache, then
 * from the local store's row, then from the server's row. Each step lays the
 * row over the defaults of the shop's type and under the values this device
 * keeps for columns the database lacks, and refreshes the cache.
 */
import { formatMoneyIn, DEFAULT_CURRENCY } from '../logic/format';
import { deviceKeptSettings, mergeSettings, settingsDefaults, type ShopSettings } from '../logic/shop-settings';
import { allEntries, readKey, writeKey } from './device-storage';

export const SETTINGS_CACHE_KEY = 'tillora-pos-settings';
/** The server's row may take this long before the refresh gives up and keeps what it has. */
export const SETTINGS_FETCH_TIMEOUT_MS = 4_000;

/** Where the rows come from; the provider passes the local store and the backend. */
export interface SettingsSources {
  readLocalRow: (shopId: string) => Promise<ShopSettings | null>;
  /** The server's row, or an error text (a time-out included). */
  fetchServerRow: (shopId: string) => Promise<{ row: ShopSettings | null; error?: string }>;
  /** The local category clean-up, run after each load. */
  migrate?: (shopId: string) => Promise<void>;
}

async function migrateQuietly(shopId: string, sources: SettingsSources): Promise<void> {
  try {
    await sources.migrate?.(shopId);
  } catch (error) {
    console.warn('[SettingsProvider] Category clean-up failed:', error);
  }
}

function readCache(): ShopSettings | null {
  const text = readKey(SETTINGS_CACHE_KEY);
  if (!text) return null;
  try {
    const parsed = JSON.parse(text) as unknown;
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as ShopSettings) : null;
  } catch {
    return null;
  }
}

function writeCache(settings: ShopSettings): void {
  writeKey(SETTINGS_CACHE_KEY, JSON.stringify(settings));
}

/** What a page can use at once, also offline: the defaults for the shop's type under the cached object. */
export function initialSettings(shopType: string | null | undefined, shopId?: string | null): ShopSettings {
  const cached = readCache();
  // A cache written for another shop must not leak its settings into this one.
  const usable = cached && (!shopId || !cached.shop_id || cached.shop_id === shopId) ? cached : null;
  return mergeSettings(settingsDefaults(shopType), usable, deviceKeptSettings(allEntries()));
}

/** Defaults, the row, then the device-kept values; the result is cached. */
export function settingsFromRow(shopType: string | null | undefined, row: ShopSettings | null): ShopSettings {
  const settings = mergeSettings(settingsDefaults(shopType), row, deviceKeptSettings(allEntries()));
  writeCache(settings);
  return settings;
}

/**
 * The background refresh: the local row, then the server's. `onSettings` is
 * called after each step that found a row. A server failure is logged and
 * leaves the last settings in force.
 */
export async function refreshSettings(
  shopId: string,
  shopType: string | null | undefined,
  sources: SettingsSources,
  onSettings: (settings: ShopSettings) => void,
): Promise<{ error?: string }> {
  try {
    const local = await sources.readLocalRow(shopId);
    if (local) onSettings(settingsFromRow(shopType, local));
    await migrateQuietly(shopId, sources);
  } catch (error) {
    console.warn('[SettingsProvider] Local read failed:', error);
  }
  const { row, error } = await sources.fetchServerRow(shopId).catch((e: unknown) => ({ row: null, error: e instanceof Error ? e.message : String(e) }));
  if (error) {
    console.warn('[SettingsProvider] Fetch error:', error);
    return { error };
  }
  if (row) {
    onSettings(settingsFromRow(shopType, row));
    await migrateQuietly(shopId, sources);
  }
  return {};
}

/** The currency of the cached settings, for money shown before a page has its own. */
export function cachedCurrencyCode(): string {
  const code = readCache()?.currency_code;
  return typeof code === 'string' && code ? code : DEFAULT_CURRENCY;
}

/** Money in British English form, in the given currency, else the shop's cached one, else GBP. */
export function formatMoney(amount: number, currency?: string | null): string {
  return formatMoneyIn(amount, currency || cachedCurrencyCode());
}
