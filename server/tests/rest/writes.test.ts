import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { type Backend, connect, type Db, memberOfNewShop, seedStock, type Shop } from './support';

let db: Db;
let shop: Shop;
let client: Backend;

beforeAll(async () => {
  db = await connect();
  ({ shop, client } = await memberOfNewShop(db));
});

afterAll(async () => {
  await db?.end();
});

// The client's own recogniser of the unknown-column message (missing-column tolerance).
const findMissingColumn = (message: string) => /could not find the '([^']+)' column of '[^']+' in the schema cache/i.exec(message)?.[1];

describe('insert', () => {
  test('one row, answered with the row', async () => {
    const id = randomUUID();
    const { data, error, status } = await client
      .from('customers')
      .insert({ id, shop_id: shop.id, first_name: 'Ada', last_name: 'Lovelace' })
      .select('id, first_name')
      .single();
    expect({ error, status }).toEqual({ error: null, status: 201 });
    expect(data).toEqual({ id, first_name: 'Ada' });
  });

  test('bulk rows with different keys: missing keys are null, or the default with defaultToNull off', async () => {
    const [a, b] = [randomUUID(), randomUUID()];
    const asNull = await client.from('inventory').insert([
      { id: a, shop_id: shop.id, item_name: 'Lens', stock_level: 4 },
      { id: b, shop_id: shop.id, item_name: 'Cloth' },
    ]);
    expect(asNull.error).toBeNull();
    const [c, d] = [randomUUID(), randomUUID()];
    const asDefault = await client
      .from('inventory')
      .insert([{ id: c, shop_id: shop.id, item_name: 'Lens', stock_level: 4 }, { id: d, shop_id: shop.id, item_name: 'Cloth' }], { defaultToNull: false })
      .select('id, stock_level');
    expect(asDefault.error).toBeNull();
    const { rows } = await db.query('select id, stock_level from pos.inventory where id = any($1) order by item_name, stock_level nulls first', [[a, b, c, d]]);
    expect(Object.fromEntries(rows.map((r) => [r.id, r.stock_level]))).toEqual({ [a]: 4, [b]: null, [c]: 4, [d]: 0 });
  });

  test('a second insert of the same id is 23505 (the client then updates), and changes nothing', async () => {
    const id = randomUUID();
    const sale = { id, shop_id: shop.id, receipt_number: 'R-1', total_amount: 12.5 };
    expect((await client.from('transactions').insert(sale)).error).toBeNull();
    const again = await client.from('transactions').insert({ ...sale, total_amount: 99 });
    expect(again.status).toBe(409);
    expect(again.error?.code).toBe('23505');
    const { rows } = await db.query('select total_amount from pos.transactions where id = $1', [id]);
    expect(rows).toEqual([{ total_amount: '12.5' }]);
  });

  test('a sale pointing at a missing repair is 23503 (the client retries without the link)', async () => {
    const { error, status } = await client.from('transactions').insert({ id: randomUUID(), shop_id: shop.id, repair_id: randomUUID() });
    expect(status).toBe(409);
    expect(error?.code).toBe('23503');
    expect(error?.message.toLowerCase()).toContain('foreign key');
  });

  test('an unknown column is named in the message the client parses, and nothing is written', async () => {
    const id = randomUUID();
    const { error, status } = await client.from('inventory').insert({ id, shop_id: shop.id, item_name: 'x', shiny_new_column: 1 });
    expect(status).toBe(400);
    expect(error?.code).toBe('PGRST204');
    expect(findMissingColumn(error?.message ?? '')).toBe('shiny_new_column');
    expect(error?.message).toBe("Could not find the 'shiny_new_column' column of 'inventory' in the schema cache");
    const { rowCount } = await db.query('select 1 from pos.inventory where id = $1', [id]);
    expect(rowCount).toBe(0);
  });

  test('a value of the wrong type is refused with the database code', async () => {
    const { error, status } = await client.from('inventory').insert({ id: randomUUID(), shop_id: shop.id, stock_level: 'lots' });
    expect(status).toBe(400);
    expect(error?.code).toBe('22P02');
  });
});

describe('upsert', () => {
  test('settings upsert on shop_id merges into the one row', async () => {
    const first = await client.from('shop_settings').upsert({ shop_id: shop.id, currency_code: 'GBP' }, { onConflict: 'shop_id' }).select('currency_code');
    expect(first.error).toBeNull();
    const second = await client.from('shop_settings').upsert({ shop_id: shop.id, currency_code: 'EUR' }, { onConflict: 'shop_id' }).select('currency_code');
    expect(second.data).toEqual([{ currency_code: 'EUR' }]);
    const { rows } = await db.query('select currency_code from pos.shop_settings where shop_id = $1', [shop.id]);
    expect(rows).toEqual([{ currency_code: 'EUR' }]);
  });

  test('the pair conflict target, with merge and with ignore', async () => {
    const [inventoryId, serviceId] = [randomUUID(), randomUUID()];
    // Each attempt carries its own edit time, so the row shows which one won.
    const link = (second: number) => ({
      id: randomUUID(),
      shop_id: shop.id,
      inventory_id: inventoryId,
      pos_service_id: serviceId,
      updated_at: new Date(Date.UTC(2026, 0, 1, 0, 0, second)).toISOString(),
    });
    const target = 'inventory_id,pos_service_id';
    expect((await client.from('inventory_pos_services').upsert(link(1), { onConflict: target })).error).toBeNull();
    expect((await client.from('inventory_pos_services').upsert(link(2), { onConflict: target })).error).toBeNull();
    const ignored = await client.from('inventory_pos_services').upsert(link(3), { onConflict: target, ignoreDuplicates: true }).select();
    expect(ignored).toMatchObject({ error: null, data: [] });
    const { rows } = await db.query('select updated_at from pos.inventory_pos_services where inventory_id = $1', [inventoryId]);
    expect(rows.map((r) => (r.updated_at as Date).toISOString())).toEqual(['2026-01-01T00:00:02.000Z']);
  });
});

describe('update and delete', () => {
  test('update by id and shop, with the changed row and an exact count', async () => {
    const [item] = await seedStock(db, shop, [{ item_name: 'Old name' }]);
    const { data, count, error, status } = await client
      .from('inventory')
      .update({ item_name: 'New name', custom_metadata: { shelf: 'B2' } }, { count: 'exact' })
      .eq('id', item!.id)
      .eq('shop_id', shop.id)
      .select('item_name, custom_metadata');
    expect({ error, status, count }).toEqual({ error: null, status: 200, count: 1 });
    expect(data).toEqual([{ item_name: 'New name', custom_metadata: { shelf: 'B2' } }]);
  });

  test('update without a representation answers 204', async () => {
    const [item] = await seedStock(db, shop, [{ item_name: 'Quiet' }]);
    const { error, status } = await client.from('inventory').update({ stock_level: 7 }).eq('id', item!.id);
    expect({ error, status }).toEqual({ error: null, status: 204 });
    const { rows } = await db.query('select stock_level from pos.inventory where id = $1', [item!.id]);
    expect(rows).toEqual([{ stock_level: 7 }]);
  });

  test('delete by id removes that row only', async () => {
    const [gone, kept] = await seedStock(db, shop, [{ item_name: 'Gone' }, { item_name: 'Kept' }]);
    const { data, error } = await client.from('inventory').delete().eq('id', gone!.id).eq('shop_id', shop.id).select('id');
    expect(error).toBeNull();
    expect(data).toEqual([{ id: gone!.id }]);
    const { rows } = await db.query('select id from pos.inventory where id = any($1)', [[gone!.id, kept!.id]]);
    expect(rows).toEqual([{ id: kept!.id }]);
  });
});

describe('stock procedures', () => {
  test('concurrent callers never lose a delta', async () => {
    const [item] = await seedStock(db, shop, [{ item_name: 'Popular', stock_level: 100 }]);
    const deltas = Array.from({ length: 30 }, (_, i) => (i % 3 === 0 ? 2 : -1));
    const results = await Promise.all(
      deltas.map((p_delta) => client.rpc('adjust_inventory_stock', { p_id: item!.id, p_shop_id: shop.id, p_delta })),
    );
    expect(results.every((r) => r.error === null && typeof r.data === 'number')).toBe(true);
    const { rows } = await db.query('select stock_level from pos.inventory where id = $1', [item!.id]);
    expect(rows[0].stock_level).toBe(100 + deltas.reduce((a, b) => a + b, 0));
  });

  test('batch remainder: concurrent deltas, floored at zero', async () => {
    const batch = randomUUID();
    await db.query('insert into pos.stock_batches (id, shop_id, qty_remaining) values ($1, $2, 10)', [batch, shop.id]);
    await Promise.all(Array.from({ length: 8 }, () => client.rpc('adjust_batch_remaining', { p_id: batch, p_delta: -1 })));
    const last = await client.rpc('adjust_batch_remaining', { p_id: batch, p_delta: -5 });
    expect(last).toMatchObject({ error: null, data: 0 });
  });

  test('no matching row answers a result that is not a number', async () => {
    const { data, error } = await client.rpc('adjust_inventory_stock', { p_id: randomUUID(), p_shop_id: shop.id, p_delta: 1 });
    expect(error).toBeNull();
    expect(data).toBeNull();
  });

  test('an unknown function or argument is 404 PGRST202', async () => {
    const unknown = await client.rpc('adjust_everything', {});
    expect(unknown.status).toBe(404);
    expect(unknown.error?.code).toBe('PGRST202');
    const wrongArgs = await client.rpc('adjust_batch_remaining', { p_id: randomUUID(), p_amount: 1 });
    expect(wrongArgs.error?.code).toBe('PGRST202');
  });
});
