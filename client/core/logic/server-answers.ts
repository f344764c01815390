/** How the client reads the answers of the product's own server routes. */

/** A 404 or 503 means "this route is not available here": callers take their local fallback. */
export function isRouteUnavailable(status: number): boolean {
  return status === 404 || status === 503;
}

/** The error raised for an answer that should have been JSON and was not. */
export function nonJsonAnswerError(answerOk: boolean, text: string, productWebOrigin: string): string {
  if (!answerOk || text.trimStart().startsWith('<')) {
    return `This feature requires the web dashboard. Please visit ${productWebOrigin} for full admin access.`;
  }
  return 'Invalid response from server.';
}

/** The error text of an answer body: `error` as text, or `error.message`. */
export function answerError(body: unknown): string | null {
  if (typeof body !== 'object' || body === null) return null;
  const error = (body as { error?: unknown }).error;
  if (typeof error === 'string' && error) return error;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return null;
}

/** What to do with the send-email route's answer. */
export type SendEmailOutcome = { kind: 'sent' } | { kind: 'failed'; error: string } | { kind: 'queue' };

export function sendEmailOutcome(status: number, body: unknown): SendEmailOutcome {
  if (status >= 200 && status < 300) return { kind: 'sent' };
  if (isRouteUnavailable(status)) return { kind: 'queue' };
  return { kind: 'failed', error: answerError(body) ?? `Server error ${status}` };
}

export const EMAIL_QUEUED_MESSAGE = 'Email queued. Will send when online.';
export const EMAIL_QUEUE_FAILED_MESSAGE = 'Unable to queue email. Please check your connection.';

/** The SMTP test route's answer as the settings page shows it. */
export function smtpTestOutcome(answer: { redirected: boolean; status: number; body: unknown }): { ok: boolean; error?: string } {
  if (answer.redirected || [301, 302, 307, 308].includes(answer.status)) {
    return { ok: false, error: 'Server redirected the request (auth middleware). Deploy the latest API fix or sign in again.' };
  }
  if (answer.status === 404) return { ok: false, error: 'SMTP test API not deployed yet — push and deploy the latest server build.' };
  if (answer.status === 401) return { ok: false, error: 'Session expired — sign out and sign in again, then retry.' };
  const verified = typeof answer.body === 'object' && answer.body !== null && (answer.body as { verified?: unknown }).verified === true;
  if (answer.status >= 200 && answer.status < 300 && verified) return { ok: true };
  return { ok: false, error: answerError(answer.body) ?? `Connection failed (${answer.status})` };
}

export function smtpNetworkError(message: string): string {
  return `Network error — could not reach server (${message})`;
}

/** The contact form's fields. */
export interface ContactMessage {
  name: string;
  email: string;
  category: string;
  subject: string;
  message: string;
}

/** Makes typed text safe inside an HTML e-mail body. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c] ?? c);
}

/** The e-mail queued for the support address when the contact route cannot take a message. */
export function contactFormEmail(contact: ContactMessage, supportAddress: string) {
  const subject = contact.subject.trim() || 'Contact Form';
  const html = [
    `<p><strong>From:</strong> ${escapeHtml(contact.name)} (${escapeHtml(contact.email)})</p>`,
    `<p><strong>Category:</strong> ${escapeHtml(contact.category)}</p>`,
    `<p><strong>Subject:</strong> ${escapeHtml(contact.subject.trim() || 'N/A')}</p>`,
    `<p>${escapeHtml(contact.message).replace(/\r?\n/g, '<br>')}</p>`,
  ].join('\n');
  return {
    to: supportAddress,
    subject: `[POS] [${contact.category}] ${subject} from ${contact.name}`,
    html,
    purpose: 'contact_form',
  };
}
