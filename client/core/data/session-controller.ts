/**
 * The session behind `useSession()`: start-up, the shop list and its cache,
 * the active shop (and its synchroniser), the platform flags, the reactions
 * to authentication changes and sign-out. It never blocks on the network:
 * every backend call is raced, and a cached session and shop list keep a
 * till usable offline.
 */
import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
import { withNetworkTimeout, isTimedOut, type TimedOut } from '../logic/network-timeout';
import { cachedShopsFor, chooseActiveShop, findCachedSessionUser, isPlatformOwnerEmail, mergeShopLists } from '../logic/session-rules';
import { deployment, isOnline, isNativeMobile, type BackendClient } from './backend-client';
import { clearStaff, getCurrentStaff, subscribeStaff } from './current-staff';
import type { SyncEngine } from './sync-engine';
import type { ActionResult, SessionState, SessionUser, Shop } from './session-context';

const SESSION_TIMEOUT_MS = 5000;
const PLATFORM_CHECK_TIMEOUT_MS = 4000;
const SHOP_LOAD_TIMEOUT_MS = 8000;
/** Without a cached shop list there is nothing to show instead: the load is given this long. */
const SHOP_FIRST_LOAD_TIMEOUT_MS = 60_000;
const SAFETY_TIMEOUT_MS = 12_000;
const LIGHT_SYNC_MIN_GAP_MS = 5000;
const PREFETCH_DELAY_MS = 5000;
const STAFF_UNLOCK_SYNC_DELAY_MS = 2500;

const SHOP_COLUMNS = 'id, name, slug, shop_type, crm_workspace_id';

export const SESSION_KEYS = {
  shopId: 'tillora-pos-shop-id',
  activeShopId: 'tillora-pos-active-shop-id',
  lastUserId: 'tillora-pos-last-user-id',
  shopsCache: 'tillora-pos-shops-cache',
  keepSignedIn: 'tillora-pos-keep-signed-in',
  currentStaff: 'tillora-pos-current-staff',
  pageState: 'tillora-pos-page-state',
  lastStaffId: 'tillora-pos-last-staff-id',
  nativeInit: 'tillora-pos-native-init',
} as const;

type Fields = Pick<SessionState, 'user' | 'shops' | 'activeShop' | 'loading' | 'shopsReady' | 'isOwner' | 'isAdmin'>;

export interface SessionControllerDeps {
  client: BackendClient;
  engine: SyncEngine;
  /** Goes to an address of the client (replacing the history entry). */
  navigate: (path: string) => void;
  logger?: Pick<Console, 'log' | 'warn' | 'error'>;
}

/** The session of one page. Views subscribe and read `snapshot()`. */
export class SessionController {
  private fields: Fields = { user: null, shops: [], activeShop: null, loading: true, shopsReady: false, isOwner: false, isAdmin: false };
  private state: SessionState;
  private readonly listeners = new Set<() => void>();
  private handledUserId: string | null = null;
  private stopLiveSync: (() => void) | null = null;
  private liveShopId: string | null = null;
  private lightSync: Promise<void> | null = null;
  private lightSyncFinishedAt = 0;
  private readonly cleanups: (() => void)[] = [];
  private readonly client: BackendClient;
  private readonly engine: SyncEngine;
  private readonly navigate: (path: string) => void;
  private readonly logger: Pick<Console, 'log' | 'warn' | 'error'>;

  constructor(deps: SessionControllerDeps) {
    this.client = deps.client;
    this.engine = deps.engine;
    this.navigate = deps.navigate;
    this.logger = deps.logger ?? console;
    this.state = this.build();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): SessionState => this.state;

  private build(): SessionState {
    return {
      ...this.fields,
      shop: this.fields.activeShop,
      currentStaff: getCurrentStaff(),
      setActiveShop: this.setActiveShop,
      refreshShops: this.refreshShops,
      signOut: this.signOut,
    };
  }

  private set(patch: Partial<Fields>): void {
    this.fields = { ...this.fields, ...patch };
    this.state = this.build();
    for (const listener of [...this.listeners]) listener();
  }

  // ------------------------------------------------------------ start-up

  /** Runs once per page load. */
  async start(): Promise<void> {
    this.nativeInitCleanup();
    const safety = setTimeout(() => {
      if (this.fields.loading) {
        this.logger.warn('[AuthProvider] Absolute safety timeout fired — forcing loading=false');
        this.set({ loading: false, shopsReady: true });
      }
    }, SAFETY_TIMEOUT_MS);
    this.cleanups.push(() => clearTimeout(safety));
    this.cleanups.push(subscribeStaff(() => this.set({})));
    this.listenToPageEvents();

    const user = await this.currentUser();
    const { data } = this.client.auth.onAuthStateChange((event, session) => {
      // The service must not be awaited inside its own callback: defer the work.
      setTimeout(() => void this.onAuthChange(event, session), 0);
    });
    this.cleanups.push(() => data.subscription.unsubscribe());
    if (user) await this.openUser(user);
    else this.set({ shopsReady: true, loading: false });
  }

