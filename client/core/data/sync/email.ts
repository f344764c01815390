/**
 * The offline e-mail queue: e-mails wait in the local store until the
 * send-email route takes them; sent ones stay with their `sent_at`.
 */
import type { QueuedEmail } from '../local-db';
import { errorText, type EmailSendResult, type SyncContext } from './context';

const EMAIL_MAX_ATTEMPTS = 5;

export class EmailQueue {
  constructor(private readonly ctx: SyncContext) {}

  /** Puts an e-mail in the local queue. */
  async queueEmailForSend(email: { to: string; subject: string; html: string; shop_id?: string | null; from_name?: string | null; from_address?: string | null; purpose?: string }): Promise<QueuedEmail> {
    const record: QueuedEmail = {
      id: this.ctx.makeId(),
      to: email.to,
      subject: email.subject,
      html: email.html,
      shop_id: email.shop_id ?? null,
      from_name: email.from_name ?? null,
      from_address: email.from_address ?? null,
      purpose: email.purpose ?? 'generic',
      created_at: this.ctx.nowIso(),
      attempts: 0,
      error: null,
      sent_at: null,
    };
    await this.ctx.db.emailQueue.add(record);
    this.ctx.logger.log(`[EmailQueue] Queued email to ${record.to} — ${record.subject}`);
    return record;
  }

  /** Sends the queued e-mails that have not failed five times. */
  async flushEmailQueue(): Promise<void> {
    const { db, logger } = this.ctx;
    if (!this.ctx.online()) return;
    const due = (await db.emailQueue.toArray()).filter((email) => !email.sent_at && email.attempts < EMAIL_MAX_ATTEMPTS);
    if (!due.length) return;
    logger.log(`[EmailQueue] Processing ${due.length} pending emails...`);
    for (const email of due) {
      let result: EmailSendResult;
      try {
        result = await this.ctx.sendEmail(email);
      } catch (error) {
        result = { ok: false, error: errorText(error) || 'Network error' };
      }
      if (result.ok) {
        await db.emailQueue.update(email.id, { sent_at: this.ctx.nowIso(), error: null });
        logger.log(`[EmailQueue] Sent: ${email.to} — ${email.subject}`);
      } else {
        await db.emailQueue.update(email.id, { attempts: email.attempts + 1, error: result.error || 'API unavailable' });
      }
    }
  }
}
