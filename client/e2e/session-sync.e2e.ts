/**
 * In Chromium against the real backend: signing in makes the shop active, a
 * sale written while the browser is offline is pushed exactly once when the
 * network returns, and a second user on the same browser starts with an
 * empty local store.
 */
import { randomUUID } from 'node:crypto';
import type { Browser, Page } from 'playwright-core';
import type pg from 'pg';
import { afterAll, beforeAll, expect, inject, test } from 'vitest';
import { launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';

const serverUrl = inject('serverUrl');
let browser: Browser;
let db: pg.Client;

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function signIn(page: Page, user: TestUser) {
  await page.goto(`${serverUrl}/login`);
  await page.getByLabel('Email').fill(user.email);
  await page.getByLabel('Password').fill(user.password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

/** Runs in the page: the records of one store of the local database. */
function readStore(store: string): Promise<Record<string, unknown>[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('TilloraPOSDB');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const request = open.result.transaction(store).objectStore(store).getAll();
      request.onsuccess = () => {
        open.result.close();
        resolve(request.result as Record<string, unknown>[]);
      };
      request.onerror = () => reject(request.error);
    };
  });
}

/** Runs in the page: a sale written to the local store as the till writes it — pending, made here. */
function writePendingSale(sale: Record<string, unknown>): Promise<void> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('TilloraPOSDB');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('transactions', 'readwrite');
      tx.objectStore('transactions').put({ ...sale, _syncStatus: 'pending', _localOnly: true, _modifiedAt: new Date().toISOString() });
      tx.oncomplete = () => {
        open.result.close();
        resolve();
      };
      tx.onerror = () => reject(tx.error);
    };
  });
}

async function serverSales(shop: TestShop, id: string): Promise<number> {
  return (await db.query('select count(*)::int as n from pos.transactions where shop_id = $1 and id = $2', [shop.id, id])).rows[0].n;
}

test('a sale written offline reaches the server once; the next user starts with an empty store', async () => {
  const first = await seedUser(db);
  const shop = await seedShop(db, first, 'Corner Phones');
  const second = await seedUser(db);
  await seedShop(db, second, 'Other Shop');

  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, first);
  // One shop: it becomes active and the till opens on it.
  await expect.poll(() => page.evaluate(() => localStorage.getItem('tillora-pos-active-shop-id')), { timeout: 20_000 }).toBe(shop.id);
  await expect.poll(() => page.evaluate((id) => sessionStorage.getItem(`tillora-seed-session-${id}`), shop.id), { timeout: 20_000 }).toBe('1');

  await context.setOffline(true);
  const saleId = randomUUID();
  await page.evaluate(writePendingSale, { id: saleId, shop_id: shop.id, type: 'sale', receipt_number: `RCP-261215-${saleId.slice(0, 4)}`, total_amount: 24.99, created_at: new Date().toISOString() });
  expect(await page.evaluate(() => navigator.onLine)).toBe(false);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  expect(await serverSales(shop, saleId)).toBe(0);

  await context.setOffline(false);
  await expect.poll(() => serverSales(shop, saleId), { timeout: 30_000, interval: 500 }).toBe(1);
  await expect
    .poll(async () => (await page.evaluate(readStore, 'transactions')).find((sale) => sale.id === saleId)?._syncStatus, { timeout: 20_000 })
    .toBe('synced');
  // The pending flush runs again within 12 s: still one row.
  await new Promise((resolve) => setTimeout(resolve, 13_000));
  expect(await serverSales(shop, saleId)).toBe(1);

  // Another user signs in on the same browser.
  await page.evaluate(() => window.dispatchEvent(new Event('app-lock-sign-out')));
  await expect.poll(() => new URL(page.url()).pathname, { timeout: 15_000 }).toBe('/login');
  await signIn(page, second);
  await expect.poll(() => page.evaluate(() => localStorage.getItem('tillora-pos-last-user-id')), { timeout: 20_000 }).toBe(second.id);
  await expect.poll(async () => (await page.evaluate(readStore, 'transactions')).map((sale) => sale.id), { timeout: 20_000 }).toEqual([]);
  expect(await page.evaluate(readStore, 'syncQueue')).toEqual([]);
  await context.close();
}, 120_000);

test.each([
  ['an empty e-mail', '', 'x', 'Please enter your email address.'],
  ['an empty password', 'someone@shop.test', '', 'Please enter your password.'],
  ['a wrong password', 'nobody@shop.test', 'wrong password', 'Invalid login credentials'],
])('the sign-in page answers %s with its message', async (_case, email, password, message) => {
  const page = await browser.newPage();
  await page.goto(`${serverUrl}/login`);
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect.poll(() => page.getByTestId('auth-error').textContent(), { timeout: 15_000 }).toBe(message);
  await page.close();
});

test('an error passed back in the address is shown once and the address is reset', async () => {
  const page = await browser.newPage();
  await page.goto(`${serverUrl}/login?error=no_code`);
  await expect.poll(() => page.getByTestId('auth-error').textContent(), { timeout: 15_000 }).toBe('Sign-in was cancelled or interrupted. Please try again.');
  await expect.poll(() => new URL(page.url()).search, { timeout: 5_000 }).toBe('');
  await page.close();
});

test('a user with two shops picks one on the shop picker and the shop becomes active', async () => {
  const user = await seedUser(db);
  const first = await seedShop(db, user, 'North Street Repairs');
  await seedShop(db, user, 'South Street Repairs');
  await db.query("insert into pos.shop_settings (shop_id, shop_name) values ($1, 'North St. Phones')", [first.id]);
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, user);
  await expect.poll(() => new URL(page.url()).pathname, { timeout: 20_000 }).toBe('/select-shop');
  await expect.poll(() => page.getByTestId('shop-choice').count(), { timeout: 15_000 }).toBe(2);
  const north = page.getByTestId('shop-choice').filter({ hasText: 'North St. Phones' });
  await expect.poll(() => north.count(), { timeout: 15_000 }).toBe(1);
  expect(await north.textContent()).toContain('Phone Repair');
  await north.getByRole('button', { name: 'Open Shop' }).click();
  await expect.poll(() => new URL(page.url()).pathname, { timeout: 20_000 }).toBe('/dashboard');
  expect(await page.evaluate(() => localStorage.getItem('tillora-pos-active-shop-id'))).toBe(first.id);
  await expect
    .poll(async () => (await db.query('select active_shop_id from pos.user_profiles where id = $1', [user.id])).rows[0].active_shop_id, { timeout: 10_000 })
    .toBe(first.id);
  await context.close();
}, 90_000);
