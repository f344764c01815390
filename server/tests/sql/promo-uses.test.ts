import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { asCaller, connect, type Db, seedShop, seedUser, sqlState, type Shop, type User } from './support';

// Two tills are two connections; each sale is its own request, as the synchroniser sends it.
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

async function seedPromo(owner: Shop, maxUses: number | null): Promise<string> {
  const id = randomUUID();
  await admin.query('insert into pos.promo_codes (id, shop_id, code, type, value, max_uses, uses_count) values ($1, $2, $3, $4, $5, $6, 0)', [
    id,
    owner.id,
    `P${id.slice(0, 6)}`,
    'percent',
    10,
    maxUses,
  ]);
  return id;
}

async function sell(till: Db, promoId: string, fields: { id?: string; type?: string; shopId?: string } = {}): Promise<string> {
  const id = fields.id ?? randomUUID();
  await asCaller(till, clerk, () =>
    till.query('insert into pos.transactions (id, shop_id, type, receipt_number, total_amount, promo_code_id) values ($1, $2, $3, $4, 9, $5)', [
      id,
      fields.shopId ?? shop.id,
      fields.type ?? 'sale',
      `RCP-261215-${id.slice(0, 4)}`,
      promoId,
    ]),
  );
  return id;
}

const uses = async (promoId: string) => Number((await admin.query('select uses_count from pos.promo_codes where id = $1', [promoId])).rows[0].uses_count);

it('every sale that applied a code counts once, also when two tills sell at the same moment', async () => {
  const promo = await seedPromo(shop, null);
  await Promise.all([tillA, tillB].map(async (till) => {
    for (let i = 0; i < 40; i++) await sell(till, promo);
  }));
  expect(await uses(promo)).toBe(80);
});

it('a resent sale does not count again; a refund naming the code does not count', async () => {
  const promo = await seedPromo(shop, 1);
  const sale = await sell(tillA, promo);
  expect(await sqlState(sell(tillB, promo, { id: sale }))).toBe('23505');
  await sell(tillA, promo, { type: 'refund' });
  expect(await uses(promo)).toBe(1);
});

it('a single-use code used on two tills offline shows both uses once they arrive', async () => {
  const promo = await seedPromo(shop, 1);
  await sell(tillA, promo);
  await sell(tillB, promo);
  expect(await uses(promo)).toBe(2);
});

it("another shop's code is never counted by this shop's sales", async () => {
  const foreign = await seedPromo(otherShop, null);
  await sell(tillA, foreign);
  expect(await uses(foreign)).toBe(0);
});
