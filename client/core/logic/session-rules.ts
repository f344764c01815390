/** The session's choices as plain functions: the shop list, the active shop, the cached session. */

export interface ShopRow {
  id: string;
  name: string;
  slug: string | null;
  shop_type: string | null;
  crm_workspace_id: string | null;
}

/** Member shops in membership order, then owned shops that are not memberships; no id twice. */
export function mergeShopLists<T extends { id: string }>(memberOrder: readonly string[], memberShops: readonly T[], ownedShops: readonly T[]): T[] {
  const byId = new Map(memberShops.map((shop) => [shop.id, shop]));
  const seen = new Set<string>();
  const out: T[] = [];
  const add = (shop: T | undefined) => {
    if (shop && !seen.has(shop.id)) {
      seen.add(shop.id);
      out.push(shop);
    }
  };
  for (const id of memberOrder) add(byId.get(id));
  for (const shop of ownedShops) add(shop);
  return out;
}

/**
 * The active shop: the stored choice when still in the list; else the only shop;
 * else none — and the profile's choice wins when it names a listed shop.
 */
export function chooseActiveShop<T extends { id: string }>(shops: readonly T[], storedId: string | null, profileActiveId: string | null): T | null {
  let chosen = shops.find((shop) => shop.id === storedId) ?? (shops.length === 1 ? shops[0]! : null);
  const fromProfile = profileActiveId ? shops.find((shop) => shop.id === profileActiveId) : undefined;
  if (fromProfile) chosen = fromProfile;
  return chosen;
}

const SHOP_TYPE_LABELS: Record<string, string> = {
  phone_repair: 'Phone Repair',
  electronics_repair: 'Electronics Repair',
  computer_repair: 'Computer Repair',
  vehicle_garage: 'Vehicle Garage',
  retail: 'Retail',
  general: 'General Business',
  custom: 'Custom',
};

export function shopTypeLabel(type: string | null | undefined): string {
  return (type && SHOP_TYPE_LABELS[type]) || 'Shop';
}

/** The shops cache as stored: `{userId, shops, savedAt}`. */
export interface ShopsCache<T> {
  userId: string;
  shops: T[];
  savedAt: string;
}

/** The cached shops of this user, or an empty list (another user's cache or a broken entry). */
export function cachedShopsFor<T>(text: string | null, userId: string): T[] {
  if (!text) return [];
  try {
    const cache = JSON.parse(text) as Partial<ShopsCache<T>>;
    return cache.userId === userId && Array.isArray(cache.shops) ? cache.shops : [];
  } catch {
    return [];
  }
}

/** A user found in a stored session entry (`user`, or `session.user`). */
export interface CachedUser {
  id: string;
  email: string | null;
}

/** The user of the first "sb-…-auth-token" entry that holds one with an id. */
export function findCachedSessionUser(entries: ReadonlyArray<readonly [string, string | null]>): CachedUser | null {
  for (const [key, text] of entries) {
    if (!key.startsWith('sb-') || !key.endsWith('-auth-token') || !text) continue;
    try {
      const value = JSON.parse(text) as { user?: { id?: unknown; email?: unknown }; session?: { user?: { id?: unknown; email?: unknown } } };
      const user = value.user ?? value.session?.user;
      if (user && typeof user.id === 'string' && user.id) {
        return { id: user.id, email: typeof user.email === 'string' ? user.email : null };
      }
    } catch {
      // not a session entry
    }
  }
  return null;
}

/** Whether the e-mail is the configured platform owner's (none configured: nobody is). */
export function isPlatformOwnerEmail(email: string | null | undefined, ownerEmail: string): boolean {
  const owner = ownerEmail.trim().toLowerCase();
  return owner !== '' && (email ?? '').trim().toLowerCase() === owner;
}

/** A `next` address that stays on this site: begins with "/" but not "//" (nor a backslash trick). */
export function isSafeNextPath(next: string | null | undefined): next is string {
  return typeof next === 'string' && next.startsWith('/') && !next.startsWith('//') && !next.startsWith('/\\');
}
