import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asCaller, connect, type Db, seedShop, seedUser, type Shop, sqlState, type User } from './support';

// Two tills are two connections; each call is its own request (transaction).
let admin: Db;
let tillA: Db;
let tillB: Db;
let clerk: User;
let shop: Shop;
let otherShop: Shop;

beforeAll(async () => {
  [admin, tillA, tillB] = await Promise.all([connect(), connect(), connect()]);
  clerk = await seedUser(admin);
  shop = await seedShop(admin, { members: [clerk] });
  otherShop = await seedShop(admin, { owner: await seedUser(admin) });
});

afterAll(async () => {
  await Promise.all([admin?.end(), tillA?.end(), tillB?.end()]);
});

async function seedItem(owner: Shop, stockLevel: number): Promise<string> {
  const id = randomUUID();
  await admin.query('insert into pos.inventory (id, shop_id, item_name, stock_level) values ($1, $2, $3, $4)', [
    id,
    owner.id,
    'Screen protector',
    stockLevel,
  ]);
  return id;
}

async function seedBatch(owner: Shop, remaining: number): Promise<string> {
  const id = randomUUID();
  await admin.query(
    'insert into pos.stock_batches (id, shop_id, inventory_id, qty_received, qty_remaining) values ($1, $2, $3, $4, $4)',
    [id, owner.id, randomUUID(), remaining],
  );
  return id;
}

async function adjustStock(till: Db, itemId: string, shopId: string | null, delta: number | null): Promise<unknown> {
  return asCaller(till, clerk, async () => {
    const { rows } = await till.query('select pos.adjust_inventory_stock($1, $2, $3) as level', [itemId, shopId, delta]);
    return rows[0].level;
  });
}

async function adjustBatch(till: Db, batchId: string, delta: number): Promise<unknown> {
  return asCaller(till, clerk, async () => {
    const { rows } = await till.query('select pos.adjust_batch_remaining($1, $2) as remaining', [batchId, delta]);
    return rows[0].remaining;
  });
}

async function stockLevel(itemId: string): Promise<number> {
  const { rows } = await admin.query('select stock_level from pos.inventory where id = $1', [itemId]);
  return rows[0].stock_level;
}

describe('adjust_inventory_stock', () => {
  it('adds every delta of two tills selling at once: no count is lost', async () => {
    const item = await seedItem(shop, 500);
    // 120 calls per till with mixed signs, both tills running together.
    const deltasA = Array.from({ length: 120 }, (_, i) => (i % 5 === 0 ? 3 : -1));
    const deltasB = Array.from({ length: 120 }, (_, i) => (i % 7 === 0 ? 2 : -2));
    const run = async (till: Db, deltas: number[]) => {
      for (const delta of deltas) await adjustStock(till, item, shop.id, delta);
    };
    await Promise.all([run(tillA, deltasA), run(tillB, deltasB)]);

    const expected = 500 + [...deltasA, ...deltasB].reduce((sum, d) => sum + d, 0);
    expect(await stockLevel(item)).toBe(expected);
  });

  it('waits for a till holding the row and then adds to its result', async () => {
    const item = await seedItem(shop, 10);
    // Till A sells one and has not committed yet; till B's sale must queue behind it.
    await tillA.query('begin');
    await tillA.query('set local role authenticated');
    await tillA.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: clerk.id, role: 'authenticated' })]);
    const first = await tillA.query('select pos.adjust_inventory_stock($1, $2, -1) as level', [item, shop.id]);
    const second = adjustStock(tillB, item, shop.id, -1);
    await new Promise((resolve) => setTimeout(resolve, 200));
    await tillA.query('commit');

    expect(first.rows[0].level).toBe(9);
    expect(await second).toBe(8);
    expect(await stockLevel(item)).toBe(8);
  });

  it('answers the new level, may go below zero, and marks the row changed', async () => {
    const item = await seedItem(shop, 1);
    const { rows: before } = await admin.query('select updated_at from pos.inventory where id = $1', [item]);
    expect(await adjustStock(tillA, item, shop.id, -3)).toBe(-2);
    const { rows: after } = await admin.query('select updated_at from pos.inventory where id = $1', [item]);
    expect(after[0].updated_at.getTime()).toBeGreaterThan(before[0].updated_at.getTime());
  });

  it.each([
    ['an unknown item', () => randomUUID(), () => shop.id],
    ['the right item under another shop id', () => 'own', () => otherShop.id],
    ["another shop's item (row security)", () => 'other', () => otherShop.id],
    ['a missing shop id', () => 'own', () => null],
  ])('answers null and changes nothing for %s', async (_case, pickItem, pickShop) => {
    const own = await seedItem(shop, 5);
    const other = await seedItem(otherShop, 5);
    const choice = pickItem();
    const itemId = choice === 'own' ? own : choice === 'other' ? other : choice;
    expect(await adjustStock(tillA, itemId, pickShop(), -1)).toBeNull();
    expect(await stockLevel(own)).toBe(5);
    expect(await stockLevel(other)).toBe(5);
  });

  it('answers null for a missing delta instead of clearing the count', async () => {
    const item = await seedItem(shop, 4);
    expect(await adjustStock(tillA, item, shop.id, null)).toBeNull();
    expect(await stockLevel(item)).toBe(4);
  });

  it('is refused to the anonymous key', async () => {
    const item = await seedItem(shop, 4);
    const state = await sqlState(
      asCaller(tillA, 'anon', () => tillA.query('select pos.adjust_inventory_stock($1, $2, -1)', [item, shop.id])),
    );
    expect(state).toBe('42501');
    expect(await stockLevel(item)).toBe(4);
  });
});

