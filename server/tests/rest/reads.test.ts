import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { type Backend, connect, type Db, memberOfNewShop, seedShop, seedStock, seedUser, type Shop, signInAs, type StockItem } from './support';

let db: Db;
let shop: Shop;
let client: Backend;
let items: StockItem[];

beforeAll(async () => {
  db = await connect();
  ({ shop, client } = await memberOfNewShop(db));
  items = await seedStock(db, shop, [
    { item_name: 'Screen protector', barcode: '5012345678900', category: 'Accessories', stock_level: 12, retail_price: 9.99, custom_metadata: { colour: 'clear', tags: ['glass'] } },
    { item_name: 'Phone case, black', barcode: '5012345678917', category: 'Accessories', stock_level: 0, retail_price: 14.5, custom_metadata: { colour: 'black' } },
    { item_name: 'USB-C cable', barcode: null, category: 'Cables', stock_level: 40, retail_price: 4 },
    { item_name: 'Battery (iPhone 12)', barcode: '5012345678924', category: null, stock_level: 3, retail_price: 39 },
    { item_name: 'Charger 20W', barcode: '5012345678931', category: 'Chargers', stock_level: -2, retail_price: 19 },
  ]);
});

afterAll(async () => {
  await db?.end();
});

const names = (rows: { item_name: string }[] | null) => (rows ?? []).map((r) => r.item_name).sort();
const inShop = () => client.from('inventory').select('item_name').eq('shop_id', shop.id);

describe('filters the client builds', () => {
  type Query = ReturnType<typeof inShop>;
  test.each<{ why: string; filter: (q: Query) => Query; expected: string[] }>([
    { why: 'eq', filter: (q) => q.eq('category', 'Cables'), expected: ['USB-C cable'] },
    { why: 'neq leaves out nulls, as SQL does', filter: (q) => q.neq('category', 'Accessories'), expected: ['Charger 20W', 'USB-C cable'] },
    { why: 'gt / lte on numbers', filter: (q) => q.gt('stock_level', 0).lte('stock_level', 12), expected: ['Battery (iPhone 12)', 'Screen protector'] },
    { why: 'lt with a negative value', filter: (q) => q.lt('stock_level', 0), expected: ['Charger 20W'] },
    { why: 'gte on numeric money', filter: (q) => q.gte('retail_price', 19), expected: ['Battery (iPhone 12)', 'Charger 20W'] },
    { why: 'like with * wildcards', filter: (q) => q.like('item_name', '*case*'), expected: ['Phone case, black'] },
    { why: 'ilike ignores case', filter: (q) => q.ilike('item_name', 'usb*'), expected: ['USB-C cable'] },
    { why: 'in with a value holding a comma and parentheses', filter: (q) => q.in('item_name', ['Phone case, black', 'Battery (iPhone 12)']), expected: ['Battery (iPhone 12)', 'Phone case, black'] },
    { why: 'in with an empty list matches nothing', filter: (q) => q.in('item_name', []), expected: [] },
    { why: 'is null', filter: (q) => q.is('barcode', null), expected: ['USB-C cable'] },
    { why: 'not is null', filter: (q) => q.not('category', 'is', null).eq('stock_level', 0), expected: ['Phone case, black'] },
    { why: 'not in', filter: (q) => q.not('category', 'in', '(Accessories,Cables)'), expected: ['Charger 20W'] },
    { why: 'or with a nested and', filter: (q) => q.or('category.eq.Cables,and(stock_level.gt.10,retail_price.lt.10)'), expected: ['Screen protector', 'USB-C cable'] },
    { why: 'or with a quoted value holding a comma', filter: (q) => q.or('item_name.eq."Phone case, black",barcode.eq.5012345678931'), expected: ['Charger 20W', 'Phone case, black'] },
    { why: 'or of ilike on several columns (the customer search)', filter: (q) => q.or('item_name.ilike.*charger*,barcode.ilike.*8924*'), expected: ['Battery (iPhone 12)', 'Charger 20W'] },
    { why: 'JSON containment', filter: (q) => q.contains('custom_metadata', { colour: 'clear' }), expected: ['Screen protector'] },
    { why: 'JSON path as text', filter: (q) => q.eq('custom_metadata->>colour', 'black'), expected: ['Phone case, black'] },
    { why: 'regular expression match', filter: (q) => q.match({ category: 'Chargers' }), expected: ['Charger 20W'] },
    { why: 'like(any) of several patterns', filter: (q) => q.likeAnyOf('item_name', ['USB*', 'Charger*']), expected: ['Charger 20W', 'USB-C cable'] },
    { why: 'filter() with a raw operator', filter: (q) => q.filter('barcode', 'imatch', '^50123456789[23]'), expected: ['Battery (iPhone 12)', 'Charger 20W'] },
  ])('$why', async ({ filter, expected }) => {
    const { data, error } = await filter(inShop());
    expect(error).toBeNull();
    expect(names(data)).toEqual(expected);
  });
});

