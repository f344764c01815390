/**
 * What the till shows and checks against, read from the local store at page
 * start and after every change notice; the server refreshes run in the
 * background and never hold up a sale.
 */
import { useEffect, useMemo, useState } from 'react';
import { watchLiveStock } from '../../core/data/local-store';
import { ButtonTree, buttonSearchEntries, popularityCounts, stockSearchEntries, type PopularitySale, type SearchTextCache } from '../logic/catalogue';
import type { PaymentGatewayRecord } from '../logic/gateways';
import type { PromoCode } from '../logic/promo';
import { PaymentManager } from '../data/payment-manager';
import { loadGateways, loadPromoCodes, loadRecentSales, loadTillCatalogue, patchTillCatalogue, refreshPromoCodes, registerGatewaysFromServer, type TillCatalogue } from '../data/till-store';
import type { TillStockItem } from '../logic/basket-lines';

const EMPTY_CATALOGUE: TillCatalogue = { items: [], buttons: [], linksByItem: new Map(), itemsByButton: new Map() };
const CATALOGUE_TABLES = new Set(['inventory', 'posServices', 'inventoryPosServices']);
const DB_UPDATED_EVENT = 'tillora-db-updated';

export interface TillData {
  catalogue: TillCatalogue;
  tree: ButtonTree;
  popularity: Map<string, number>;
  promoCodes: PromoCode[];
  gateways: PaymentGatewayRecord[];
  manager: PaymentManager;
  itemById: Map<string, TillStockItem>;
  stockEntries: ReturnType<typeof stockSearchEntries>;
  buttonEntries: ReturnType<typeof buttonSearchEntries>;
  loaded: boolean;
  reloadCatalogue: () => Promise<TillCatalogue>;
}

/** Runs `load` one at a time; calls made while it runs share one run after it. */
function oneAtATime<T>(load: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let queued: Promise<T> | null = null;
  const start = () => (running = load().finally(() => (running = null)));
  return () => {
    if (!running) return start();
    queued ??= running
      .catch(() => undefined)
      .then(() => {
        queued = null;
        return start();
      });
    return queued;
  };
}

/** Change notices naming more stock items than this load the whole catalogue again. */
const PATCH_MAX_ITEMS = 500;

/** Popularity reads months of sales: it is worked out only while the till sorts by it, and at most this often after sales change. */
const POPULARITY_REFRESH_MS = 5_000;

