/** The unread count on the side bar's Emails item, asked of the mailbox route. */
import type { ApiAccess } from './api-access';

export const UNREAD_POLL_MS = 60_000;
/** Announced by the Emails page whenever it learns a new count (`detail` = the count). */
export const MAIL_UNREAD_EVENT = 'tillora-mail-unread';
const UNREAD_TIMEOUT_MS = 10_000;

/**
 * The shop's unread count. A route that is not available here (404, 503)
 * means no mailbox: 0. Any other failure answers null so the last count stays.
 */
export async function fetchUnreadCount(shopId: string, api: ApiAccess): Promise<number | null> {
  try {
    const response = await (api.fetchImpl ?? fetch)(`${api.baseUrl}/api/mailbox`, {
      method: 'POST',
      headers: await api.headers(),
      body: JSON.stringify({ action: 'unreadCount', shopId }),
      signal: AbortSignal.timeout(UNREAD_TIMEOUT_MS),
    });
    if (response.status === 404 || response.status === 503) return 0;
    if (!response.ok) return null;
    const body = (await response.json()) as { count?: unknown };
    const count = Number(body.count);
    return Number.isFinite(count) && count >= 0 ? Math.floor(count) : null;
  } catch {
    return null;
  }
}
