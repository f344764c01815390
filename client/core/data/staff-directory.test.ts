import type { BackendClient } from './backend-client';
import 'fake-indexeddb/auto';
import bcrypt from 'bcryptjs';
import Dexie, { type Table } from 'dexie';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { readLocalStaff, refreshStaffFromServer, verifyStaffPinNative } from './staff-directory';

type Row = Record<string, unknown>;
class Store extends Dexie {
  staff!: Table<Row, string>;
  constructor() {
    super(`staff-directory-${Math.random()}`);
    this.version(1).stores({ staff: 'id, shop_id, is_active, _syncStatus' });
  }
}
class NoSocket {}

let db: Store;
beforeEach(() => {
  db = new Store();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await db.delete();
});

async function clientAnswering(rows: Row[]) {
  const { createClient } = await import('@supabase/supabase-js');
  const urls: string[] = [];
  const fetchStub: typeof fetch = async (input) => {
    urls.push(decodeURIComponent(String(input instanceof Request ? input.url : input)));
    return new Response(JSON.stringify(rows), { status: 200, headers: { 'Content-Type': 'application/json' } });
  };
  const client = createClient('http://backend.test', 'anon', { db: { schema: 'pos' }, global: { fetch: fetchStub }, auth: { persistSession: false }, realtime: { transport: NoSocket as never } }) as BackendClient;
  return { client, urls };
}

test('local staff: active ones of the shop, by name', async () => {
  await db.staff.bulkPut([
    { id: 'b', shop_id: 's1', first_name: 'Zoe', is_active: true },
    { id: 'a', shop_id: 's1', first_name: 'Amy', is_active: null },
    { id: 'c', shop_id: 's1', first_name: 'Gone', is_active: false },
    { id: 'd', shop_id: 's2', first_name: 'Other' },
  ]);
  expect((await readLocalStaff(db, 's1')).map((s) => s.first_name)).toEqual(['Amy', 'Zoe']);
});

test('the refresh merges server rows, keeps pending rows and PIN fields the server left out', async () => {
  await db.staff.bulkPut([
    { id: 'a', shop_id: 's1', first_name: 'Amy', pin_code_hash: 'kept-hash', _syncStatus: 'synced' },
    { id: 'p', shop_id: 's1', first_name: 'Local edit', _syncStatus: 'pending' },
  ]);
  const { client, urls } = await clientAnswering([
    { id: 'a', shop_id: 's1', first_name: 'Amy', last_name: 'Shaw', role: 'manager', pin_code_hash: null },
    { id: 'p', shop_id: 's1', first_name: 'Server name' },
    { id: 'n', shop_id: 's1', first_name: 'New', role: 'sales', pin_code: '9999' },
  ]);
  expect(await refreshStaffFromServer(db, client, 's1')).toBe(3);
  expect(urls[0]).toContain('/rest/v1/staff?select=');
  // The legacy plain PIN is neither asked for nor kept on the device.
  expect(decodeURIComponent(urls[0]!)).not.toMatch(/pin_code(?!_hash)/);
  expect((await db.staff.get('n'))?.pin_code).toBeNull();
  expect(urls[0]).toContain('shop_id=eq.s1');
  expect(await db.staff.get('a')).toMatchObject({ last_name: 'Shaw', pin_code_hash: 'kept-hash', _syncStatus: 'synced' });
  expect(await db.staff.get('p')).toMatchObject({ first_name: 'Local edit', _syncStatus: 'pending' });
  expect(await db.staff.get('n')).toMatchObject({ first_name: 'New', _localOnly: false });
});

test('PIN checks use the device copy, fall back to the backend, and fail without staff', async () => {
  const hash = await bcrypt.hash('4321', 4);
  const { client } = await clientAnswering([{ id: 'srv', shop_id: 's1', first_name: 'Sam', role: 'technician', pin_code_hash: hash }]);
  expect(await verifyStaffPinNative('4321', 's1', null, { db, client })).toEqual({
    valid: true,
    staff: { id: 'srv', first_name: 'Sam', last_name: '', role: 'technician' },
  });
  expect(await verifyStaffPinNative('4321', 's1', null, { db, client: null })).toEqual({ valid: false });
  expect(console.warn).toHaveBeenCalledWith('[NativeStaffPin] No staff found (source: local)');
  await db.staff.put({ id: 'loc', shop_id: 's1', first_name: 'Lou', pin_code: '1111' });
  expect((await verifyStaffPinNative('1111', 's1', null, { db, client }))).toMatchObject({ valid: true, staff: { id: 'loc', role: 'sales' } });
  expect((await verifyStaffPinNative('4321', 's1', null, { db, client })).valid).toBe(false);
});