describe('columns, order and paging', () => {
  test('column list with alias, JSON path and cast', async () => {
    const { data, error } = await client
      .from('inventory')
      .select('name:item_name, colour:custom_metadata->>colour, stock_level::text')
      .eq('id', items[0]!.id)
      .single();
    expect(error).toBeNull();
    expect(data).toEqual({ name: 'Screen protector', colour: 'clear', stock_level: '12' });
  });

  test('order newest first, nulls placed as asked', async () => {
    const newest = await inShop().order('created_at', { ascending: false });
    expect(newest.data?.map((r) => r.item_name)).toEqual(['Charger 20W', 'Battery (iPhone 12)', 'USB-C cable', 'Phone case, black', 'Screen protector']);
    const nullsFirst = await inShop().order('category', { ascending: true, nullsFirst: true }).order('item_name').limit(2);
    expect(nullsFirst.data?.map((r) => r.item_name)).toEqual(['Battery (iPhone 12)', 'Phone case, black']);
    const nullsLast = await inShop().order('category', { ascending: false, nullsFirst: false }).limit(1);
    expect(nullsLast.data?.map((r) => r.item_name)).toEqual(['Charger 20W']);
  });

  test('inclusive ranges page through the rows, with an exact count', async () => {
    const pages = [];
    for (let n = 0; n < 3; n++) {
      const { data, count, error } = await client
        .from('inventory')
        .select('item_name', { count: 'exact' })
        .eq('shop_id', shop.id)
        .order('created_at')
        .range(n * 2, n * 2 + 1);
      expect(error).toBeNull();
      expect(count).toBe(5);
      pages.push(data?.map((r) => r.item_name));
    }
    expect(pages).toEqual([['Screen protector', 'Phone case, black'], ['USB-C cable', 'Battery (iPhone 12)'], ['Charger 20W']]);
  });

  test('a head-only request counts without rows', async () => {
    const { data, count, error, status } = await client.from('inventory').select('*', { count: 'exact', head: true }).eq('shop_id', shop.id).gt('stock_level', 0);
    expect({ data, count, error, status }).toEqual({ data: null, count: 3, error: null, status: 200 });
  });

  test('csv: a header, fields with commas quoted, null empty', async () => {
    const { data, error } = await client
      .from('inventory')
      .select('item_name, barcode, stock_level')
      .eq('shop_id', shop.id)
      .in('item_name', ['Phone case, black', 'USB-C cable'])
      .order('item_name')
      .csv();
    expect(error).toBeNull();
    expect(data).toBe('item_name,barcode,stock_level\n"Phone case, black",5012345678917,0\nUSB-C cable,,40');
  });

  test('maybeSingle: none is no error; single: none is PGRST116', async () => {
    const none = await inShop().eq('item_name', 'nothing').maybeSingle();
    expect(none).toMatchObject({ data: null, error: null });
    const single = await inShop().eq('item_name', 'nothing').single();
    expect(single.status).toBe(406);
    expect(single.error).toMatchObject({ code: 'PGRST116', details: 'The result contains 0 rows' });
    const many = await inShop().single();
    expect(many.error?.code).toBe('PGRST116');
  });
});

describe('related rows by foreign key', () => {
  test("a shop with its owner's profile and the number of its members", async () => {
    const owner = await seedUser(db);
    const helper = await seedUser(db);
    const own = await seedShop(db, { owner, members: [owner, helper] });
    const client = signInAs(owner);
    // Profiles point at shops too (active_shop_id): without a hint the relationship is ambiguous.
    const ambiguous = await client.from('shops').select('name, user_profiles(email)').eq('id', own.id);
    expect(ambiguous.status).toBe(300);
    expect(ambiguous.error?.code).toBe('PGRST201');
    const { data, error } = await client
      .from('shops')
      .select('name, owner:user_profiles!owner_user_id(email), shop_members(count)')
      .eq('id', own.id)
      .single();
    expect(error).toBeNull();
    expect(data).toEqual({ name: own.name, owner: { email: owner.email }, shop_members: [{ count: 2 }] });
  });
});

describe('statements the server keeps prepared', () => {
  test('a table that gains a column answers it through a read prepared before', async () => {
    // A table of its own, under the shop rule as a later migration would put it.
    const table = `probe_${randomUUID().replaceAll('-', '')}`;
    await db.query(`create table pos.${table} (id uuid primary key, shop_id uuid not null)`);
    try {
      await db.query(`select pos_private.secure_shop_table('pos.${table}'::regclass)`);
      const id = randomUUID();
      await db.query(`insert into pos.${table} (id, shop_id) values ($1, $2)`, [id, shop.id]);
      const read = () => client.from(table).select('*').eq('shop_id', shop.id);
      // The server learns of a new table when a request names it, at most once a second.
      const deadline = Date.now() + 10_000;
      let first = await read();
      while (first.error?.code === 'PGRST205' && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        first = await read();
      }
      expect(first.data).toEqual([{ id, shop_id: shop.id }]);
      for (let i = 0; i < 3; i++) expect((await read()).data).toEqual([{ id, shop_id: shop.id }]);

      await db.query(`alter table pos.${table} add column note text not null default 'fragile'`);

      expect((await read()).data).toEqual([{ id, shop_id: shop.id, note: 'fragile' }]);
    } finally {
      await db.query(`drop table pos.${table}`);
    }
  });
});
