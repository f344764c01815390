/**
 * Who the signed-in user is to the shop, and the return PIN that lets a
 * manager authorise what a role may not do alone.
 */
import bcrypt from 'bcryptjs';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { withNetworkTimeout } from '../../core/logic/network-timeout';

const ACCESS_TIMEOUT_MS = 3000;

/** Whether the user owns the shop or is one of its administrators (false when it cannot be told). */
export async function isShopAdministrator(shopId: string, userId: string): Promise<boolean> {
  if (!isOnline()) return false;
  try {
    const client = getSupabase();
    const shop = await withNetworkTimeout(client.from('shops').select('owner_user_id').eq('id', shopId).maybeSingle(), ACCESS_TIMEOUT_MS);
    if ((shop.data as { owner_user_id?: string } | null)?.owner_user_id === userId) return true;
    const member = await withNetworkTimeout(client.from('shop_members').select('role').eq('shop_id', shopId).eq('user_id', userId).maybeSingle(), ACCESS_TIMEOUT_MS);
    const role = (member.data as { role?: string } | null)?.role ?? '';
    return ['owner', 'admin'].includes(role);
  } catch {
    return false;
  }
}

/** Checks a typed PIN against the shop's return PIN (kept only as a bcrypt hash). */
export async function checkReturnPin(pin: string, hash: unknown): Promise<boolean> {
  if (typeof hash !== 'string' || !hash || !pin) return false;
  try {
    return await bcrypt.compare(pin, hash);
  } catch {
    return false;
  }
}
