import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { type Backend, connect, type Db, memberOfNewShop, seedShop, seedStock, seedUser, type Shop, signInAs, type StockItem } from './support';

let db: Db;
let shopA: Shop;
let shopB: Shop;
let memberA: Backend;
let itemA: StockItem;
let itemB: StockItem;

beforeAll(async () => {
  db = await connect();
  ({ shop: shopA, client: memberA } = await memberOfNewShop(db));
  ({ shop: shopB } = await memberOfNewShop(db));
  itemA = (await seedStock(db, shopA, [{ item_name: 'A item', stock_level: 5 }]))[0]!;
  itemB = (await seedStock(db, shopB, [{ item_name: 'B item', stock_level: 5 }]))[0]!;
});

afterAll(async () => {
  await db?.end();
});

async function itemBRow() {
  const { rows } = await db.query('select shop_id, item_name, stock_level from pos.inventory where id = $1', [itemB.id]);
  return rows[0];
}

describe("a member of shop A never reaches shop B's rows", () => {
  test.each<{ why: string; read: () => PromiseLike<{ data: unknown; count?: number | null }> }>([
    { why: 'filter on the other shop', read: () => memberA.from('inventory').select('id').eq('shop_id', shopB.id) },
    { why: 'by id', read: () => memberA.from('inventory').select('id').eq('id', itemB.id) },
    { why: 'or-group naming both shops', read: () => memberA.from('inventory').select('shop_id').or(`shop_id.eq.${shopB.id},id.eq.${itemB.id}`).neq('shop_id', shopA.id) },
    { why: 'negated filter', read: () => memberA.from('inventory').select('id').not('shop_id', 'eq', shopA.id) },
    { why: 'head count', read: () => memberA.from('inventory').select('*', { count: 'exact', head: true }).eq('shop_id', shopB.id) },
    { why: 'embedding the shop', read: () => memberA.from('shops').select('id, inventory(id)').eq('id', shopB.id) },
  ])('read: $why', async ({ read }) => {
    const { data, count } = await read();
    expect(data ?? []).toEqual([]);
    if (count !== undefined && count !== null) expect(count).toBe(0);
  });

  test('update and delete by id change nothing', async () => {
    const updated = await memberA.from('inventory').update({ stock_level: 0 }).eq('id', itemB.id).select();
    expect(updated.data).toEqual([]);
    const deleted = await memberA.from('inventory').delete().eq('id', itemB.id).select();
    expect(deleted.data).toEqual([]);
    expect(await itemBRow()).toEqual({ shop_id: shopB.id, item_name: 'B item', stock_level: 5 });
  });

  test('insert into the other shop is refused with 42501', async () => {
    const { error, status } = await memberA.from('inventory').insert({ id: randomUUID(), shop_id: shopB.id });
    expect(status).toBe(403);
    expect(error?.code).toBe('42501');
  });

  test("upserting onto B's id cannot take the row over", async () => {
    const { error } = await memberA.from('inventory').upsert({ id: itemB.id, shop_id: shopA.id, item_name: 'stolen' });
    expect(error?.code).toBe('42501');
    expect(await itemBRow()).toEqual({ shop_id: shopB.id, item_name: 'B item', stock_level: 5 });
  });

  test("stock procedures do not match B's item", async () => {
    const viaB = await memberA.rpc('adjust_inventory_stock', { p_id: itemB.id, p_shop_id: shopB.id, p_delta: -5 });
    expect(viaB).toMatchObject({ error: null, data: null });
    const viaA = await memberA.rpc('adjust_inventory_stock', { p_id: itemB.id, p_shop_id: shopA.id, p_delta: -5 });
    expect(viaA.data).toBeNull();
    expect((await itemBRow()).stock_level).toBe(5);
    // Their own item still works.
    expect((await memberA.rpc('adjust_inventory_stock', { p_id: itemA.id, p_shop_id: shopA.id, p_delta: 1 })).data).toBe(6);
  });
});

describe('the anonymous key', () => {
  test('reads no shop data and may not call the stock procedures', async () => {
    const anon = signInAs('anon');
    const { data, count } = await anon.from('inventory').select('id', { count: 'exact' });
    expect({ data, count }).toEqual({ data: [], count: 0 });
    const call = await anon.rpc('adjust_inventory_stock', { p_id: itemA.id, p_shop_id: shopA.id, p_delta: 1 });
    expect(call.status).toBe(401);
    expect(call.error?.code).toBe('42501');
  });
});

describe('membership is checked on every request', () => {
  // The server keeps each request shape prepared on its connections; the shop rule
  // must still be evaluated afresh, so a removal takes effect on the very next request.
  test('a member removed from the shop mid-session loses access on the next request', async () => {
    const { user, shop, client } = await memberOfNewShop(db);
    const [item] = await seedStock(db, shop, [{ item_name: 'Till roll', stock_level: 4 }]);
    const read = () => client.from('inventory').select('id').eq('id', item!.id);
    for (let i = 0; i < 3; i++) expect((await read()).data).toEqual([{ id: item!.id }]);

    await db.query('delete from pos.shop_members where shop_id = $1 and user_id = $2', [shop.id, user.id]);

    expect((await read()).data).toEqual([]);
    const write = await client.from('inventory').update({ stock_level: 0 }).eq('id', item!.id).select();
    expect(write.data).toEqual([]);
    const insert = await client.from('inventory').insert({ id: randomUUID(), shop_id: shop.id });
    expect(insert.error?.code).toBe('42501');

    // Made a member again, the same prepared read finds the row again.
    await db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [shop.id, user.id]);
    expect((await read()).data).toEqual([{ id: item!.id }]);
  });

  test('an owner without a membership row reaches the shop; handing the shop on takes it away', async () => {
    const owner = await seedUser(db);
    const shop = await seedShop(db, { owner });
    const [item] = await seedStock(db, shop, [{ item_name: 'Screen' }]);
    const read = () => signInAs(owner).from('inventory').select('id').eq('shop_id', shop.id);
    expect((await read()).data).toEqual([{ id: item!.id }]);
    await db.query('update pos.shops set owner_user_id = null where id = $1', [shop.id]);
    expect((await read()).data).toEqual([]);
  });
});
