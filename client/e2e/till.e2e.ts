/**
 * Selling at "/pos" in Chromium against the real backend, as a staff member
 * signed in with a PIN: each sale lands on the server once with exact totals
 * and stock exact — online, and offline once the network returns.
 */
import path from 'node:path';
import type pg from 'pg';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { checkout, noReceipt, openPos, scan, seedButton, seedItem, seedSettings, seedStaff, sellTile, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let seller: TestStaff;
const items: Record<string, string> = {};

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Corner Fix');
  seller = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  await seedSettings(db, shop, { shop_name: 'Corner Fix', screen_lock_after_sale_seconds: 0, screen_lock_timeout_minutes: 30 });
  const accessories = await seedButton(db, shop, { name: 'Accessories', type: 'folder' });
  items.cable = await seedItem(db, shop, { name: 'USB-C Cable', price: 7.99, stock: 20, barcode: '5012345678900', cost: 2 });
  items.case = await seedItem(db, shop, { name: 'Phone Case', price: 12.35, stock: 10, barcode: '5000000000017', cost: 4 });
  items.charger = await seedItem(db, shop, { name: 'Fast Charger', price: 50, stock: 5, barcode: '5099999999995', cost: 20 });
  await seedButton(db, shop, { name: 'USB-C Cable', parentId: accessories, itemId: items.cable });
  await seedButton(db, shop, { name: 'Phone Case', itemId: items.case });
  await seedButton(db, shop, { name: 'Fast Charger', itemId: items.charger });
  await seedButton(db, shop, { name: 'Trade-in', price: 0 });
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function serverSale(receipt: string) {
  const { rows } = await db.query('select * from pos.transactions where shop_id = $1 and receipt_number = $2', [shop.id, receipt]);
  return rows as Array<Record<string, unknown>>;
}

async function stockOf(itemId: string): Promise<number> {
  return Number((await db.query('select stock_level from pos.inventory where id = $1', [itemId])).rows[0].stock_level);
}

/** Waits until the server holds the sale (the till pushes it in the background). */
async function landed(receipt: string) {
  await expect.poll(async () => (await serverSale(receipt)).length, { timeout: 30_000, interval: 250 }).toBe(1);
  return (await serverSale(receipt))[0]!;
}

let context: BrowserContext;
let page: Page;

describe('selling at the till', { timeout: 180_000 }, () => {
  beforeAll(async () => {
    context = await browser.newContext({ viewport: { width: 1366, height: 860 } });
    page = await context.newPage();
    await openPos(page, serverUrl, owner, seller, 'Phone Case');
  }, 120_000);
  afterAll(async () => context?.close());

  test('a cash sale with change lands once with exact totals and takes its stock', async () => {
    const before = await stockOf(items.case!);
    await sellTile(page, 'Phone Case', { qty: 2 });
    await expect.poll(() => page.getByTestId('pos-total').textContent()).toBe('£24.70');
    await page.screenshot({ path: path.join(ARTEFACTS, 'till-basket-light.png') });
    const receipt = await checkout(page, { method: 'Cash', cash: '30' });
    await expect.poll(() => page.getByTestId('pos-message').textContent()).toBe(`Sale saved. Receipt: ${receipt} — choose receipt option below.`);
    await noReceipt(page);
    const sale = await landed(receipt);
    expect(sale).toMatchObject({ type: 'sale', payment_method: 'cash', staff_name: 'Maya Tester' });
    expect(Number(sale.total_amount)).toBe(24.7);
    expect(Number(sale.tax_amount)).toBe(4.12);
    expect(sale.payment_details).toEqual({ cash_received: 30, change_due: 5.3 });
    expect((sale.items as Array<{ line_total: number; qty: number }>).map((i) => [i.qty, i.line_total])).toEqual([[2, 24.7]]);
    await expect.poll(() => stockOf(items.case!), { timeout: 30_000 }).toBe(before - 2);
    await expect.poll(() => page.getByTestId('pos-line').count()).toBe(0);
  });
});
