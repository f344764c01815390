/** Sending the low-stock list to the shop's low-stock recipient. */
import { queueEmailForSend } from '../../core/data/local-store';
import { sendEmail, toQueued, type OutgoingEmail } from '../../core/data/server-routes';
import { EMAIL_QUEUED_MESSAGE } from '../../core/logic/server-answers';
import { emailAddressesIn, lowStockBody, lowStockEmailItems, lowStockSubject, NO_LOW_ITEMS_MESSAGE, NO_RECIPIENT_SENDER_MESSAGE } from '../logic/low-stock-email';
import type { InventoryItem } from '../logic/stock-records';
import { pageStockDeps, type StockDeps } from './stock-deps';

export type MailSender = (email: OutgoingEmail) => Promise<{ success: boolean; error?: string; queued?: boolean }>;

/** Sends through the server; when the server has no mail set up (503) or cannot be reached, the mail waits in the queue. */
export const pageMailSender: MailSender = (email) => sendEmail(email, (queued) => queueEmailForSend(toQueued(queued)));

export interface LowStockMailContext {
  shopId: string;
  shopName: string | null;
  settings: Record<string, unknown>;
}

/** The low-stock list of the shop's tracked low items, e-mailed to the low-stock recipients. */
export async function sendLowStockList(context: LowStockMailContext, send: MailSender = pageMailSender, deps: StockDeps = pageStockDeps()): Promise<{ ok: boolean; message: string }> {
  const recipients = emailAddressesIn(context.settings.low_stock_email);
  if (!recipients.length) return { ok: false, message: NO_RECIPIENT_SENDER_MESSAGE };
  const items = lowStockEmailItems((await deps.db.inventory.where('shop_id').equals(context.shopId).toArray()) as unknown as InventoryItem[]);
  if (!items.length) return { ok: false, message: NO_LOW_ITEMS_MESSAGE };
  const to = recipients.join(', ');
  const smtp = context.settings.smtp_enabled === true;
  const fromName = (smtp ? context.settings.smtp_from_name : null) ?? context.settings.shop_name ?? context.shopName;
  const fromAddress = (smtp ? context.settings.smtp_from_email : null) ?? context.settings.shop_email;
  const result = await send({
    to,
    subject: lowStockSubject(items, context.shopName),
    html: lowStockBody(items, context.shopName),
    purpose: 'low_stock_reminder',
    shopId: context.shopId,
    fromName: typeof fromName === 'string' ? fromName : null,
    fromAddress: typeof fromAddress === 'string' ? fromAddress : null,
  });
  if (!result.success) return { ok: false, message: result.error || 'Failed to send email' };
  if (result.queued) return { ok: true, message: EMAIL_QUEUED_MESSAGE };
  return { ok: true, message: `Low-stock list emailed to ${to}.` };
}
