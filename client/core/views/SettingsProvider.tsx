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

/** Keeps the active shop's settings: at once from the cache, then refreshed on start, focus and data refreshes. */
export function SettingsProvider({ children, sources = pageSettingsSources }: { children: ReactNode; sources?: SettingsSources }) {
  const { activeShop } = useSession();
  // A new shop starts afresh from its own defaults and cache.
  return (
    <ShopSettingsProvider key={activeShop?.id ?? ''} shopId={activeShop?.id ?? null} shopType={activeShop?.shop_type ?? null} sources={sources}>
      {children}
    </ShopSettingsProvider>
  );
}

function ShopSettingsProvider({ children, shopId, shopType, sources }: { children: ReactNode; shopId: string | null; shopType: string | null; sources: SettingsSources }) {
  const [settings, setSettings] = useState<ShopSettings | null>(() => (shopId ? initialSettings(shopType, shopId) : null));
  const [loading, setLoading] = useState(Boolean(shopId));
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!shopId) return;
    const result = await refreshSettings(shopId, shopType, sources, setSettings);
    setError(result.error ?? null);
    setLoading(false);
  }, [shopId, shopType, sources]);

  const refresh = useCallback(
    async (options: { silent?: boolean } = {}) => {
      if (!options.silent) setLoading(true);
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

  const value = useMemo(() => ({ settings, loading, error, refresh, vatRate: vatRateOf(settings) }), [error, loading, refresh, settings]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsState {
  return useContext(SettingsContext);
}
