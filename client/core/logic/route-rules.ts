/** Which pages a visitor may reach, and where the frame sends them instead. */
import { canAccess, pageAccessKey, type RoleAccessConfig } from './can-access';

const PUBLIC_PATHS = new Set([
  '/',
  '/login',
  '/forgot-password',
  '/security',
  '/privacy-policy',
  '/terms-of-service',
  '/dpa',
  '/get-started',
  '/downloads',
  '/guide',
  '/contact',
]);
const PUBLIC_PREFIXES = ['/auth/', '/downloads/', '/public/', '/.well-known/'];

/** Pages of a shop's till and back office, which platform staff never use. */
const SHOP_PAGES = ['/dashboard', '/pos', '/repairs', '/customers', '/inventory', '/sales-records', '/reports', '/search', '/staff'];

export const SELECT_SHOP_PATH = '/select-shop';

/** A path compared by the routing rules: without its query, one trailing "/" removed, "" as "/". */
export function normalisePath(path: string): string {
  const bare = path.split(/[?#]/, 1)[0] ?? '';
  const trimmed = bare.length > 1 && bare.endsWith('/') ? bare.slice(0, -1) : bare;
  return trimmed === '' ? '/' : trimmed;
}

function isUnder(path: string, base: string): boolean {
  return path === base || path.startsWith(`${base}/`);
}

export function isPublicPath(path: string): boolean {
  const p = normalisePath(path);
  return PUBLIC_PATHS.has(p) || PUBLIC_PREFIXES.some((prefix) => p.startsWith(prefix));
}

export function isShopPage(path: string): boolean {
  const p = normalisePath(path);
  return SHOP_PAGES.some((base) => isUnder(p, base));
}

/** What the frame knows about the visitor when it routes. */
export interface RoutingSession {
  loading: boolean;
  signedIn: boolean;
  shopsReady: boolean;
  shopCount: number;
  hasActiveShop: boolean;
  isOwner: boolean;
  isAdmin: boolean;
}

export type RouteDecision =
  | { kind: 'connecting' }
  | { kind: 'redirect'; to: string; warning?: string }
  | { kind: 'show'; frame: 'bare' | 'no-nav' | 'full' };

/** Where a signed-in user whose shops are known starts. */
export function startPageFor(session: RoutingSession): string {
  if (session.isOwner || session.isAdmin) return '/admin';
  if (session.shopCount === 0) return '/get-started';
  if (session.shopCount > 1 && !session.hasActiveShop) return SELECT_SHOP_PATH;
  return '/dashboard';
}

/** The routing rules, in order, for a path and the session (redirects replace the history entry). */
export function decideRoute(path: string, session: RoutingSession): RouteDecision {
  const p = normalisePath(path);
  const isPublic = isPublicPath(p);
  const isPlatform = session.isOwner || session.isAdmin;

  if (session.loading) return isPublic ? { kind: 'show', frame: 'bare' } : { kind: 'connecting' };

  if (session.signedIn && session.shopsReady && (p === '/login' || p === '/forgot-password')) {
    return { kind: 'redirect', to: startPageFor(session) };
  }
  if (session.signedIn && isPlatform && isShopPage(p)) return { kind: 'redirect', to: '/admin' };
  // Public pages stay reachable (the shop picker's "Create New Shop" leads to one),
  // and platform staff keep their console.
  if (
    session.signedIn &&
    session.shopCount > 1 &&
    !session.hasActiveShop &&
    p !== SELECT_SHOP_PATH &&
    !isPublic &&
    !(isPlatform && isUnder(p, '/admin'))
  ) {
    return { kind: 'redirect', to: SELECT_SHOP_PATH };
  }
  if (session.signedIn && !isPlatform && session.shopsReady && session.shopCount === 0 && !isPublic && p !== SELECT_SHOP_PATH && !isUnder(p, '/admin')) {
    return { kind: 'redirect', to: '/get-started', warning: '[LayoutWrapper] No shops found — redirecting to /get-started' };
  }
  if (!session.signedIn && !isPublic) return { kind: 'redirect', to: '/login' };

  if (isPublic) return { kind: 'show', frame: 'bare' };
  if (p === SELECT_SHOP_PATH) return { kind: 'show', frame: 'no-nav' };
  return { kind: 'show', frame: 'full' };
}

export interface PageAccessInput {
  path: string;
  isOwner: boolean;
  isAdmin: boolean;
  /** Role of the staff member at the till, or none. */
  staffRole: string | null;
  /** Whether the screen lock is shown over the page. */
  screenLocked: boolean;
  /** The shop has no staff yet and its account is adding the first one (Settings only). */
  staffSetup?: boolean;
  roleAccess: RoleAccessConfig | null | undefined;
}

/** Whether a framed page may be drawn: "allowed", or "denied" (the access notice replaces it). */
export function decidePageAccess(input: PageAccessInput): 'allowed' | 'denied' {
  const p = normalisePath(input.path);
  if (p === '/login' || p.startsWith('/auth/') || p === SELECT_SHOP_PATH) return 'allowed';
  if (input.isOwner || input.isAdmin) return 'allowed';
  // Without a staff member only the lock screen may cover the page, and Settings
  // while a shop without staff gets its first staff member.
  if (!input.staffRole) return input.screenLocked || (input.staffSetup && p === '/settings') ? 'allowed' : 'denied';
  return canAccess(pageAccessKey(p), input.staffRole, input.roleAccess) ? 'allowed' : 'denied';
}
