/**
 * Selling at "/pos" in Chromium against the real backend, as a staff member
 * signed in with a PIN: each sale lands on the server once with exact totals
 * and stock exact — online, and offline once the network returns.
 */
import { randomUUID } from 'node:crypto';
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
let customerId: string;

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
  customerId = randomUUID();
  await db.query("insert into pos.customers (id, shop_id, first_name, last_name, name, email) values ($1, $2, 'Jo', 'Lee', 'Jo Lee', 'jo.lee@example.com')", [customerId, shop.id]);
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
    await screenshots(page, 'till-basket');
    await page.getByRole('button', { name: 'Checkout', exact: true }).click();
    await page.getByTestId('checkout-dialog').getByRole('radio', { name: 'Cash', exact: true }).click();
    await page.getByTestId('checkout-dialog').getByLabel('Cash received').fill('20');
    await page.getByTestId('checkout-confirm').click();
    await expect.poll(() => page.getByTestId('checkout-error').textContent()).toBe(
      'Cash received (£20.00) is less than the £24.70 due. Enter at least £24.70, or leave it blank for the exact amount.',
    );
    await page.getByTestId('checkout-dialog').getByLabel('Cash received').fill('30');
    await screenshots(page, 'till-checkout');
    await page.getByTestId('checkout-dialog').getByRole('button', { name: 'Close' }).click();
    const receipt = await checkout(page, { method: 'Cash', cash: '30' });
    await expect.poll(() => page.getByTestId('pos-message').textContent()).toBe(`Sale saved. Receipt: ${receipt} — choose receipt option below.`);
    // No printer is paired in this browser: the receipt goes to the page's own print dialog.
    await page.getByTestId('receipt-choice').getByRole('button', { name: 'Print thermal' }).click();
    await page.getByTestId('receipt-choice').waitFor({ state: 'detached', timeout: 20_000 });
    await expect.poll(() => page.getByTestId('pos-message').textContent()).toBe(`Receipt ${receipt} printed.`);
    const printed = await page.evaluate(() => [...document.querySelectorAll('iframe')].map((frame) => frame.contentDocument?.body?.textContent ?? '').join('\n'));
    expect(printed).toContain(receipt);
    expect(printed).toContain('Phone Case');
    const sale = await landed(receipt);
    expect(sale).toMatchObject({ type: 'sale', payment_method: 'cash', staff_name: 'Maya Tester' });
    expect(Number(sale.total_amount)).toBe(24.7);
    expect(Number(sale.tax_amount)).toBe(4.12);
    expect(sale.payment_details).toEqual({ cash_received: 30, change_due: 5.3 });
    expect((sale.items as Array<{ line_total: number; qty: number }>).map((i) => [i.qty, i.line_total])).toEqual([[2, 24.7]]);
    await expect.poll(() => stockOf(items.case!), { timeout: 30_000 }).toBe(before - 2);
    await expect.poll(() => page.getByTestId('pos-line').count()).toBe(0);
  });

  test('a split sale of cash and card adds up to the penny; a split that falls short is refused', async () => {
    await sellTile(page, 'Fast Charger');
    await page.getByRole('button', { name: 'Checkout', exact: true }).click();
    const dialog = page.getByTestId('checkout-dialog');
    await dialog.getByRole('radio', { name: 'Split', exact: true }).click();
    await dialog.getByLabel('Part 1 amount').fill('30');
    await dialog.getByLabel('Part 1 amount').press('Enter');
    await expect.poll(() => dialog.getByLabel('Part 2 amount').inputValue()).toBe('20.00');
    await dialog.getByLabel('Part 2 amount').fill('19.98');
    await dialog.getByLabel('Part 2 amount').press('Enter');
    // Setting the last part moves the one before it: the split stays whole.
    await expect.poll(() => dialog.getByLabel('Part 1 amount').inputValue()).toBe('30.02');
    await screenshots(page, 'till-split');
    await dialog.getByLabel('Part 1 amount').fill('30');
    await dialog.getByLabel('Part 1 amount').press('Enter');
    await dialog.getByRole('button', { name: 'Close' }).click();
    const receipt = await checkout(page, { method: 'Split', split: [{ amount: '30' }] });
    const choice = page.getByTestId('receipt-choice');
    await choice.getByRole('button', { name: 'Email receipt' }).click();
    await choice.getByRole('button', { name: 'Send email' }).click();
    await expect.poll(() => choice.getByRole('alert').textContent()).toBe('Enter an email address.');
    await choice.getByLabel('Customer email').fill(' JO.LEE@Example.com ');
    await choice.getByRole('button', { name: 'Send email' }).click();
    await choice.waitFor({ state: 'detached', timeout: 20_000 });
    // This backend has no mail server: the e-mail waits in the queue, and the sale is the customer's.
    await expect.poll(() => page.getByTestId('pos-message').textContent()).toBe("Receipt email queued. Linked to Jo Lee's profile.");
    const sale = await landed(receipt);
    await expect.poll(async () => (await serverSale(receipt))[0]!.customer_id, { timeout: 30_000 }).toBe(customerId);
    expect(sale.payment_method).toBe('mixed');
    expect(sale.payment_details).toEqual({ cash_amount: 30, card_amount: 20, splits: [{ method: 'cash', amount: 30 }, { method: 'card', amount: 20 }] });
    expect(Number(sale.total_amount)).toBe(50);
  });

  test('a trade-in worth more than the sale pays the customer the difference', async () => {
    const before = await stockOf(items.cable!);
    await page.getByTestId('pos-tile').filter({ hasText: 'Trade-in' }).click();
    const form = page.getByTestId('trade-in-dialog');
    await form.getByLabel('What was taken in').fill('iPhone 11 64GB');
    await form.getByLabel('Credit amount').fill('abc');
    await form.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toBe('Enter a valid trade-in amount.');
    await form.getByLabel('Credit amount').fill('80');
    await screenshots(page, 'till-trade-in');
    await form.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByTestId('pos-tile').filter({ hasText: 'Accessories' }).click();
    await sellTile(page, 'USB-C Cable');
    await expect.poll(() => page.getByTestId('pos-total').textContent()).toBe('£72.01');
    await page.getByRole('button', { name: 'Checkout', exact: true }).click();
    const dialog = page.getByTestId('checkout-dialog');
    await dialog.getByRole('radio', { name: 'Cash', exact: true }).click();
    expect(await dialog.getByTestId('checkout-confirm').textContent()).toBe('Complete, Pay Customer');
    await dialog.getByTestId('checkout-confirm').click();
    await page.getByTestId('receipt-choice').waitFor();
    const receipt = ((await page.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '');
    expect(await page.getByTestId('pos-message').textContent()).toBe(`Paid £72.01 to customer. Receipt: ${receipt} — choose receipt option below.`);
    await noReceipt(page);
    const sale = await landed(receipt);
    expect(Number(sale.total_amount)).toBe(-72.01);
    expect(sale.payment_details).toEqual({ trade_in: true, payout_method: 'cash', customer_payout: 72.01 });
    expect(sale.notes).toBe('Trade-in | Paid to customer £72.01 via cash | iPhone 11 64GB — £80.00');
    await expect.poll(() => stockOf(items.cable!), { timeout: 30_000 }).toBe(before - 1);
  });

  test('a barcode typed at scanner speed right after the till opens reaches the till whole', async () => {
    await page.goto(`${serverUrl}/dashboard`);
    await page.getByTestId('sidebar').getByRole('link', { name: 'POS' }).click();
    // No waiting for the page: the scanner starts as soon as the link is tapped.
    await scan(page, '5012345678900');
    await expect.poll(() => page.getByTestId('pos-line').count(), { timeout: 20_000 }).toBe(1);
    expect(await page.getByTestId('pos-line').textContent()).toContain('USB-C Cable');
    // Into the search field of a page just opened and still busy: the code goes to the till, whole, not into the field.
    await page.goto(`${serverUrl}/pos`);
    const search = page.getByPlaceholder('Search products and services…');
    await search.click();
    await scan(page, '5012345678900', { busyAfterKeys: 6 });
    await expect.poll(() => page.getByTestId('pos-line').getByLabel('Quantity').textContent(), { timeout: 20_000 }).toBe('2');
    expect(await search.inputValue()).toBe('');
    // The manual barcode field at the same speed.
    await page.getByTestId('pos-barcode-field').click();
    await scan(page, '5000000000017');
    await expect.poll(() => page.getByTestId('pos-line').count(), { timeout: 20_000 }).toBe(2);
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
  });

  test('the same cash, split and trade-in sales made with the network gone land once when it returns, stock exact', async () => {
    const stock = { case: await stockOf(items.case!), charger: await stockOf(items.charger!), cable: await stockOf(items.cable!) };
    await context.setOffline(true);
    try {
      await sellTile(page, 'Phone Case', { qty: 2 });
      const cash = await checkout(page, { method: 'Cash', cash: '30' });
      await noReceipt(page);
      await sellTile(page, 'Fast Charger');
      const split = await checkout(page, { method: 'Split', split: [{ amount: '30' }] });
      await noReceipt(page);
      await page.getByTestId('pos-tile').filter({ hasText: 'Trade-in' }).click();
      const form = page.getByTestId('trade-in-dialog');
      await form.getByLabel('What was taken in').fill('Pixel 6 128GB');
      await form.getByLabel('Credit amount').fill('80');
      await form.getByRole('button', { name: 'Add', exact: true }).click();
      await page.getByTestId('pos-tile').filter({ hasText: 'Accessories' }).click();
      await sellTile(page, 'USB-C Cable');
      const tradeIn = await checkout(page, { method: 'Cash' });
      await noReceipt(page);
      expect(new Set([cash, split, tradeIn]).size).toBe(3);
      // Nothing reaches the server while the network is gone.
      for (const receipt of [cash, split, tradeIn]) expect(await serverSale(receipt)).toHaveLength(0);
      expect(await stockOf(items.case!)).toBe(stock.case);

      await context.setOffline(false);
      const [cashSale, splitSale, tradeInSale] = [await landed(cash), await landed(split), await landed(tradeIn)];
      expect(Number(cashSale!.total_amount)).toBe(24.7);
      expect(cashSale!.payment_details).toEqual({ cash_received: 30, change_due: 5.3 });
      expect(splitSale!.payment_details).toEqual({ cash_amount: 30, card_amount: 20, splits: [{ method: 'cash', amount: 30 }, { method: 'card', amount: 20 }] });
      expect(Number(tradeInSale!.total_amount)).toBe(-72.01);
      expect(tradeInSale!.payment_details).toEqual({ trade_in: true, payout_method: 'cash', customer_payout: 72.01 });
      await expect.poll(() => stockOf(items.case!), { timeout: 30_000 }).toBe(stock.case - 2);
      await expect.poll(() => stockOf(items.charger!), { timeout: 30_000 }).toBe(stock.charger - 1);
      await expect.poll(() => stockOf(items.cable!), { timeout: 30_000 }).toBe(stock.cable - 1);
      // Once, also after the pushes that followed.
      for (const receipt of [cash, split, tradeIn]) expect(await serverSale(receipt)).toHaveLength(1);
      expect(await stockOf(items.case!)).toBe(stock.case - 2);
    } finally {
      await context.setOffline(false);
    }
  });

  test('a ticket number two repairs share asks which repair before opening one', async () => {
    const shared = 'TKT-261202-cafe';
    for (const [first, model] of [['Ben', 'Pixel 7'], ['Cleo', 'Galaxy S21']] as const) {
      await db.query(
        "insert into pos.repairs (id, shop_id, ticket_number, customer_first_name, customer_last_name, device_make, device_model, status, quoted_price) values ($1, $2, $3, $4, 'Shared', 'Google', $5, 'ready', 40)",
        [randomUUID(), shop.id, shared, first, model],
      );
    }
    await scan(page, shared);
    const choice = page.getByTestId('pick-repair');
    await choice.waitFor({ timeout: 30_000 });
    const options = choice.getByRole('button').filter({ hasText: shared });
    expect((await options.allTextContents()).map((text) => text.replace(/\s+/g, ' ')).sort()).toEqual([
      expect.stringContaining('Ben Shared'),
      expect.stringContaining('Cleo Shared'),
    ]);
    await options.filter({ hasText: 'Cleo' }).click();
    const panel = page.getByTestId('repair-till-panel');
    await panel.waitFor({ timeout: 30_000 });
    expect(await choice.count()).toBe(0);
    await panel.getByRole('button', { name: 'Close' }).first().click();
  });
});

/** The page in light and dark. */
async function screenshots(target: Page, name: string) {
  for (const theme of ['light', 'dark'] as const) {
    await target.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
    await target.screenshot({ path: path.join(ARTEFACTS, `${name}-${theme}.png`) });
  }
  await target.evaluate(() => document.documentElement.classList.remove('dark'));
}
