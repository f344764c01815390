/**
 * The access-rules editor: one row per access key, one column per role. The
 * grid is loaded from the shop's `role_access_config` and saved back so that
 * saving what was loaded changes nothing — an empty list that closes a page
 * stays empty, and keys the editor does not know are kept.
 */
import { DEFAULT_ROLE_ACCESS, type RoleAccessConfig } from '../../core/logic/can-access';
import { isStaffRole, STAFF_ROLES } from '../../core/logic/staff-roles';

/** The editor's rows, in order: the access key and its label. */
export const ACCESS_KEYS: readonly { key: string; label: string }[] = [
  { key: 'dashboard', label: 'Dashboard' },
  { key: 'pos', label: 'POS' },
  { key: 'pos:add_inventory_from_scan', label: '→ POS: add inventory from unknown barcode' },
  { key: 'repairs', label: 'Repairs' },
  { key: 'customers', label: 'Customers' },
  { key: 'emails', label: 'Emails' },
  { key: 'inventory', label: 'Inventory' },
  { key: 'sales-records', label: 'Sales Records' },
  { key: 'stats', label: 'Stats (live & historical)' },
  { key: 'reports', label: 'Reports' },
  { key: 'search', label: 'Search' },
  { key: 'staff', label: 'Staff' },
  { key: 'select-shop', label: 'Shop Spaces' },
  { key: 'settings', label: 'Settings (page entry)' },
  { key: 'settings:shop', label: '→ Shop' },
  { key: 'settings:hardware', label: '→ Hardware' },
  { key: 'settings:documents', label: '→ Documents' },
  { key: 'settings:commerce', label: '→ Commerce' },
  { key: 'settings:people', label: '→ People' },
  { key: 'settings:security', label: '→ Security' },
  { key: 'settings:account', label: '→ Account' },
];

/** Access key → roles allowed, for every key of the editor. */
export type AccessGrid = Record<string, string[]>;

/** The roles a key allows when the shop has not said. */
export function defaultRolesFor(key: string): string[] {
  return [...(DEFAULT_ROLE_ACCESS[key] ?? STAFF_ROLES)];
}

export function defaultAccessGrid(): AccessGrid {
  return Object.fromEntries(ACCESS_KEYS.map(({ key }) => [key, defaultRolesFor(key)]));
}

function storedList(config: RoleAccessConfig | null | undefined, key: string): string[] | null {
  if (!config || !Object.prototype.hasOwnProperty.call(config, key)) return null;
  const value = config[key];
  return Array.isArray(value) ? value.filter((role): role is string => typeof role === 'string') : null;
}

/** The grid of the shop's rules: each key's stored list (an empty one included), else its default. */
export function loadAccessGrid(config: RoleAccessConfig | null | undefined): AccessGrid {
  return Object.fromEntries(ACCESS_KEYS.map(({ key }) => [key, storedList(config, key) ?? defaultRolesFor(key)]));
}

/** A role ticked or unticked for a key; lists stay in the editor's role order. */
export function toggleAccess(grid: AccessGrid, key: string, role: string): AccessGrid {
  const current = grid[key] ?? defaultRolesFor(key);
  const next = current.includes(role) ? current.filter((r) => r !== role) : [...current, role];
  const known = STAFF_ROLES.filter((r) => next.includes(r));
  const others = next.filter((r) => !isStaffRole(r));
  return { ...grid, [key]: [...known, ...others] };
}

const sameRoles = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((role) => b.includes(role));

/**
 * The rules to store: the shop's map with every key the grid changed
 * against what was loaded from it. Keys left as loaded keep their stored
 * entry, or stay absent when they were absent.
 */
export function accessConfigFromGrid(grid: AccessGrid, stored: RoleAccessConfig | null | undefined): Record<string, unknown> {
  const loaded = loadAccessGrid(stored);
  const next: Record<string, unknown> = { ...(stored ?? {}) };
  for (const { key } of ACCESS_KEYS) {
    const roles = grid[key] ?? loaded[key]!;
    if (!sameRoles(roles, loaded[key]!)) next[key] = [...roles];
  }
  return next;
}

/** Whether the grid differs from the shop's stored rules. */
export function isGridChanged(grid: AccessGrid, stored: RoleAccessConfig | null | undefined): boolean {
  const loaded = loadAccessGrid(stored);
  return ACCESS_KEYS.some(({ key }) => !sameRoles(grid[key] ?? loaded[key]!, loaded[key]!));
}
