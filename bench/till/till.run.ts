/**
 * The till at "/pos" in Chromium against the real backend, with 50,000
 * stock items and 200,000 past sales in the page's local store:
 *
 * - checkout: the click on "Confirm Sale" to the receipt choice on screen,
 *   against one bare IndexedDB write of the same sale record in the same
 *   page (p95 of each, their ratio; aim p95 ≤ 100 ms);
 * - search: a keystroke in the search field to the results on screen,
 *   against a plain filter of the same item names (p95 ratio, aim ≤ 3×).
 *
 * Ours and the baseline alternate round by round, so load from elsewhere
 * hits both alike. TILL_BENCH_ITEMS, TILL_BENCH_SALES and TILL_BENCH_ROUNDS
 * set the sizes and the checkout rounds.
 */
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, inject, test } from 'vitest';
import { launchBrowser } from '../../client/e2e/support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from '../../client/e2e/support/shop-fixture';
import { enterStaffPin, openPos, seedButton, seedItem, seedSettings, seedStaff, type TestStaff } from '../../client/e2e/support/till-page';

const ITEMS = Number(process.env.TILL_BENCH_ITEMS ?? 50_000);
const SALES = Number(process.env.TILL_BENCH_SALES ?? 200_000);
const ROUNDS = Number(process.env.TILL_BENCH_ROUNDS ?? 40);
const TYPED = ['iphone 13 case', 'galaxy a52', 'usb-c cable 2m', 'tempered glass'];

const serverUrl = inject('serverUrl');
let db: pg.Client;
let browser: Browser;
let page: Page;
let owner: TestUser;
let shop: TestShop;
let seller: TestStaff;

const p95 = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.min(samples.length - 1, Math.floor(samples.length * 0.95))]!;
const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;

/** The page's local store, opened beside the page's own connection. */
const OPEN_STORE = `new Promise((resolve, reject) => { const r = indexedDB.open('TilloraPOSDB'); r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); })`;

