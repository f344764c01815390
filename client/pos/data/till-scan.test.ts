import 'fake-indexeddb/auto';
import Dexie, { type Table } from 'dexie';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { resolveTillScan, type TillScanDeps } from './till-scan';

type Row = Record<string, unknown>;
class Store extends Dexie {
  repairs!: Table<Row, string>;
  transactions!: Table<Row, string>;
  constructor() {
    super(`till-scan-${Math.random()}`);
    this.version(1).stores({ repairs: 'id, shop_id, ticket_number', transactions: 'id, shop_id, receipt_number' });
  }
}

let db: Store;
let deps: TillScanDeps;
beforeEach(async () => {
  db = new Store();
  deps = { db, client: null, isOnline: () => false, items: [], promoCodes: [], format: 'both', findItemOnline: async () => null };
  await db.repairs.bulkPut([
    { id: 'r1', shop_id: 's1', ticket_number: 'TKT-261215-ab12', customer_first_name: 'Ada' },
    { id: 'r2', shop_id: 's1', ticket_number: 'TKT-261215-ab12', customer_first_name: 'Ben' },
    { id: 'r3', shop_id: 's1', ticket_number: 'TKT-261215-cd34', customer_first_name: 'Cleo' },
  ]);
});
afterEach(async () => {
  await db.delete();
});

test('a scanned ticket opens its one repair; a number two repairs share asks which', async () => {
  expect(await resolveTillScan('TKT-261215-cd34', 's1', deps)).toMatchObject({ kind: 'repair', repair: { id: 'r3' } });
  const shared = await resolveTillScan('TKT-261215-AB12', 's1', deps);
  expect(shared.kind).toBe('pick-repair');
  expect(shared.kind === 'pick-repair' && shared.repairs.map((r) => r.id).sort()).toEqual(['r1', 'r2']);
  expect(await resolveTillScan('TKT-261215-ab12', 's2', deps)).toMatchObject({ kind: 'not-found' });
});
