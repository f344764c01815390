/**
 * Push throughput: sales queued on a till and pushed by the synchroniser,
 * against the same number of sale rows inserted one by one with a bare
 * supabase-js insert, on the same backend in the same run.
 *
 * SYNC_BENCH_SALES sets the number of sales (default 1000).
 */
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { clientFor, connectDb, openTill, recordSale, saleRow, seedShop, seedUser, type TestUser, type Till } from '../../client/e2e/support/shop-fixture';
import type pg from 'pg';

const SALES = Number(process.env.SYNC_BENCH_SALES ?? 1000);
let db: pg.Client;
let owner: TestUser;
let till: Till;

beforeAll(async () => {
  db = await connectDb();
  owner = await seedUser(db);
});

afterAll(async () => {
  await till?.close();
  await db?.end();
});

/** Rounds of the measurement: bare inserts and pushes alternate, so load from elsewhere hits both alike. */
const ROUNDS = 4;

test(`push of ${SALES} queued sales against bare inserts`, async () => {
  const baselineShop = await seedShop(db, owner);
  const shop = await seedShop(db, owner);
  const client = clientFor(owner);
  till = openTill(owner);
  const perRound = Math.ceil(SALES / ROUNDS);
  let bare = 0;
  let pushed = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const rows = Array.from({ length: perRound }, () => saleRow(baselineShop.id));
    const t0 = performance.now();
    for (const row of rows) {
      const { error } = await client.from('transactions').insert(row);
      if (error) throw new Error(error.message);
    }
    bare += performance.now() - t0;

    till.network.online = false;
    for (let i = 0; i < perRound; i++) await recordSale(till, shop);
    till.network.online = true;
    const t1 = performance.now();
    await till.engine.pushSyncQueue(shop.id);
    pushed += performance.now() - t1;
  }
  const total = perRound * ROUNDS;
  const count = (await db.query('select count(*)::int as n from pos.transactions where shop_id = $1', [shop.id])).rows[0].n;
  expect(count).toBe(total);
  const ratio = pushed / bare;
  console.log(
    `[Bench] push: ${total} sales in ${(pushed / 1000).toFixed(2)} s (${(pushed / total).toFixed(2)} ms per sale); ` +
      `bare insert ${(bare / 1000).toFixed(2)} s (${(bare / total).toFixed(2)} ms per sale); ratio ${ratio.toFixed(2)}× (aim ≤ 1.5×)`,
  );
});
