/** Calls to the product's own server routes ("/api/…"), with their local fall-backs. */
import {
  contactFormEmail,
  EMAIL_QUEUE_FAILED_MESSAGE,
  EMAIL_QUEUED_MESSAGE,
  isRouteUnavailable,
  nonJsonAnswerError,
  sendEmailOutcome,
  smtpNetworkError,
  smtpTestOutcome,
  answerError,
  type ContactMessage,
} from '../logic/server-answers';
import { deployment, getApiAuthHeaders, getApiBaseUrl, isOnline, pageOrigin } from './backend-client';
import type { QueuedEmail } from './local-db';
import type { EmailSendResult } from './sync-engine';

/** Reads a JSON answer; an answer that is not JSON raises the text the pages show. */
export async function parseServerJson<T>(response: Response): Promise<T> {
  const text = await response.text();
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error(nonJsonAnswerError(response.ok, text, deployment().productWebOrigin));
  }
}

async function readBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

/** An e-mail as the send-email route takes it. */
export interface OutgoingEmail {
  to: string;
  subject: string;
  html: string;
  cc?: string;
  bcc?: string;
  fromName?: string | null;
  fromAddress?: string | null;
  purpose?: string;
  shopId?: string | null;
  attachments?: unknown[];
}

type RouteAnswer = { kind: 'answer'; status: number; body: unknown } | { kind: 'offline' } | { kind: 'network'; message: string };

async function postSendEmail(email: OutgoingEmail): Promise<RouteAnswer> {
  if (!isOnline()) return { kind: 'offline' };
  const body: Record<string, unknown> = {
    to: email.to,
    subject: email.subject,
    html: email.html,
    fromName: email.fromName ?? null,
    fromAddress: email.fromAddress ?? null,
    purpose: email.purpose ?? 'generic',
    shopId: email.shopId ?? null,
    attachments: email.attachments ?? [],
  };
  if (email.cc) body.cc = email.cc;
  if (email.bcc) body.bcc = email.bcc;
  try {
    const response = await fetch(`${getApiBaseUrl()}/api/send-email`, { method: 'POST', headers: await getApiAuthHeaders(), body: JSON.stringify(body) });
    return { kind: 'answer', status: response.status, body: await readBody(response) };
  } catch (error) {
    return { kind: 'network', message: error instanceof Error ? error.message : String(error) };
  }
}

/**
 * Sends an e-mail through the server; when the server cannot be reached or
 * the route is not available here, the e-mail waits in the local queue.
 */
export async function sendEmail(email: OutgoingEmail, queue: (email: Parameters<typeof toQueued>[0]) => Promise<unknown>): Promise<{ success: boolean; error?: string; queued?: boolean }> {
  const answer = await postSendEmail(email);
  if (answer.kind === 'answer') {
    const outcome = sendEmailOutcome(answer.status, answer.body);
    if (outcome.kind === 'sent') return { success: true };
    if (outcome.kind === 'failed') return { success: false, error: outcome.error };
  }
  try {
    await queue(email);
    return { success: true, queued: true, error: EMAIL_QUEUED_MESSAGE };
  } catch {
    return { success: false, error: EMAIL_QUEUE_FAILED_MESSAGE };
  }
}

/** The queue record of an outgoing e-mail. */
export function toQueued(email: OutgoingEmail) {
  return { to: email.to, subject: email.subject, html: email.html, shop_id: email.shopId ?? null, from_name: email.fromName ?? null, from_address: email.fromAddress ?? null, purpose: email.purpose ?? 'generic' };
}

/** Sends one queued e-mail for the queue flush. */
export async function sendQueuedEmail(email: QueuedEmail): Promise<EmailSendResult> {
  const answer = await postSendEmail({ to: email.to, subject: email.subject, html: email.html, fromName: email.from_name, fromAddress: email.from_address, purpose: email.purpose, shopId: email.shop_id });
  if (answer.kind === 'offline') return { ok: false, error: 'Offline' };
  if (answer.kind === 'network') return { ok: false, error: answer.message || 'Network error' };
  if (answer.status >= 200 && answer.status < 300) return { ok: true };
  return { ok: false, error: answerError(answer.body) ?? 'API unavailable' };
}

/** The public contact form: sent now when possible, else queued for the support address. */
export async function submitContactForm(contact: ContactMessage, queue: (email: ReturnType<typeof contactFormEmail>) => Promise<unknown>): Promise<{ success: boolean; message?: string; error?: string }> {
  if (isOnline()) {
    try {
      const response = await fetch(`${pageOrigin()}/api/contact`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(contact) });
      const body = await readBody(response);
      if (response.ok) {
        const message = typeof body === 'object' && body !== null ? (body as { message?: unknown }).message : null;
        return { success: true, message: typeof message === 'string' && message ? message : 'Message sent successfully.' };
      }
      if (!isRouteUnavailable(response.status)) return { success: false, error: answerError(body) ?? `Server error ${response.status}` };
    } catch {
      // Unreachable: queue it below.
    }
  }
  try {
    await queue(contactFormEmail(contact, deployment().supportEmail));
    return { success: true, message: 'Message queued. Will send when online.' };
  } catch {
    return { success: false, error: 'Unable to send message. Please check your connection.' };
  }
}

/** The SMTP settings test of the shop settings page. */
export async function testSmtpConnection(settings: { shopId: string; host: string; port: number; user: string; pass: string; secure: boolean }): Promise<{ ok: boolean; error?: string }> {
  try {
    const response = await fetch(`${getApiBaseUrl()}/api/test-smtp`, { method: 'POST', headers: await getApiAuthHeaders(), body: JSON.stringify(settings), redirect: 'manual' });
    return smtpTestOutcome({ redirected: response.type === 'opaqueredirect', status: response.status, body: await readBody(response) });
  } catch (error) {
    return { ok: false, error: smtpNetworkError(error instanceof Error ? error.message : String(error)) };
  }
}
