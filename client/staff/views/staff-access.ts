/** The page's own staff access: its local store, its backend client and the clock. */
import { getSupabase } from '../../core/data/backend-client';
import { localDb } from '../../core/data/local-store';
import type { StaffAccess } from '../data/staff-records';

export function pageStaffAccess(): StaffAccess {
  return { db: localDb(), client: getSupabase, now: () => new Date() };
}
