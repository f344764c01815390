import type { BackendClient } from './backend-client';
import 'fake-indexeddb/auto';
import Dexie, { type Table } from 'dexie';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { findRepairByTicket, findRepairsByTicket, findSaleByReceipt, type ScanLookupDeps } from './scan-lookup';

type Row = Record<string, unknown>;
class Store extends Dexie {
  repairs!: Table<Row, string>;
  transactions!: Table<Row, string>;
  constructor() {
    super(`scan-lookup-${Math.random()}`);
    this.version(1).stores({ repairs: 'id, shop_id, ticket_number', transactions: 'id, shop_id, receipt_number' });
  }
}

let db: Store;
let deps: ScanLookupDeps;
beforeEach(async () => {
  db = new Store();
  deps = { db, client: null, isOnline: () => false };
  await db.repairs.bulkPut([
    { id: 'r1', shop_id: 's1', ticket_number: 'TKT-261215-AB12' },
    { id: 'r2', shop_id: 's2', ticket_number: 'TKT-261215-CD34' },
  ]);
  await db.transactions.bulkPut([
    { id: 't1', shop_id: 's1', receipt_number: 'RCP-261215-ABCD', _syncStatus: 'pending', _localOnly: true, _modifiedAt: 'x' },
    { id: 't2', shop_id: 's2', receipt_number: 'RCP-261215-EFGH' },
  ]);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await db.delete();
});

test('a ticket is found in the local store of the shop only', async () => {
  expect((await findRepairByTicket('s1', 'ab12', deps))?.id).toBe('r1');
  expect(await findRepairByTicket('s1', 'TKT-261215-CD34', deps)).toBeNull();
  expect(await findRepairByTicket(null, 'AB12', deps)).toBeNull();
  expect(await findRepairByTicket('s1', '  ', deps)).toBeNull();
});

test('every repair a shared or rewritten number names comes back, for the user to choose', async () => {
  // Two tills booked offline on one day and drew the same four digits; a third was rewritten from an old number.
  await db.repairs.bulkPut([
    { id: 'r3', shop_id: 's1', ticket_number: 'TKT-261215-AB12' },
    { id: 'r4', shop_id: 's1', ticket_number: 'TKT-261215-9f2c', custom_metadata: { previous_ticket_number: 'TKT-20261215-0042' } },
  ]);
  const ids = async (code: string) => (await findRepairsByTicket('s1', code, deps)).map((r) => r.id).sort();
  expect(await ids('TKT-261215-AB12')).toEqual(['r1', 'r3']);
  expect(await ids('TKT-20261215-0042')).toEqual(['r4']);
  expect(await ids('TKT-261215-0000')).toEqual([]);
  expect((await findRepairByTicket('s1', 'TKT-20261215-0042', deps))?.id).toBe('r4');
});

test('a receipt is found locally and returned without bookkeeping', async () => {
  expect(await findSaleByReceipt('rcp261215abcd', 's1', deps)).toEqual({ id: 't1', shop_id: 's1', receipt_number: 'RCP-261215-ABCD' });
  expect(await findSaleByReceipt('RCP-261215-EFGH', 's1', deps)).toBeNull();
  expect((await findSaleByReceipt('RCP-261215-EFGH', null, deps))?.id).toBe('t2');
  expect(await findSaleByReceipt('#', 's1', deps)).toBeNull();
});

test('a broken store counts as not found', async () => {
  db.close();
  expect(await findRepairByTicket('s1', 'AB12', deps)).toBeNull();
  expect(await findSaleByReceipt('RCP-261215-ABCD', 's1', deps)).toBeNull();
});

/** Node 20 has no WebSocket; these look-ups never open the change feed. */
class NoSocket {}

test('online, scanned text reaches the backend filters escaped, and a repair found there is kept locally', async () => {
  const { createClient } = await import('@supabase/supabase-js');
  const urls: string[] = [];
  const fetchStub: typeof fetch = async (input) => {
    const url = decodeURIComponent(String(input instanceof Request ? input.url : input));
    urls.push(url);
    const body = url.includes('/repairs') ? [{ id: 'r9', shop_id: 's1', ticket_number: 'TKT-261216-ZZ99' }] : [];
    return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
  };
  const client = createClient('http://backend.test', 'anon-key', { db: { schema: 'pos' }, global: { fetch: fetchStub }, auth: { persistSession: false }, realtime: { transport: NoSocket as never } }) as BackendClient;
  const online: ScanLookupDeps = { db, client, isOnline: () => true };

  expect(await findSaleByReceipt('RCP-26%_*1215,x)', 's1', online)).toBeNull();
  const receiptFilters = urls.filter((url) => url.includes('receipt_number=ilike'));
  expect(receiptFilters.length).toBe(4);
  // Equality look-ups: the code's own % and _ escaped, its * made a single-character match.
  expect(receiptFilters[0]).toContain('receipt_number=ilike.RCP26\\%\\__1215,X)&');
  expect(receiptFilters[1]).toContain('receipt_number=ilike.RCP-26\\%\\__1215,x)&');
  // "Contains" look-ups: only the pattern's own % at either end are wildcards.
  expect(receiptFilters[2]).toContain('receipt_number=ilike.%26\\%\\__1%&');
  expect(receiptFilters[3]).toContain('receipt_number=ilike.%_1215,X)%&');
  expect(urls.every((url) => url.includes('shop_id=eq.s1'))).toBe(true);
  expect(urls.at(-1)).toContain('limit=120');

  expect((await findRepairByTicket('s1', 'ZZ99', online))?.id).toBe('r9');
  expect(await db.repairs.get('r9')).toMatchObject({ ticket_number: 'TKT-261216-ZZ99', _syncStatus: 'synced' });
});