describe('adjust_batch_remaining', () => {
  it('adds every delta of two concurrent tills and answers the remainder', async () => {
    const batch = await seedBatch(shop, 300);
    const run = async (till: Db, count: number, delta: number) => {
      for (let i = 0; i < count; i++) await adjustBatch(till, batch, delta);
    };
    await Promise.all([run(tillA, 100, -1), run(tillB, 50, -2)]);
    const { rows } = await admin.query('select qty_remaining from pos.stock_batches where id = $1', [batch]);
    expect(rows[0].qty_remaining).toBe(100);
    expect(await adjustBatch(tillA, batch, 5)).toBe(105);
  });

  it('never leaves a batch below zero', async () => {
    const batch = await seedBatch(shop, 1);
    expect(await adjustBatch(tillA, batch, -1)).toBe(0);
    expect(await adjustBatch(tillB, batch, -1)).toBe(0);
  });

  it("answers null for an unknown batch and for another shop's batch", async () => {
    const other = await seedBatch(otherShop, 3);
    expect(await adjustBatch(tillA, randomUUID(), -1)).toBeNull();
    expect(await adjustBatch(tillA, other, -1)).toBeNull();
    const { rows } = await admin.query('select qty_remaining from pos.stock_batches where id = $1', [other]);
    expect(rows[0].qty_remaining).toBe(3);
  });
});

describe('stock deltas under an operation id', () => {
  const withOp = (till: Db, sql: string, args: unknown[]) =>
    asCaller(till, clerk, async () => (await till.query(sql, args)).rows[0].value as number | null);
  const stockOp = (till: Db, item: string, delta: number, op: string, shopId = shop.id) =>
    withOp(till, 'select pos.adjust_inventory_stock($1, $2, $3, $4) as value', [item, shopId, delta, op]);
  const batchOp = (till: Db, batch: string, delta: number, op: string) =>
    withOp(till, 'select pos.adjust_batch_remaining($1, $2, $3) as value', [batch, delta, op]);

  it('applies an operation once, however often and however concurrently it arrives', async () => {
    const item = await seedItem(shop, 10);
    const batch = await seedBatch(shop, 10);
    const op = randomUUID();
    const batchOpId = randomUUID();
    const stockAnswers = await Promise.all([stockOp(tillA, item, -3, op), stockOp(tillB, item, -3, op)]);
    expect(stockAnswers.sort()).toEqual([7, 7]);
    expect(await stockOp(tillA, item, -3, op)).toBe(7);
    expect(await Promise.all([batchOp(tillA, batch, -4, batchOpId), batchOp(tillB, batch, -4, batchOpId)])).toEqual([6, 6]);
    // Another operation on the same item still counts.
    expect(await stockOp(tillA, item, -1, randomUUID())).toBe(6);
    expect(await stockLevel(item)).toBe(6);
  });

  it('records nothing for a call that matched no row, so the same operation counts once the row is there', async () => {
    const item = await seedItem(shop, 5);
    const foreign = await seedItem(otherShop, 5);
    const op = randomUUID();
    expect(await stockOp(tillA, foreign, -1, op, otherShop.id)).toBeNull();
    expect(await stockOp(tillA, item, -1, op, otherShop.id)).toBeNull();
    expect(await stockLevel(foreign)).toBe(5);
    expect(await stockOp(tillA, item, -1, op)).toBe(4);
  });
});
