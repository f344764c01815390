/**
 * Calls to the CRM link route. An installation without a CRM answers 503
 * with its reason; every call here answers a value and never blocks a page.
 */
import { getApiAuthHeaders, getApiBaseUrl, isOnline } from '../../core/data/backend-client';
import type { Customer } from '../logic/customer-record';
import type { CrmCustomer, CrmLink } from '../logic/crm-customers';

export type CrmListAnswer = { ok: true; linked: boolean; crmCustomers: CrmCustomer[]; links: CrmLink[] } | { ok: false; status: number | null; error: string };

const ROUTE = '/api/customers/crm';

async function call(method: string, query: Record<string, string> | null, body: Record<string, unknown> | null): Promise<{ status: number | null; data: Record<string, unknown> | null; error?: string }> {
  if (!isOnline()) return { status: null, data: null, error: 'offline' };
  const search = query ? `?${new URLSearchParams(query).toString()}` : '';
  try {
    const response = await fetch(`${getApiBaseUrl()}${ROUTE}${search}`, { method, headers: await getApiAuthHeaders(), body: body ? JSON.stringify(body) : undefined });
    let data: Record<string, unknown> | null = null;
    try {
      const parsed = (await response.json()) as unknown;
      data = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : null;
    } catch {
      data = null;
    }
    return { status: response.status, data, error: response.ok ? undefined : typeof data?.error === 'string' ? data.error : undefined };
  } catch (error) {
    return { status: null, data: null, error: error instanceof Error ? error.message : String(error) };
  }
}

/** The shop's CRM customers and links (restricted to a search text when given). */
export async function fetchCrmCustomers(shopId: string, q?: string): Promise<CrmListAnswer> {
  const query: Record<string, string> = { shop_id: shopId };
  if (q) {
    query.q = q;
    query.limit = '25';
  }
  const answer = await call('GET', query, null);
  if (answer.status === null || answer.status < 200 || answer.status >= 300 || !answer.data) {
    const fallback = answer.status ? `CRM customers unavailable (${answer.status})` : 'CRM customers unavailable';
    return { ok: false, status: answer.status, error: answer.error && answer.error !== 'offline' ? answer.error : fallback };
  }
  return {
    ok: true,
    linked: answer.data.linked === true,
    crmCustomers: Array.isArray(answer.data.crmCustomers) ? (answer.data.crmCustomers as CrmCustomer[]) : [],
    links: Array.isArray(answer.data.links) ? (answer.data.links as CrmLink[]) : [],
  };
}

/** Brings a CRM customer into the shop: the shop customer now linked to it, or the reason it failed. */
export async function linkCrmCustomer(shopId: string, crmCustomerId: string): Promise<{ customer: Customer } | { error: string }> {
  const answer = await call('POST', null, { shop_id: shopId, crm_customer_id: crmCustomerId });
  const customer = answer.data?.customer;
  if (answer.status !== null && answer.status >= 200 && answer.status < 300 && customer && typeof customer === 'object') return { customer: customer as Customer };
  return { error: answer.error || 'Could not link CRM customer' };
}

/** After a shop customer was edited: the link is checked again (errors ignored). */
export async function refreshCrmLink(shopId: string, customerId: string): Promise<void> {
  await call('PUT', null, { shop_id: shopId, pos_customer_id: customerId });
}

/** Removes the link between a shop customer and its CRM customer. */
export async function unlinkCrmCustomer(shopId: string, customerId: string): Promise<{ ok: boolean; error?: string }> {
  const answer = await call('PUT', null, { shop_id: shopId, pos_customer_id: customerId, unlink: true });
  return answer.status !== null && answer.status >= 200 && answer.status < 300 ? { ok: true } : { ok: false, error: answer.error || 'Could not unlink' };
}

/** Where a CRM customer's page is, when this build knows the CRM's address. */
export function crmCustomerUrl(crmId: string): string | null {
  const env = import.meta.env as Record<string, string | undefined>;
  const origin = (env.VITE_TILLORA_CRM_URL ?? '').replace(/\/+$/, '');
  return origin ? `${origin}/customers/${encodeURIComponent(crmId)}` : null;
}