export function useTillData(shopId: string | null, wantPopularity: boolean): TillData {
  const [catalogue, setCatalogue] = useState<TillCatalogue>(EMPTY_CATALOGUE);
  const [sales, setSales] = useState<PopularitySale[]>([]);
  const [promoCodes, setPromoCodes] = useState<PromoCode[]>([]);
  const [gateways, setGateways] = useState<PaymentGatewayRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [manager] = useState(() => new PaymentManager());
  const [searchTexts] = useState<SearchTextCache>(() => new Map());

  const loaders = useMemo(() => {
    if (!shopId) return null;
    const safe = async <T,>(label: string, load: () => Promise<T>, fallback: T): Promise<T> => {
      try {
        return await load();
      } catch (error) {
        // An unreadable store shows an empty catalogue rather than a broken page.
        console.warn(`[POS] ${label} could not be read:`, error);
        return fallback;
      }
    };
    // The last load of this shop (a reload keeps its name order when no name changed), and
    // what the next load must read: the stock items change notices named, or everything.
    const state: { last?: TillCatalogue; wanted: Set<string> | 'all' } = { wanted: 'all' };
    // Change notices come in bursts (a sale moves several items): one load at a time,
    // and the notices that arrive meanwhile share a single load after it.
    const load = oneAtATime(async () => {
      const { last, wanted } = state;
      state.wanted = new Set();
      // Reading every item holds the store for a second or more with tens of thousands of
      // them, and a sale confirmed meanwhile waits: after a sale, only its items are read.
      const patched = wanted !== 'all' && last ? await safe('Catalogue', () => patchTillCatalogue(shopId, last, [...wanted]), null) : null;
      const loaded = patched ?? (await safe('Catalogue', () => loadTillCatalogue(shopId, undefined, last), EMPTY_CATALOGUE));
      state.last = loaded;
      setCatalogue(loaded);
      return loaded;
    });
    /** Loads the catalogue again: only the stock items named, when every change so far named its items. */
    const catalogue = (stockIds?: readonly string[]) => {
      const { wanted } = state;
      if (!stockIds || stockIds.length > PATCH_MAX_ITEMS) state.wanted = 'all';
      else if (wanted !== 'all') for (const id of stockIds) wanted.add(id);
      return load();
    };
    return {
      catalogue,
      reloadAll: () => catalogue(),
      sales: async () => setSales(await safe('Recent sales', () => loadRecentSales(shopId, new Date()), [])),
      promos: async () => setPromoCodes(await safe('Promo codes', () => loadPromoCodes(shopId), [])),
      gateways: async () => setGateways(await safe('Gateways', () => loadGateways(shopId), [])),
    };
  }, [shopId]);

  useEffect(() => {
    if (!shopId || !loaders) return;
    let live = true;
    void Promise.all([loaders.catalogue(), loaders.promos(), loaders.gateways()]).then(() => live && setLoaded(true));
    void refreshPromoCodes(shopId);
    void registerGatewaysFromServer(shopId, manager).then((rows) => {
      if (rows && live) setGateways(rows);
    });
    const stopLiveStock = watchLiveStock(shopId);
    const onUpdated = (event: Event) => {
      const detail = (event as CustomEvent<{ table?: string; shopId?: string | null; ids?: string[] }>).detail ?? {};
      if (detail.shopId && detail.shopId !== shopId) return;
      if (detail.table === 'inventory') void loaders.catalogue(detail.ids);
      else if (!detail.table || CATALOGUE_TABLES.has(detail.table)) void loaders.catalogue();
      if (!detail.table || detail.table === 'promoCodes') void loaders.promos();
      if (!detail.table || detail.table === 'paymentGateways') void loaders.gateways();
    };
    window.addEventListener(DB_UPDATED_EVENT, onUpdated);
    return () => {
      live = false;
      stopLiveStock();
      window.removeEventListener(DB_UPDATED_EVENT, onUpdated);
    };
  }, [loaders, manager, shopId]);

  useEffect(() => () => manager.clear(), [manager]);

  useEffect(() => {
    if (!wantPopularity || !loaders) return;
    void loaders.sales();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onUpdated = (event: Event) => {
      const table = (event as CustomEvent<{ table?: string }>).detail?.table;
      if (table !== 'transactions' || timer) return;
      timer = setTimeout(() => {
        timer = undefined;
        void loaders.sales();
      }, POPULARITY_REFRESH_MS);
    };
    window.addEventListener(DB_UPDATED_EVENT, onUpdated);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(DB_UPDATED_EVENT, onUpdated);
    };
  }, [loaders, wantPopularity]);

  const tree = useMemo(() => new ButtonTree(catalogue.buttons), [catalogue.buttons]);
  const popularity = useMemo(() => popularityCounts(sales, tree, catalogue.linksByItem, new Date()), [catalogue.linksByItem, sales, tree]);
  const itemById = useMemo(() => new Map(catalogue.items.map((item) => [item.id, item])), [catalogue.items]);
  const stockEntries = useMemo(() => stockSearchEntries(catalogue.items, tree, catalogue.linksByItem, searchTexts), [catalogue.items, catalogue.linksByItem, searchTexts, tree]);
  const buttonEntries = useMemo(() => {
    const first = new Map<string, TillStockItem | undefined>([...catalogue.itemsByButton].map(([id, list]) => [id, list[0]]));
    return buttonSearchEntries(tree, first);
  }, [catalogue.itemsByButton, tree]);

  return {
    catalogue,
    tree,
    popularity,
    promoCodes,
    gateways,
    manager,
    itemById,
    stockEntries,
    buttonEntries,
    loaded,
    reloadCatalogue: loaders?.reloadAll ?? (async () => EMPTY_CATALOGUE),
  };
}