  stop(): void {
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.stopLiveSync?.();
    this.stopLiveSync = null;
    this.liveShopId = null;
  }

  private nativeInitCleanup(): void {
    if (typeof window === 'undefined') return;
    if (!isNativeMobile() && !navigator.userAgent.includes('Tillora POS')) return;
    try {
      if (window.localStorage.getItem(SESSION_KEYS.nativeInit) === 'true') return;
      window.localStorage.clear();
      window.sessionStorage.clear();
      for (const cookie of document.cookie.split(';')) {
        const name = cookie.split('=')[0]?.trim();
        if (!name) continue;
        document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/`;
        document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/; domain=${window.location.hostname}`;
      }
      void this.client.auth.signOut({ scope: 'local' });
      window.localStorage.setItem(SESSION_KEYS.nativeInit, 'true');
    } catch (error) {
      this.logger.warn('[AuthProvider] Native init cleanup failed:', error);
    }
  }

  private async currentUser(): Promise<SessionUser | null> {
    const answer = await withNetworkTimeout(this.client.auth.getSession(), SESSION_TIMEOUT_MS).catch((error: unknown) => ({ data: null, error }));
    const session = !isTimedOut(answer) && answer.data && 'session' in answer.data ? answer.data.session : null;
    if (session?.user) return { id: session.user.id, email: session.user.email ?? null };
    if (isTimedOut(answer) || answer.error) {
      const entries: [string, string | null][] = [];
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key) entries.push([key, localStorage.getItem(key)]);
      }
      const cached = findCachedSessionUser(entries);
      if (cached) {
        this.logger.warn('[AuthProvider] getSession timed out — using cached session');
        return cached;
      }
    }
    return null;
  }

  /** Start-up steps for a signed-in user: a new user empties the store, then flags and shops. */
  private async openUser(user: SessionUser): Promise<void> {
    this.handledUserId = user.id;
    const lastUser = localStorage.getItem(SESSION_KEYS.lastUserId);
    if (lastUser && lastUser !== user.id) await this.forgetPreviousUser();
    localStorage.setItem(SESSION_KEYS.lastUserId, user.id);
    this.set({ user });
    await this.checkPlatformFlags(user);
    const cached = cachedShopsFor<Shop>(localStorage.getItem(SESSION_KEYS.shopsCache), user.id);
    if (cached.length) {
      this.set({ shops: cached });
      this.activate(chooseActiveShop(cached, localStorage.getItem(SESSION_KEYS.activeShopId), null));
    }
    await this.loadShops(user);
    this.set({ shopsReady: true, loading: false });
  }

  /** Another user signs in on this device: nothing of the previous user's shop may remain. */
  private async forgetPreviousUser(): Promise<void> {
    this.stopLiveSync?.();
    this.stopLiveSync = null;
    this.liveShopId = null;
    await this.engine.clearLocalStore();
    localStorage.removeItem(SESSION_KEYS.activeShopId);
    localStorage.removeItem(SESSION_KEYS.shopId);
    localStorage.removeItem(SESSION_KEYS.shopsCache);
    this.set({ shops: [], activeShop: null });
  }

  private async checkPlatformFlags(user: SessionUser): Promise<void> {
    try {
      if (isPlatformOwnerEmail(user.email, deployment().platformOwnerEmail)) {
        this.set({ isOwner: true, isAdmin: true });
        return;
      }
      const answer = await withNetworkTimeout(this.client.from('user_profiles').select('is_super_admin').eq('id', user.id).maybeSingle(), PLATFORM_CHECK_TIMEOUT_MS);
      if (answer.error) throw new Error(answer.error.message);
      this.set({ isOwner: false, isAdmin: (answer.data as { is_super_admin?: boolean } | null)?.is_super_admin === true });
    } catch (error) {
      this.logger.warn('[AuthProvider] Admin check failed:', error instanceof Error ? error.message : error);
      this.set({ isOwner: false, isAdmin: false });
    }
  }

  /** Loads the user's shops (members first, then owned), caches them and chooses the active shop. */
  private async loadShops(user: SessionUser): Promise<void> {
    const load = async (): Promise<{ shops: Shop[]; profileShop: string | null }> => {
      const members = await this.client.from('shop_members').select('shop_id').eq('user_id', user.id).order('created_at', { ascending: true });
      if (members.error) this.logger.warn('[AuthProvider] shop_members query error:', members.error.message);
      const memberIds = (members.data ?? []).map((row: { shop_id: string }) => row.shop_id);
      let memberShops: Shop[] = [];
      if (memberIds.length) {
        const byIds = await this.client.from('shops').select(SHOP_COLUMNS).in('id', memberIds);
        if (byIds.error) this.logger.warn('[AuthProvider] shops by member ids error:', byIds.error.message);
        memberShops = (byIds.data ?? []) as Shop[];
      }
      const owned = await this.client.from('shops').select(SHOP_COLUMNS).eq('owner_user_id', user.id);
      if (owned.error) this.logger.warn('[AuthProvider] owned shops query error:', owned.error.message);
      const profile = await this.client.from('user_profiles').select('active_shop_id').eq('id', user.id).maybeSingle();
      return {
        shops: mergeShopLists(memberIds, memberShops, (owned.data ?? []) as Shop[]),
        profileShop: (profile.data as { active_shop_id?: string | null } | null)?.active_shop_id ?? null,
      };
    };
    const failed = (error: unknown): TimedOut => ({ data: null, error: { message: String(error), code: 'shop_load_failed' }, timedOut: true });
    const loading = load();
    let answer = await withNetworkTimeout(loading, SHOP_LOAD_TIMEOUT_MS).catch(failed);
    if (this.handledUserId !== user.id) return;
    const cached = cachedShopsFor<Shop>(localStorage.getItem(SESSION_KEYS.shopsCache), user.id);
    if (isTimedOut(answer) && answer.error.code !== 'shop_load_failed' && !cached.length) {
      // Nothing cached to fall back on (the first sign-in on this device): an empty list
      // would send an owner to create a shop they already have, so a slow answer is awaited.
      this.logger.warn('[AuthProvider] fetchUserShops is slow — waiting for it (no cached shops)');
      answer = await withNetworkTimeout(loading, SHOP_FIRST_LOAD_TIMEOUT_MS).catch(failed);
      if (this.handledUserId !== user.id) return;
    }
    if (isTimedOut(answer)) {
      if (cached.length) {
        this.logger.warn('[AuthProvider] fetchUserShops failed — using cached shops');
        this.set({ shops: cached });
        this.activate(chooseActiveShop(cached, localStorage.getItem(SESSION_KEYS.activeShopId), null));
      } else {
        this.logger.warn('[AuthProvider] fetchUserShops failed:', answer.error.message);
      }
      return;
    }
    const { shops, profileShop } = answer;
    this.set({ shops });
    if (shops.length) localStorage.setItem(SESSION_KEYS.shopsCache, JSON.stringify({ userId: user.id, shops, savedAt: new Date().toISOString() }));
    if (!shops.length) {
      this.activate(null);
      return;
    }
    this.activate(chooseActiveShop(shops, localStorage.getItem(SESSION_KEYS.activeShopId), profileShop));
  }

  /** Makes a shop active: remembered on the device, seeded, then followed live. */
  private activate(shop: Shop | null): void {
    if (shop) {
      localStorage.setItem(SESSION_KEYS.activeShopId, shop.id);
      localStorage.setItem(SESSION_KEYS.shopId, shop.id);
    }
    this.set({ activeShop: shop });
    if ((shop?.id ?? null) === this.liveShopId) return;
    this.stopLiveSync?.();
    this.stopLiveSync = null;
    this.liveShopId = shop?.id ?? null;
    if (!shop) return;
    const shopId = shop.id;
    void this.engine
      .seedFromSupabase(shopId)
      .then(() => {
        if (this.liveShopId === shopId && !this.stopLiveSync) this.stopLiveSync = this.engine.startLiveSync(shopId);
      })
      .catch((error: unknown) => this.logger.warn('[AuthProvider] seedFromSupabase failed:', error));
  }

  // ------------------------------------------------------------ actions

  setActiveShop = async (shopId: string): Promise<ActionResult> => {
    const user = this.fields.user;
    if (!user) return { success: false, error: 'Not signed in' };
    const cached = cachedShopsFor<Shop>(localStorage.getItem(SESSION_KEYS.shopsCache), user.id);
    let shop = this.fields.shops.find((s) => s.id === shopId) ?? cached.find((s) => s.id === shopId) ?? null;
    if (shop) this.adopt(shop, user.id);
    else {
      const { data, error } = await this.client.from('shops').select(SHOP_COLUMNS).eq('id', shopId).maybeSingle();
      if (error || !data) return { success: false, error: error?.message ?? 'Failed to switch shop' };
      shop = data as Shop;
      this.adopt(shop, user.id);
    }
    void Promise.resolve(this.client.from('user_profiles').update({ active_shop_id: shopId }).eq('id', user.id)).catch(() => undefined);
    void this.engine.seedFromSupabase(shopId).catch((error: unknown) => this.logger.warn('[AuthProvider] seedFromSupabase failed:', error));
    return { success: true };
  };

  private adopt(shop: Shop, userId: string): void {
    const shops = this.fields.shops.some((s) => s.id === shop.id) ? this.fields.shops : [...this.fields.shops, shop];
    this.set({ shops });
    localStorage.setItem(SESSION_KEYS.shopsCache, JSON.stringify({ userId, shops, savedAt: new Date().toISOString() }));
    this.activate(shop);
  }

  refreshShops = async (): Promise<void> => {
    if (this.fields.user) await this.loadShops(this.fields.user);
  };

  signOut = async (): Promise<void> => {
    try {
      await this.client.auth.signOut();
    } catch (error) {
      this.logger.warn('[AuthProvider] signOut failed:', error);
    }
    this.clearSession();
    localStorage.removeItem(SESSION_KEYS.activeShopId);
    localStorage.removeItem(SESSION_KEYS.shopId);
    this.navigate('/login');
  };

  private clearSession(): void {
    this.handledUserId = null;
    this.stopLiveSync?.();
    this.stopLiveSync = null;
    this.liveShopId = null;
    localStorage.removeItem(SESSION_KEYS.shopsCache);
    clearStaff();
    this.set({ user: null, shops: [], activeShop: null, isOwner: false, isAdmin: false, loading: false, shopsReady: true });
  }

  private async onAuthChange(event: AuthChangeEvent, session: Session | null): Promise<void> {
    const user = session?.user ? { id: session.user.id, email: session.user.email ?? null } : null;
    if (!user) {
      if (event === 'INITIAL_SESSION' || !this.fields.user) return;
      this.clearSession();
      // WARNING: the last user's id is kept on purpose. It is how the next sign-in
      // knows that another user arrived and empties the local store first.
      sessionStorage.removeItem(SESSION_KEYS.pageState);
      sessionStorage.removeItem(SESSION_KEYS.lastStaffId);
      return;
    }
    if (user.id === this.handledUserId) {
      if (event !== 'INITIAL_SESSION' && event !== 'SIGNED_IN') void this.loadShops(user);
      return;
    }
    // A new user: forget the till's staff and page state, then open the user.
    clearStaff();
    sessionStorage.removeItem(SESSION_KEYS.pageState);
    sessionStorage.removeItem(SESSION_KEYS.lastStaffId);
    this.set({ loading: true, shopsReady: false });
    await this.openUser(user);
  }

  // ------------------------------------------------------------ page events

  private listenToPageEvents(): void {
    if (typeof window === 'undefined') return;
    const onLockSignOut = () => void this.signOut();
    const onAppUnlocked = () => {
      const shopId = this.fields.activeShop?.id;
      if (shopId) void this.engine.runSerialLater(`prefetch:${shopId}`, () => this.engine.quickSync(shopId), PREFETCH_DELAY_MS);
    };
    const onStaffUnlocked = () => {
      const shopId = this.fields.activeShop?.id;
      if (shopId) setTimeout(() => void this.lightShopSync(shopId), STAFF_UNLOCK_SYNC_DELAY_MS);
    };
    window.addEventListener('app-lock-sign-out', onLockSignOut);
    window.addEventListener('tillora-app-unlocked', onAppUnlocked);
    window.addEventListener('tillora-staff-unlocked', onStaffUnlocked);
    this.cleanups.push(() => {
      window.removeEventListener('app-lock-sign-out', onLockSignOut);
      window.removeEventListener('tillora-app-unlocked', onAppUnlocked);
      window.removeEventListener('tillora-staff-unlocked', onStaffUnlocked);
    });
  }

  private refreshed(shopId: string): void {
    window.dispatchEvent(new CustomEvent('tillora-shop-data-refreshed', { detail: { shopId, silent: true } }));
  }

  /** A light refresh of the shop after an unlock: at most one at a time, not twice within 5 s. */
  lightShopSync = async (shopId: string | null | undefined, options: { force?: boolean } = {}): Promise<void> => {
    if (!shopId) return;
    if (this.lightSync) {
      await this.lightSync;
      this.refreshed(shopId);
      return;
    }
    if (!options.force && Date.now() - this.lightSyncFinishedAt < LIGHT_SYNC_MIN_GAP_MS) {
      this.refreshed(shopId);
      return;
    }
    this.refreshed(shopId);
    this.lightSync = (async () => {
      try {
        if (isOnline()) await this.engine.runSerial(`unlock:${shopId}`, () => this.engine.quickSync(shopId, { transactionDays: 1 }));
      } catch (error) {
        this.logger.warn('[AppRefresh] lightShopSync failed:', error);
      } finally {
        this.lightSyncFinishedAt = Date.now();
        this.lightSync = null;
        this.refreshed(shopId);
      }
    })();
    await this.lightSync;
  };
}
