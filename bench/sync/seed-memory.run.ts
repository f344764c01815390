/**
 * The first load of a big shop in the browser: 50,000 stock items and
 * 200,000 sales on the server; a user signs in and the page seeds its local
 * store. Prints how long the seed took, what it loaded and the page's memory.
 *
 * SYNC_BENCH_ITEMS / SYNC_BENCH_SALES change the sizes.
 */
import { performance } from 'node:perf_hooks';
import type { Browser } from 'playwright-core';
import type pg from 'pg';
import { afterAll, beforeAll, inject, test } from 'vitest';
import { launchBrowser } from '../../client/e2e/support/browser';
import { connectDb, seedShop, seedUser } from '../../client/e2e/support/shop-fixture';

const ITEMS = Number(process.env.SYNC_BENCH_ITEMS ?? 50_000);
const SALES = Number(process.env.SYNC_BENCH_SALES_SEED ?? 200_000);
let db: pg.Client;
let browser: Browser;

beforeAll(async () => {
  db = await connectDb();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

/** Runs in the page: how many records each store holds. */
function countStores(stores: string[]): Promise<Record<string, number>> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('TilloraPOSDB');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction(stores);
      const out: Record<string, number> = {};
      for (const store of stores) {
        const request = tx.objectStore(store).count();
        request.onsuccess = () => (out[store] = request.result);
      }
      tx.oncomplete = () => {
        open.result.close();
        resolve(out);
      };
    };
  });
}

test(`seed of a shop with ${ITEMS} stock items and ${SALES} sales`, async () => {
  const owner = await seedUser(db);
  const shop = await seedShop(db, owner, 'Big Shop');
  await db.query(
    `insert into pos.inventory (shop_id, item_name, barcode, category, stock_level, created_at, updated_at)
     select $1, 'Item ' || g, 'BC' || g, 'Cat ' || (g % 40), 10, now() - (g || ' seconds')::interval, now() - (g || ' seconds')::interval
     from generate_series(1, $2) g`,
    [shop.id, ITEMS],
  );
  await db.query(
    `insert into pos.transactions (shop_id, type, receipt_number, total_amount, subtotal, items, payment_method, created_at, updated_at)
     select $1, 'sale', 'RCP-' || g, 12.5, 12.5, '[{"name":"Cable","qty":1,"price":12.5}]'::jsonb, 'cash', now() - (g || ' seconds')::interval, now() - (g || ' seconds')::interval
     from generate_series(1, $2) g`,
    [shop.id, SALES],
  );
  await db.query('analyze pos.inventory; analyze pos.transactions');

  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${inject('serverUrl')}/login`);
  await page.getByLabel('Email').fill(owner.email);
  await page.getByLabel('Password').fill(owner.password);
  // The page's heap is sampled while the seed runs: its peak is the figure that matters.
  let peak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send('Performance.getMetrics');
      peak = Math.max(peak, metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  })();
  const start = performance.now();
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.waitForFunction((id) => sessionStorage.getItem(`tillora-seed-session-${id}`) === '1', shop.id, { timeout: 1_200_000, polling: 250 });
  const seconds = (performance.now() - start) / 1000;
  sampling = false;
  await sampler;
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  const counts = await page.evaluate(countStores, ['inventory', 'transactions']);
  console.log(
    `[Bench] seed: ${ITEMS} stock items and ${SALES} sales on the server; seeded in ${seconds.toFixed(1)} s; ` +
      `local store holds ${counts.inventory} items and ${counts.transactions} sales; page JS heap at most ${(peak / 1048576).toFixed(1)} MiB during the seed, ${(heap / 1048576).toFixed(1)} MiB after it`,
  );
  await page.close();
});
