import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { accessTokenFor, connect, type Db, memberOfNewShop, rest, seedStock, serverUrl, serviceKey, type Shop, signToken, type StockItem, type User } from './support';

let db: Db;
let shop: Shop;
let user: User;
let token: string;
let item: StockItem;

beforeAll(async () => {
  db = await connect();
  ({ shop, user } = await memberOfNewShop(db));
  token = accessTokenFor(user);
  item = (await seedStock(db, shop, [{ item_name: 'Keep me', stock_level: 3 }]))[0]!;
});

afterAll(async () => {
  await db?.end();
});

async function itemStillThere() {
  const { rows } = await db.query('select item_name, stock_level from pos.inventory where id = $1', [item.id]);
  return rows[0];
}

const q = (s: string) => encodeURIComponent(s);

describe('malformed requests get the hosted 4xx JSON and change nothing', () => {
  test.each([
    { why: 'unknown table', path: 'no_such_table', status: 404, code: 'PGRST205' },
    { why: 'unknown column in select', path: 'inventory?select=id,nope', status: 400, code: '42703' },
    { why: 'unknown column in a filter', path: 'inventory?nope=eq.1', status: 400, code: '42703' },
    { why: 'unknown column in order', path: 'inventory?order=nope.desc', status: 400, code: '42703' },
    { why: 'operator that does not exist', path: 'inventory?stock_level=bogus.1', status: 400, code: 'PGRST100' },
    { why: 'unterminated or-group', path: `inventory?or=${q('(stock_level.eq.1,item_name.eq.x')}`, status: 400, code: 'PGRST100' },
    { why: 'negative limit', path: 'inventory?limit=-1', status: 400, code: 'PGRST100' },
    { why: 'a value of the wrong type', path: 'inventory?stock_level=eq.lots', status: 400, code: '22P02' },
    { why: 'cast to a type that is not offered', path: 'inventory?select=id::regclass', status: 400, code: '42704' },
    { why: 'a schema that is not exposed', path: 'users', status: 406, code: 'PGRST106', headers: { 'Accept-Profile': 'auth' } },
    // Identifiers are looked up, never spliced: these only ever name a missing column.
    { why: 'SQL in a column name', path: `inventory?${q('id;drop--')}=eq.1`, status: 400, code: '42703' },
    { why: 'SQL in an order term', path: `inventory?order=${q('item_name;delete from pos.inventory')}`, status: 400, code: 'PGRST100' },
    { why: 'quote in a select alias', path: `inventory?select=${q('x"from pos.inventory;--:item_name')}`, status: 400, code: 'PGRST100' },
  ])('$why', async ({ path, status, code, headers }) => {
    const response = await rest(path, { token, headers });
    expect(response.status).toBe(status);
    const body = await response.json();
    expect(body).toMatchObject({ code });
    expect(Object.keys(body).sort()).toEqual(['code', 'details', 'hint', 'message']);
    expect(await itemStillThere()).toEqual({ item_name: 'Keep me', stock_level: 3 });
  });

  test('values are data, never SQL', async () => {
    const evil = "x'); delete from pos.inventory; --";
    const response = await rest(`inventory?item_name=eq.${q(evil)}&select=id`, { token });
    expect(await response.json()).toEqual([]);
    const inserted = await rest('inventory', { token, method: 'POST', body: JSON.stringify({ id: randomUUID(), shop_id: shop.id, item_name: evil }), headers: { 'Content-Type': 'application/json' } });
    expect(inserted.status).toBe(201);
    expect(await itemStillThere()).toEqual({ item_name: 'Keep me', stock_level: 3 });
  });

  test('invalid JSON is PGRST102', async () => {
    const response = await rest(`inventory?id=eq.${item.id}`, { token, method: 'PATCH', body: '{"item_name": ', headers: { 'Content-Type': 'application/json' } });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ code: 'PGRST102', message: 'Empty or invalid json' });
    expect(await itemStillThere()).toEqual({ item_name: 'Keep me', stock_level: 3 });
  });

  test('a statement over the time limit is cancelled, and a function added meanwhile is found', async () => {
    await db.query("create or replace function public.rest_test_slow() returns integer language sql as 'select 1 from pg_sleep(30)'");
    await db.query('grant execute on function public.rest_test_slow() to authenticated');
    try {
      // The server looks the catalogue up again for a name it does not know, at most once a second.
      const call = async () =>
        (await rest('rpc/rest_test_slow', { token, method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', 'Content-Profile': 'public' } })).json();
      let answer = await call();
      for (let tries = 0; answer.code === 'PGRST202' && tries < 10; tries++) {
        await new Promise((resolve) => setTimeout(resolve, 300));
        answer = await call();
      }
      expect(answer).toMatchObject({ code: '57014' });
      expect((await rest(`inventory?id=eq.${item.id}&select=item_name`, { token })).status).toBe(200);
    } finally {
      await db.query('drop function public.rest_test_slow()');
    }
  });

  test('a body over the limit is 413 and the server keeps serving', async () => {
    const big = JSON.stringify({ id: randomUUID(), shop_id: shop.id, description: 'x'.repeat(9 * 1024 * 1024) });
    const response = await rest('inventory', { token, method: 'POST', body: big, headers: { 'Content-Type': 'application/json' } });
    expect(response.status).toBe(413);
    expect((await fetch(`${serverUrl}/health`)).status).toBe(200);
  });
});

describe('tokens that are not ours get 401', () => {
  const now = Math.floor(Date.now() / 1000);
  const forgedHeader = Buffer.from(JSON.stringify({ alg: 'none', typ: 'JWT' })).toString('base64url');
  const forgedBody = Buffer.from(JSON.stringify({ role: 'service_role', exp: now + 3600 })).toString('base64url');
  test.each([
    { why: 'signed with another secret', bad: () => signToken({ role: 'service_role', exp: now + 3600 }, 'not-the-secret-of-this-installation') },
    { why: 'expired', bad: () => accessTokenFor(user, -60) },
    { why: 'alg none', bad: () => `${forgedHeader}.${forgedBody}.` },
    { why: 'not a token at all', bad: () => 'garbage' },
  ])('$why', async ({ bad }) => {
    const response = await rest(`inventory?id=eq.${item.id}`, { token: bad(), method: 'DELETE' });
    expect(response.status).toBe(401);
    expect(await response.json()).toMatchObject({ code: 'PGRST301' });
    expect(await itemStillThere()).toEqual({ item_name: 'Keep me', stock_level: 3 });
  });

  test('the service key itself is accepted', async () => {
    const response = await rest(`inventory?id=eq.${item.id}&select=item_name`, { token: serviceKey });
    expect(await response.json()).toEqual([{ item_name: 'Keep me' }]);
  });
});
