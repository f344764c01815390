/** The side bar's items: the shop menu after the shop's layout and the staff role, or the owner menu. */
import { canAccess, pageAccessKey, type RoleAccessConfig } from './can-access';

export interface NavItem {
  href: string;
  label: string;
  /** Name of the item's icon in the frame's icon set. */
  icon: string;
}

/** The hrefs a shop's `nav_layout` may name, in their reference order. */
export const NAV_REFERENCE_HREFS = [
  '/dashboard',
  '/pos',
  '/repairs',
  '/customers',
  '/emails',
  '/inventory',
  '/sales-records',
  '/reports',
  '/search',
  '/staff',
  '/stats',
  '/settings',
] as const;

const SHOP_MENU: readonly NavItem[] = [
  { href: '/dashboard', label: 'Dashboard', icon: 'dashboard' },
  { href: '/pos', label: 'POS', icon: 'pos' },
  { href: '/customers', label: 'Customers', icon: 'customers' },
  { href: '/emails', label: 'Emails', icon: 'emails' },
  { href: '/inventory', label: 'Inventory', icon: 'inventory' },
  { href: '/sales-records', label: 'Sales Records', icon: 'sales' },
  { href: '/reports', label: 'Reports', icon: 'reports' },
  { href: '/search', label: 'Search', icon: 'search' },
  { href: '/staff', label: 'Staff', icon: 'staff' },
  { href: '/stats', label: 'Stats', icon: 'stats' },
  { href: '/settings', label: 'Settings', icon: 'settings' },
];

export const OWNER_MENU: readonly NavItem[] = [
  { href: '/admin?tab=shops', label: 'Shops', icon: 'shops' },
  { href: '/admin?tab=users', label: 'Users', icon: 'users' },
  { href: '/admin?tab=audit', label: 'Audit Log', icon: 'audit' },
  { href: '/admin?tab=platform', label: 'Platform', icon: 'platform' },
  { href: '/admin?tab=email', label: 'Email Branding', icon: 'emails' },
  { href: '/admin?tab=receipt-branding', label: 'Receipt Branding', icon: 'receipt' },
  { href: '/admin?tab=email-routing', label: 'Email Routing', icon: 'routing' },
  { href: '/admin?tab=email-templates', label: 'Email Templates', icon: 'templates' },
  { href: '/settings', label: 'Account', icon: 'account' },
];

export interface NavLayout {
  order: string[];
  hidden: string[];
}

function hrefList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const known = NAV_REFERENCE_HREFS as readonly string[];
  return value.filter((href): href is string => typeof href === 'string' && known.includes(href));
}

/**
 * The shop's `nav_layout` made safe to use: unknown hrefs dropped, missing
 * ones appended in reference order, and Settings never hidden.
 */
export function normaliseNavLayout(raw: unknown): NavLayout {
  const source = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const order = [...new Set(hrefList(source.order))];
  for (const href of NAV_REFERENCE_HREFS) if (!order.includes(href)) order.push(href);
  const hidden = [...new Set(hrefList(source.hidden))].filter((href) => href !== '/settings');
  return { order, hidden };
}

function itemPath(href: string): string {
  return href.split('?', 1)[0] ?? href;
}

/** Items after the layout: hidden paths removed, the rest in the layout's order (unknown paths last). */
export function applyNavLayout(items: readonly NavItem[], raw: unknown): NavItem[] {
  const layout = normaliseNavLayout(raw);
  const rank = (item: NavItem) => {
    const index = layout.order.indexOf(itemPath(item.href));
    return index < 0 ? 1000 : index;
  };
  return items
    .filter((item) => !layout.hidden.includes(itemPath(item.href)))
    .map((item, position) => ({ item, position }))
    .sort((a, b) => rank(a.item) - rank(b.item) || a.position - b.position)
    .map(({ item }) => item);
}

export interface NavInput {
  isOwner: boolean;
  isAdmin: boolean;
  /** Whether the active shop's type shows the repairs module, and its label. */
  showRepairsModule: boolean;
  repairsLabel: string;
  navLayout: unknown;
  staffRole: string | null;
  roleAccess: RoleAccessConfig | null | undefined;
}

/** The menu the side bar shows. */
export function buildNavigation(input: NavInput): NavItem[] {
  if (input.isOwner) return [...OWNER_MENU];
  const items = [...SHOP_MENU];
  if (input.showRepairsModule) items.splice(2, 0, { href: '/repairs', label: input.repairsLabel, icon: 'repairs' });
  const laidOut = applyNavLayout(items, input.navLayout);
  if (input.isAdmin) laidOut.push({ href: '/admin', label: 'Admin', icon: 'admin' });
  return laidOut.filter((item) => canAccess(pageAccessKey(itemPath(item.href)), input.staffRole, input.roleAccess));
}

/** Whether an item is the current page: same path or below it; admin items by their `tab` (none = "shops"). */
export function isNavItemActive(href: string, pathname: string, search: string): boolean {
  const [path = '', query = ''] = href.split('?');
  const current = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  if (!(current === path || current.startsWith(`${path}/`))) return false;
  if (path !== '/admin') return true;
  const wanted = new URLSearchParams(query).get('tab');
  if (wanted === null) return true;
  return (new URLSearchParams(search).get('tab') ?? 'shops') === wanted;
}

/** The unread badge: the number, "99+" above 99, nothing at 0. */
export function unreadBadge(count: number): string {
  if (count <= 0) return '';
  return count > 99 ? '99+' : String(count);
}

/** The staff badge's idle countdown: minutes, ":" and two-digit seconds, seconds rounded up. */
export function formatIdleRemaining(ms: number): { text: string; warning: boolean } {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  const text = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  return { text, warning: ms < 30_000 };
}

export type SidebarMode = 'full' | 'icons' | 'hidden';

export function nextSidebarMode(mode: SidebarMode): SidebarMode {
  return mode === 'full' ? 'icons' : mode === 'icons' ? 'hidden' : 'full';
}

export function parseSidebarMode(value: string | null): SidebarMode {
  return value === 'icons' || value === 'hidden' ? value : 'full';
}

/** The account block's name: owner, shop settings' name, the shop's name, the user's e-mail, or the product. */
export function accountDisplayName(input: { isOwner: boolean; settingsShopName?: unknown; shopName?: string | null; email?: string | null }): string {
  if (input.isOwner) return 'Platform Owner';
  if (typeof input.settingsShopName === 'string' && input.settingsShopName.trim()) return input.settingsShopName;
  if (input.shopName) return input.shopName;
  if (input.email) return input.email;
  return 'Tillora POS';
}
