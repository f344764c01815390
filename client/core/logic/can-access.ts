/** Page and action access by staff role, after the shop's access rules over the built-in defaults. */

/** The shop's `role_access_config`: access key → roles allowed. */
export type RoleAccessConfig = Record<string, unknown>;

/** Keys that are closed to some roles unless the shop says otherwise; every other key is open. */
export const DEFAULT_ROLE_ACCESS: Readonly<Record<string, readonly string[]>> = {
  stats: ['admin', 'director'],
  'pos:add_inventory_from_scan': ['manager', 'admin', 'director'],
};

/**
 * Whether a staff role may use a page or action. No role: never. The shop's own
 * list for the key wins when it is a list (an empty list closes the key to
 * everyone); else the built-in default; with neither, every role may.
 */
export function canAccess(key: string, role: string | null | undefined, config: RoleAccessConfig | null | undefined): boolean {
  if (!role) return false;
  const own = config && Object.prototype.hasOwnProperty.call(config, key) ? config[key] : undefined;
  const fallback = Object.prototype.hasOwnProperty.call(DEFAULT_ROLE_ACCESS, key) ? DEFAULT_ROLE_ACCESS[key] : undefined;
  const allowed = Array.isArray(own) ? own : fallback;
  if (!allowed) return true;
  return allowed.includes(role);
}

/** The access key of a page: the path without its leading "/" and any query; "dashboard" for "/". */
export function pageKeyOf(path: string): string {
  const bare = path.split(/[?#]/, 1)[0] ?? '';
  const key = bare.replace(/^\/+/, '').replace(/\/+$/, '');
  return key === '' ? 'dashboard' : key;
}

/** The key that guards a page and its sub-pages ("/repairs/abc" is guarded by "repairs"). */
export function pageAccessKey(path: string): string {
  return pageKeyOf(path).split('/', 1)[0] ?? 'dashboard';
}
