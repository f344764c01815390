/** Who may delete a repair, and when a manager's PIN stands in for the role. */

export const DEFAULT_REPAIR_DELETE_ROLES = ['admin', 'director'];

export type DeleteAccess = 'allowed' | 'manager-pin' | 'refused';

export const MANAGER_PIN_PROMPT = 'Enter the manager or director PIN used for returns to delete this repair.';
export const MANAGER_PIN_NEEDED = 'A manager PIN is needed to delete this repair. A director can turn on the return PIN in Settings.';

/**
 * An administrator of the shop, or a staff member whose role is in
 * `repair_delete_roles`, may delete; otherwise the return PIN (when the shop
 * has one) can authorise it; otherwise nobody at the till can.
 */
export function repairDeleteAccess(isShopAdmin: boolean, staffRole: string | null | undefined, settings: Record<string, unknown> | null | undefined): DeleteAccess {
  const configured = settings?.repair_delete_roles;
  const roles = Array.isArray(configured) ? configured.filter((r): r is string => typeof r === 'string') : DEFAULT_REPAIR_DELETE_ROLES;
  if (isShopAdmin || (staffRole && roles.includes(staffRole))) return 'allowed';
  const pin = settings?.refund_auth_pin;
  if (settings?.refund_require_auth_pin === true && typeof pin === 'string' && pin.trim() !== '') return 'manager-pin';
  return 'refused';
}
