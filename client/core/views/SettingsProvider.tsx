import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { getSupabase } from '../data/backend-client';
import { migrateCategoriesLocally } from '../data/category-migration-local';
import { localDb } from '../data/local-store';
import { useSession } from '../data/session-context';
import { initialSettings, refreshSettings, SETTINGS_FETCH_TIMEOUT_MS, type SettingsSources } from '../data/settings-store';
import { withNetworkTimeout } from '../logic/network-timeout';
import { vatRateOf, type ShopSettings } from '../logic/shop-settings';

export interface SettingsState {
  /** The active shop's settings, or null before a shop is active. */
  settings: ShopSettings | null;
  loading: boolean;
  error: string | null;
  refresh: (options?: { silent?: boolean }) => Promise<void>;
  vatRate: number;
}

const SettingsContext = createContext<SettingsState>({ settings: null, loading: false, error: null, refresh: async () => {}, vatRate: 20 });

/** Raised after the shop's data was refreshed; the settings follow. */
export const SHOP_DATA_REFRESHED_EVENT = 'tillora-shop-data-refreshed';

/** Where the page's settings come from: the local store and the backend. */
export const pageSettingsSources: SettingsSources = {
  async readLocalRow(shopId) {
    return (await localDb().shopSettings.where('shop_id').equals(shopId).first()) ?? null;
  },
  async fetchServerRow(shopId) {
    const result = await withNetworkTimeout(getSupabase().from('shop_settings').select('*').eq('shop_id', shopId).maybeSingle(), SETTINGS_FETCH_TIMEOUT_MS);
    if (result.error) return { row: null, error: result.error.message };
    return { row: (result.data as ShopSettings | null) ?? null };
  },
  migrate: (shopId) => migrateCategoriesLocally(localDb(), shopId),
};

interface ShopSettingsState {
  shopId: string | null;
  settings: ShopSettings | null;
  loading: boolean;
  error: string | null;
}

function startFor(shopId: string | null, shopType: string | null): ShopSettingsState {
  return { shopId, settings: shopId ? initialSettings(shopType, shopId) : null, loading: Boolean(shopId), error: null };
}

/**
 * Keeps the active shop's settings: at once from the cache, then refreshed on
 * start, focus and data refreshes. The pages below stay mounted when the shop
 * changes; only the settings start afresh.
 */
export function SettingsProvider({ children, sources = pageSettingsSources }: { children: ReactNode; sources?: SettingsSources }) {
  const { activeShop } = useSession();
  const shopId = activeShop?.id ?? null;
  const shopType = activeShop?.shop_type ?? null;
  const [state, setState] = useState<ShopSettingsState>(() => startFor(shopId, shopType));
  if (state.shopId !== shopId) setState(startFor(shopId, shopType));

  const load = useCallback(async () => {
    if (!shopId) return;
    const forThisShop = (change: (current: ShopSettingsState) => ShopSettingsState) =>
      setState((current) => (current.shopId === shopId ? change(current) : current));
    const result = await refreshSettings(shopId, shopType, sources, (settings) => forThisShop((current) => ({ ...current, settings })));
    forThisShop((current) => ({ ...current, error: result.error ?? null, loading: false }));
  }, [shopId, shopType, sources]);

  const refresh = useCallback(
    async (options: { silent?: boolean } = {}) => {
      if (!options.silent) setState((current) => ({ ...current, loading: true }));
      await load();
    },
    [load],
  );

  useEffect(() => {
    // The first load starts after this render, as the focus and refresh events do.
    queueMicrotask(() => void load());
    const silently = () => void load();
    window.addEventListener('focus', silently);
    window.addEventListener(SHOP_DATA_REFRESHED_EVENT, silently);
    return () => {
      window.removeEventListener('focus', silently);
      window.removeEventListener(SHOP_DATA_REFRESHED_EVENT, silently);
    };
  }, [load]);

  const { settings, loading, error } = state;
  const value = useMemo(() => ({ settings, loading, error, refresh, vatRate: vatRateOf(settings) }), [error, loading, refresh, settings]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsState {
  return useContext(SettingsContext);
}
