/**
 * Finding the repair or sale a scanned number names: the local store first,
 * then — online — the backend. Scanned text reaches backend filters only
 * through the shared escaping helper, so it can never widen or change a query.
 */
import type { BackendClient } from './backend-client';
import type { Table } from 'dexie';
import { escapeLikeText } from '../logic/filter-escape';
import { withNetworkTimeout } from '../logic/network-timeout';
import { normaliseReceipt, receiptMatches, repairsMatchingTicket } from '../logic/scan-classify';

type Row = Record<string, unknown>;

/** The stores the look-ups read (the local store satisfies it). */
export interface ScanLookupStore {
  repairs: Table<Row, string>;
  transactions: Table<Row, string>;
}

export interface ScanLookupDeps {
  db: ScanLookupStore;
  /** The backend, or null when the page has none. */
  client: BackendClient | null;
  isOnline: () => boolean;
}

/** Each server look-up is bounded: a scan must never hang the page. */
const LOOKUP_TIMEOUT_MS = 3_000;
const RECENT_REPAIRS = 60;
const RECEIPT_QUERY_ROWS = 40;
const RECENT_SALES = 120;

const BOOKKEEPING = ['_syncStatus', '_localOnly', '_modifiedAt'] as const;

function withoutBookkeeping(record: Row): Row {
  const copy = { ...record };
  for (const key of BOOKKEEPING) delete copy[key];
  return copy;
}

async function rows(query: PromiseLike<{ data: unknown; error: unknown }>): Promise<Row[]> {
  const result = await withNetworkTimeout(query, LOOKUP_TIMEOUT_MS);
  if (result.error || !Array.isArray(result.data)) return [];
  return result.data as Row[];
}

/**
 * The first repair a ticket code names, or null. Errors count as not found.
 * Where two repairs can share a number, prefer `findRepairsByTicket` and let
 * the user choose.
 */
export async function findRepairByTicket(shopId: string | null | undefined, code: string, deps: ScanLookupDeps): Promise<Row | null> {
  return (await findRepairsByTicket(shopId, code, deps))[0] ?? null;
}

/**
 * Every repair a ticket code names: the local store's first, else — online —
 * among the shop's newest 60 on the backend (kept locally). Two tills offline
 * can give two repairs the same number, so callers let the user choose when
 * more than one comes back. A rewritten ticket still answers to its old number.
 */
export async function findRepairsByTicket(shopId: string | null | undefined, code: string, deps: ScanLookupDeps): Promise<Row[]> {
  if (!shopId || !code.trim()) return [];
  try {
    const local = repairsMatchingTicket(await deps.db.repairs.where('shop_id').equals(shopId).toArray(), code);
    if (local.length || !deps.client || !deps.isOnline()) return local;
    const recent = await rows(
      deps.client.from('repairs').select('*').eq('shop_id', shopId).order('created_at', { ascending: false }).limit(RECENT_REPAIRS),
    );
    const found = repairsMatchingTicket(recent as Array<Row & { ticket_number?: string | null }>, code);
    // Kept locally so the page that opens them finds them offline too; a pending local copy is never overwritten.
    for (const repair of found) {
      const existing = await deps.db.repairs.get(String(repair.id));
      if (!existing || existing._syncStatus !== 'pending') {
        await deps.db.repairs.put({ ...repair, _syncStatus: 'synced', _localOnly: false, _modifiedAt: new Date().toISOString() });
      }
    }
    return found;
  } catch (error) {
    console.warn('[Scan] repair look-up failed:', error);
    return [];
  }
}

/** The sale whose receipt number matches the code (restricted to the shop when given), or null. */
export async function findSaleByReceipt(code: string, shopId: string | null | undefined, deps: ScanLookupDeps): Promise<Row | null> {
  const normalised = normaliseReceipt(code);
  if (!normalised) return null;
  const matches = (sale: Row) => receiptMatches(String(sale.receipt_number ?? ''), code);
  try {
    const local = await (shopId ? deps.db.transactions.where('shop_id').equals(shopId) : deps.db.transactions.toCollection()).toArray();
    const hit = local.find(matches);
    if (hit) return withoutBookkeeping(hit);
    const client = deps.client;
    if (!client || !deps.isOnline()) return null;

    const base = () => {
      const query = client.from('transactions').select('*');
      return shopId ? query.eq('shop_id', shopId) : query;
    };
    const core = normalised.replace(/^RCP/, '');
    const tail = core.length >= 4 ? core.slice(-8) : normalised;
    const attempts: Array<() => PromiseLike<{ data: unknown; error: unknown }>> = [
      () => base().ilike('receipt_number', escapeLikeText(normalised)).limit(RECEIPT_QUERY_ROWS),
      () => base().ilike('receipt_number', escapeLikeText(code.trim())).limit(RECEIPT_QUERY_ROWS),
    ];
    if (core.length >= 6) {
      attempts.push(() => base().ilike('receipt_number', likePattern(core.slice(0, 6))).order('created_at', { ascending: false }).limit(RECEIPT_QUERY_ROWS));
    }
    attempts.push(() => base().ilike('receipt_number', likePattern(tail)).order('created_at', { ascending: false }).limit(RECEIPT_QUERY_ROWS));
    attempts.push(() => base().order('created_at', { ascending: false }).limit(RECENT_SALES));

    for (const attempt of attempts) {
      const found = (await rows(attempt())).find(matches);
      if (found) return found;
    }
    return null;
  } catch (error) {
    console.warn('[Scan] receipt look-up failed:', error);
    return null;
  }
}

/** A "contains" pattern for a single `ilike` filter, the text's wildcards escaped. */
function likePattern(text: string): string {
  return `%${escapeLikeText(text)}%`;
}