beforeAll(async () => {
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Bench Till');
  seller = await seedStaff(db, shop, 'manager', '2468', 'Bea');
  await seedSettings(db, shop, { shop_name: 'Bench Till', default_pos_payment_method: 'cash', screen_lock_after_sale_seconds: 0, screen_lock_timeout_minutes: 120 });
  // The catalogue: brands, models and kinds of part, as a phone shop stocks them.
  await db.query(
    `insert into pos.inventory (id, shop_id, item_name, retail_price, cost_price, stock_level, barcode, category, tax_included)
     select gen_random_uuid(), $1,
            (array['iPhone','Galaxy','Pixel','Moto','Xperia','Redmi'])[1 + i % 6] || ' ' || (8 + i % 17)::text || (array['',' Pro',' Plus',' Mini',' A52',' Ultra'])[1 + (i / 7) % 6] || ' ' ||
            (array['Case','Screen','Battery','Tempered Glass','USB-C Cable 2m','Charger','Back Glass','Camera Lens'])[1 + (i / 3) % 8] || ' #' || i::text,
            5 + (i % 200), 2, 5 + i % 40, lpad(i::text, 13, '0'), 'Parts', true
     from generate_series(1, $2::int) as i`,
    [shop.id, ITEMS - 1],
  );
  const itemId = await seedItem(db, shop, { name: 'Bench Cable', price: 9.99, stock: 100_000, cost: 2 });
  await seedButton(db, shop, { name: 'Bench Cable', itemId });
  browser = await launchBrowser();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 860 } })).newPage();
  await openPos(page, serverUrl, owner, seller, 'Bench Cable');
  // The catalogue on the device as the till's pull leaves it (the same rows as the server's, so
  // nothing is pruned), written in bulk: the first pull of 50,000 items is not what is measured.
  const { rows } = await db.query('select * from pos.inventory where shop_id = $1', [shop.id]);
  // Numbers as the backend's answers carry them (the driver reads numeric columns as text).
  for (const row of rows) for (const key of ['retail_price', 'cost_price', 'stock_level']) if (row[key] !== null) row[key] = Number(row[key]);
  for (let start = 0; start < rows.length; start += 10_000) {
    await page.evaluate(
      async ({ batch, open }) => {
        const store = (await (0, eval)(open)) as IDBDatabase;
        await new Promise<void>((resolve, reject) => {
          const tx = store.transaction('inventory', 'readwrite');
          for (const row of batch) tx.objectStore('inventory').put({ ...row, _syncStatus: 'synced', _modifiedAt: Date.now() });
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
        store.close();
      },
      { batch: JSON.parse(JSON.stringify(rows.slice(start, start + 10_000))) as Array<Record<string, unknown>>, open: OPEN_STORE },
    );
  }
  // The pull's cursor where that pull leaves it, so the till does not fetch the catalogue again.
  const pulledAt = (await db.query('select max(updated_at) as at from pos.inventory where shop_id = $1', [shop.id])).rows[0].at as Date;
  await page.evaluate(
    async ({ at, open }) => {
      const store = (await (0, eval)(open)) as IDBDatabase;
      await new Promise<void>((resolve, reject) => {
        const tx = store.transaction('syncMeta', 'readwrite');
        tx.objectStore('syncMeta').put({ table: 'inventory', lastPulledAt: at, lastPushedAt: null });
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      store.close();
    },
    { at: pulledAt.toISOString(), open: OPEN_STORE },
  );
  // A year of past sales, written straight into the local store as already sent.
  await page.evaluate(
    async ({ shopId, total, open }) => {
      const store = (await (0, eval)(open)) as IDBDatabase;
      const yearMs = 365 * 86_400_000;
      const now = Date.now();
      for (let start = 0; start < total; start += 20_000) {
        await new Promise<void>((resolve, reject) => {
          const tx = store.transaction('transactions', 'readwrite');
          const sales = tx.objectStore('transactions');
          for (let i = start; i < Math.min(total, start + 20_000); i++) {
            const when = new Date(now - ((i * 7919) % yearMs)).toISOString();
            const price = 5 + (i % 50);
            sales.put({
              id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
              shop_id: shopId,
              type: 'sale',
              receipt_number: `RCP-BENCH-${(i % 65536).toString(16).padStart(4, '0')}`,
              created_at: when,
              updated_at: when,
              subtotal: price,
              tax_amount: Math.round((price / 6) * 100) / 100,
              tax_rate: 20,
              total_amount: price,
              discount_amount: 0,
              promo_code_id: null,
              promo_discount_amount: 0,
              payment_method: i % 3 ? 'card' : 'cash',
              payment_details: null,
              staff_name: 'Bea Tester',
              items: [{ name: `Past item ${i % 500}`, qty: 1, price, line_total: price, tax_included: true }],
              _syncStatus: 'synced',
              _modifiedAt: now,
            });
          }
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
      }
      store.close();
    },
    { shopId: shop.id, total: SALES, open: OPEN_STORE },
  );
  // The till starts again over the full store, as it would the next morning.
  await page.reload();
  const lock = page.getByTestId('screen-lock');
  await Promise.race([lock.getByRole('button', { name: '1', exact: true }).waitFor({ timeout: 120_000 }), page.getByTestId('pos-tile').filter({ hasText: 'Bench Cable' }).first().waitFor({ timeout: 120_000 })]);
  if (await lock.count()) {
    await enterStaffPin(page, seller.pin);
    await lock.waitFor({ state: 'detached', timeout: 60_000 });
  }
  await page.getByTestId('pos-tile').filter({ hasText: 'Bench Cable' }).first().waitFor({ timeout: 120_000 });
}, 900_000);

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

test(`the till with ${ITEMS} items and ${SALES} past sales on the device`, async () => {
  // Checkout click to the receipt choice, against one bare write of the same record.
  const ours: number[] = [];
  const bare: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    await page.getByTestId('pos-tile').filter({ hasText: 'Bench Cable' }).first().click();
    const keypad = page.getByTestId('price-keypad');
    await keypad.getByRole('button', { name: 'Add to basket' }).click();
    await keypad.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Checkout', exact: true }).click();
    await page.getByTestId('checkout-confirm').waitFor();
    ours.push(
      await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const seen = () => document.querySelector('[data-testid="receipt-choice"]');
            const observer = new MutationObserver(() => {
              if (!seen()) return;
              observer.disconnect();
              resolve(performance.now() - started);
            });
            observer.observe(document.body, { childList: true, subtree: true });
            const started = performance.now();
            (document.querySelector('[data-testid="checkout-confirm"]') as HTMLButtonElement).click();
          }),
      ),
    );
    const receipt = ((await page.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '').trim();
    bare.push(
      await page.evaluate(
        async ({ receiptNumber, open }) => {
          const store = (await (0, eval)(open)) as IDBDatabase;
          const request = (mode: IDBTransactionMode, run: (s: IDBObjectStore) => IDBRequest) =>
            new Promise<unknown>((resolve, reject) => {
              const tx = store.transaction('transactions', mode);
              const req = run(tx.objectStore('transactions'));
              tx.oncomplete = () => resolve(req.result);
              tx.onerror = () => reject(tx.error);
            });
          const sale = (await request('readonly', (s) => s.index('receipt_number').getAll(receiptNumber))) as Array<Record<string, unknown>>;
          // Marked as sent, so the till's push never picks the copy up while it is there.
          const copy = { ...sale[sale.length - 1], id: crypto.randomUUID(), _syncStatus: 'synced' };
          const started = performance.now();
          await request('readwrite', (s) => s.put(copy));
          const took = performance.now() - started;
          await request('readwrite', (s) => s.delete(copy.id as string));
          store.close();
          return took;
        },
        { receiptNumber: receipt, open: OPEN_STORE },
      ),
    );
    const choice = page.getByTestId('receipt-choice');
    await choice.getByRole('button', { name: 'No receipt' }).click();
    await choice.waitFor({ state: 'detached' });
  }

  // Search keystroke to results, against a plain filter of the same names.
  const names = (await page.evaluate(`(async () => { const db = await ${OPEN_STORE}; const all = await new Promise((r) => { const q = db.transaction('inventory').objectStore('inventory').getAll(); q.onsuccess = () => r(q.result); }); db.close(); window.__benchNames = all.map((i) => String(i.item_name ?? '')); return window.__benchNames.length; })()`)) as number;
  const search: number[] = [];
  const plain: number[] = [];
  let matched = 0;
  for (const text of TYPED) {
    for (let n = 1; n <= text.length; n++) {
      const [keystroke, filter, found] = await page.evaluate(
        (typed) =>
          new Promise<[number, number, number]>((resolve) => {
            const input = document.querySelector('input.pos-search') as HTMLInputElement;
            const results = document.querySelector('[data-testid="pos-page"]')!;
            let last = 0;
            const observer = new MutationObserver(() => (last = performance.now()));
            // The results carry the query they show, so a keystroke that leaves the tiles as they
            // were still ends at the moment its results are on screen.
            observer.observe(results, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-query'] });
            const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
            const started = performance.now();
            setValue.call(input, typed);
            input.dispatchEvent(new Event('input', { bubbles: true }));
            // The deferred results render in a task of their own: the keystroke is done at its last change on screen.
            const settle = (quietFrames: number, seenAt: number) =>
              requestAnimationFrame(() => {
                if (last !== seenAt) return settle(0, last);
                if (quietFrames < 5) return settle(quietFrames + 1, seenAt);
                observer.disconnect();
                const took = (last || performance.now()) - started;
                const needle = typed.toLowerCase();
                const b = performance.now();
                const found = (window as unknown as { __benchNames: string[] }).__benchNames.filter((name) => name.toLowerCase().includes(needle)).length;
                resolve([took, performance.now() - b, found]);
              });
            settle(0, last);
          }),
        text.slice(0, n),
      );
      search.push(keystroke);
      plain.push(filter);
      matched += found;
    }
    await page.evaluate(() => {
      const input = document.querySelector('input.pos-search') as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  const sold = Number((await db.query("select count(*) from pos.transactions where shop_id = $1 and receipt_number not like 'RCP-BENCH-%'", [shop.id])).rows[0].count);
  console.log(
    `[Bench] till checkout: ${ROUNDS} sales with ${ITEMS} items and ${SALES} past sales on the device; Confirm Sale to the receipt choice p95 ${p95(ours).toFixed(1)} ms ` +
      `(median ${median(ours).toFixed(1)}), one bare IndexedDB write of the same record p95 ${p95(bare).toFixed(1)} ms (median ${median(bare).toFixed(1)}); ` +
      `ratio ${(p95(ours) / p95(bare)).toFixed(2)}× (aim p95 ≤ 100 ms); ${sold} of the sales already on the server`,
  );
  console.log(
    `[Bench] till search: ${search.length} keystrokes over ${names} items; keystroke to results p95 ${p95(search).toFixed(1)} ms, plain filter p95 ${p95(plain).toFixed(1)} ms, ` +
      `ratio ${(p95(search) / p95(plain)).toFixed(2)}× (aim ≤ 3×)`,
  );
  expect(ours).toHaveLength(ROUNDS);
  expect(matched).toBeGreaterThan(0);
});
