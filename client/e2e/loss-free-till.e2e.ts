/**
 * The promise the till makes, kept at the real "/pos" page: two tills (two
 * browser contexts) sell as staff do while the network between them and the
 * server refuses, delays and cuts connections and the server restarts in the
 * middle. Once the network heals, every sale is on the server exactly once
 * and the stock has moved by exactly what was sold.
 *
 * TILLORA_LOSSFREE_TILL_SALES sets the sales per till.
 */
import type pg from 'pg';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { destroyBackend, startBackend, type Backend } from '../../server/tests/support/backend';
import { launchBrowser } from './support/browser';
import { NO_FAULTS, startFaultProxy, type FaultProxy } from './support/fault-proxy';
import { connectDb, seedShop, seedUser, type BackendEnv, type TestShop, type TestUser } from './support/shop-fixture';
import { openPos, seedButton, seedItem, seedSettings, seedStaff, type TestStaff } from './support/till-page';

const SALES_PER_TILL = Number(process.env.TILLORA_LOSSFREE_TILL_SALES ?? 300);
const SEED = Number(process.env.TILLORA_LOSSFREE_SEED ?? Date.now() % 100_000);
const OPENING_STOCK = 100_000;
const FAULTS = { refuse: 0.15, cutAnswer: 0.1, maxDelayMs: 30 };

let backend: Backend;
let env: BackendEnv;
let db: pg.Client;
let browser: Browser;
let proxy: FaultProxy;
let owner: TestUser;
let shop: TestShop;
let seller: TestStaff;
let itemId: string;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  backend = await startBackend();
  env = { serverUrl: backend.url, anonKey: backend.anonKey, jwtSecret: backend.jwtSecret, pgUrl: backend.pgUrl };
  db = await connectDb(env);
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Two Tills');
  seller = await seedStaff(db, shop, 'manager', '2468', 'Robin');
  await seedSettings(db, shop, { shop_name: 'Two Tills', default_pos_payment_method: 'cash', screen_lock_after_sale_seconds: 0, screen_lock_timeout_minutes: 60 });
  itemId = await seedItem(db, shop, { name: 'Charger', price: 12.5, stock: OPENING_STOCK, cost: 3 });
  await seedButton(db, shop, { name: 'Charger', itemId });
  proxy = await startFaultProxy(backend.port, SEED, NO_FAULTS);
  browser = await launchBrowser();
}, 240_000);

afterAll(async () => {
  for (const context of contexts) await context.close().catch(() => undefined);
  await browser?.close();
  await proxy?.close();
  await db?.end().catch(() => undefined);
  if (backend) await destroyBackend(backend);
}, 120_000);

/** A till whose pages and backend calls all go through the fault proxy. */
async function openTill(): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  // The server names itself as the backend; this till must reach it through the proxy.
  await context.addInitScript((config) => Object.assign(window, { __TILLORA_CONFIG__: config }), { url: proxy.url, anonKey: env.anonKey });
  const page = await context.newPage();
  await openPos(page, proxy.url, owner, seller, 'Charger');
  return page;
}

/** Stops the server and starts it again on the same port and data. */
async function restartServer(): Promise<void> {
  await db.end().catch(() => undefined);
  await backend.stop();
  backend = await startBackend({ dataDir: backend.dataDir, port: backend.port, pgPort: backend.pgPort });
  db = await connectDb(env);
}

/** One cash sale of one charger, as staff ring it up; answers its receipt number. */
async function sellOne(page: Page): Promise<string> {
  await page.getByTestId('pos-tile').filter({ hasText: 'Charger' }).first().click();
  const keypad = page.getByTestId('price-keypad');
  await keypad.getByRole('button', { name: 'Add to basket' }).click();
  await keypad.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Checkout', exact: true }).click();
  await page.getByTestId('checkout-confirm').click();
  const choice = page.getByTestId('receipt-choice');
  await choice.waitFor({ timeout: 30_000 });
  const receipt = ((await choice.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '').trim();
  await choice.getByRole('button', { name: 'No receipt' }).click();
  await choice.waitFor({ state: 'detached' });
  return receipt;
}

/** Sells `count` sales; halfway the server restart starts, and the till keeps selling through it. */
async function sell(page: Page, count: number, onHalfway: () => void): Promise<string[]> {
  const receipts: string[] = [];
  for (let i = 0; i < count; i++) {
    if (i === Math.floor(count / 2)) onHalfway();
    receipts.push(await sellOne(page));
  }
  return receipts;
}

const sorted = (values: readonly string[]) => [...values].sort();

test(
  'two tills selling through refused, delayed and cut connections and a server restart: every sale once, stock exact',
  async () => {
    const started = Date.now();
    const [a, b] = [await openTill(), await openTill()];
    proxy.settings = { ...FAULTS };

    let restart: Promise<void> | null = null;
    const halfway = () => void (restart ??= restartServer());
    const [soldA, soldB] = await Promise.all([sell(a, SALES_PER_TILL, halfway), sell(b, SALES_PER_TILL, halfway)]);
    await restart;

    // The network heals: each till sends what it still holds by itself.
    proxy.settings = { ...NO_FAULTS };
    const sold = [...soldA, ...soldB];
    const onServer = async () => (await db.query('select receipt_number from pos.transactions where shop_id = $1', [shop.id])).rows.map((row: { receipt_number: string }) => row.receipt_number);
    await expect.poll(async () => (await onServer()).length, { timeout: 180_000, interval: 1_000 }).toBeGreaterThanOrEqual(sold.length);
    const stock = async () => Number((await db.query('select stock_level from pos.inventory where id = $1', [itemId])).rows[0].stock_level);
    await expect.poll(stock, { timeout: 120_000, interval: 1_000 }).toBeLessThanOrEqual(OPENING_STOCK - sold.length);

    const receipts = await onServer();
    console.log(
      `[LossFree] two tills at /pos (seed ${SEED}): ${sold.length} sales rung up, ${receipts.length} on the server; stock moved ${OPENING_STOCK - (await stock())}; ` +
        `proxy ${proxy.counts.connections} connections, ${proxy.counts.refused} refused, ${proxy.counts.cut} answers cut; ${Math.round((Date.now() - started) / 1000)} s`,
    );
    // Receipt numbers may repeat between sales; as a multiset they show a lost sale and a doubled one alike.
    expect(sorted(receipts)).toEqual(sorted(sold));
    expect(await stock()).toBe(OPENING_STOCK - sold.length);
  },
  // A bound for a slow machine, not an expected time (300 sales a till take about 4 minutes here).
  Math.max(600_000, SALES_PER_TILL * 4_000),
);
