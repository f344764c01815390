/**
 * What each staff role may do besides opening pages, and the shop settings
 * that widen some of it. The roles rank in the order the shop's screens list
 * them: sales, technician, manager, admin, director.
 */
import { STAFF_ROLES, isStaffRole, type StaffRole } from '../../core/logic/staff-roles';

/** A role's rank, higher is more; an unknown role ranks below every role. */
export function roleRank(role: string | null | undefined): number {
  return isStaffRole(role) ? STAFF_ROLES.indexOf(role) : -1;
}

/**
 * The roles someone may give, to anyone, themselves included: none above
 * their own. Without a role (nobody at the till) none.
 */
export function assignableRoles(actorRole: string | null | undefined): StaffRole[] {
  const rank = roleRank(actorRole);
  return STAFF_ROLES.filter((role) => STAFF_ROLES.indexOf(role) <= rank);
}

export function canAssignRole(actorRole: string | null | undefined, role: string | null | undefined): boolean {
  return isStaffRole(role) && roleRank(role) <= roleRank(actorRole);
}

/**
 * Whether someone may change a staff member's record, PIN or status. A PIN
 * set on a higher role's record would let its setter sign in as that role,
 * so records above the actor's own role are out of reach.
 */
export function canManageStaffMember(actorRole: string | null | undefined, memberRole: string | null | undefined): boolean {
  const rank = roleRank(actorRole);
  return rank >= 0 && (isStaffRole(memberRole) ? roleRank(memberRole) : 0) <= rank;
}

type Settings = Record<string, unknown> | null | undefined;

function roleList(value: unknown): StaffRole[] | null {
  return Array.isArray(value) ? value.filter(isStaffRole) : null;
}

/** Who manages the staff diary besides "director": the setting, else "director" and "admin". */
export const DEFAULT_DIARY_MANAGER_ROLES: readonly StaffRole[] = ['director', 'admin'];

export function diaryManagerRoles(settings: Settings): StaffRole[] {
  return roleList(settings?.diary_manager_roles) ?? [...DEFAULT_DIARY_MANAGER_ROLES];
}

export function canManageDiary(role: string | null | undefined, settings: Settings): boolean {
  return role === 'director' || (isStaffRole(role) && diaryManagerRoles(settings).includes(role));
}

/** Roles that may be allowed to re-assign a sale to another staff member. */
const REASSIGN_CAPABLE: readonly StaffRole[] = ['director', 'admin', 'manager'];

/** The roles that may re-assign a sale: the valid ones of the setting, else "director". */
export function saleStaffReassignRoles(settings: Settings): StaffRole[] {
  const valid = (roleList(settings?.sale_staff_reassign_roles) ?? []).filter((role) => REASSIGN_CAPABLE.includes(role));
  return valid.length ? [...new Set(valid)] : ['director'];
}

/** Who may act on the sales records beyond the staff role (the platform's own people). */
export interface PlatformFlags {
  isOwner?: boolean;
  isAdmin?: boolean;
}

export function canReassignSale(role: string | null | undefined, settings: Settings, platform: PlatformFlags = {}): boolean {
  if (platform.isOwner || platform.isAdmin) return true;
  return isStaffRole(role) && saleStaffReassignRoles(settings).includes(role);
}

/** Roles that delete a repair without the manager PIN, unless the shop says otherwise. */
export const DEFAULT_REPAIR_DELETE_ROLES: readonly StaffRole[] = ['admin', 'director'];

export function canDeleteRepairWithoutPin(role: string | null | undefined, settings: Settings, platform: PlatformFlags = {}): boolean {
  if (platform.isAdmin) return true;
  const roles = roleList(settings?.repair_delete_roles) ?? [...DEFAULT_REPAIR_DELETE_ROLES];
  return isStaffRole(role) && roles.includes(role);
}

const atLeast = (role: string | null | undefined, lowest: StaffRole) => roleRank(role) >= STAFF_ROLES.indexOf(lowest);

/** Editing and deleting stock items and their audit history; the others see them "View Only". */
export const canEditStock = (role: string | null | undefined): boolean => atLeast(role, 'manager');
/** Roles whose PIN a stock action that asks for a manager PIN accepts. */
export const MANAGER_PIN_ROLES: readonly StaffRole[] = ['manager', 'admin', 'director'];
/** Exporting and importing the customer list. */
export const canExportCustomers = (role: string | null | undefined): boolean => atLeast(role, 'admin');

/** Deleting a sale after the director password; a repair payment only by the platform owner. */
export function canDeleteSale(role: string | null | undefined, saleType: string | null | undefined, platform: PlatformFlags = {}): boolean {
  if (saleType === 'repair_payment') return !!platform.isOwner;
  return !!(platform.isOwner || platform.isAdmin) || atLeast(role, 'manager');
}

/** Correcting a sale's payment method. */
export function canCorrectPaymentMethod(role: string | null | undefined, platform: PlatformFlags = {}): boolean {
  return !!(platform.isOwner || platform.isAdmin) || atLeast(role, 'manager');
}

/** Printing and exporting the sales list. */
export function canPrintSalesList(role: string | null | undefined, platform: PlatformFlags = {}): boolean {
  return !!(platform.isOwner || platform.isAdmin) || role === 'director' || role === 'manager';
}

/** Repair statuses, the refund PIN, sale re-assignment roles and the e-mail recipients. */
export const isDirector = (role: string | null | undefined): boolean => role === 'director';
/** The "Shop Spaces" box and "Director Access" in Settings. */
export const canSeeShopSpaces = (role: string | null | undefined): boolean => role === 'director' || role === 'admin';
