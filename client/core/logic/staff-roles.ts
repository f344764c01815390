/** The five staff roles, in the order the shop's screens list them. */
export const STAFF_ROLES = ['sales', 'technician', 'manager', 'admin', 'director'] as const;
export type StaffRole = (typeof STAFF_ROLES)[number];

export function isStaffRole(value: unknown): value is StaffRole {
  return typeof value === 'string' && (STAFF_ROLES as readonly string[]).includes(value);
}

/** A role as shown to people: "sales" → "Sales". */
export function roleLabel(role: string): string {
  return role ? role.charAt(0).toUpperCase() + role.slice(1) : role;
}
