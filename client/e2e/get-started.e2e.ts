import { randomUUID } from 'node:crypto';
import path from 'node:path';
import type pg from 'pg';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser } from './support/shop-fixture';
import { signInAs } from './support/till-page';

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

/** Whether this server already offers shop creation (a 404 or 503 means the route is not here). */
async function createShopRouteExists(): Promise<boolean> {
  const response = await fetch(`${serverUrl}/api/create-shop`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  return response.status !== 404 && response.status !== 503;
}

test('a new owner signs up, chooses a business, names the shop (kept across a reload) and lands on the dashboard', { timeout: 150_000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  const email = `new-owner-${randomUUID().slice(0, 8)}@shop.test`;
  await page.goto(`${serverUrl}/get-started`);
  const card = page.getByTestId('get-started');
  await expect.poll(() => card.getAttribute('data-step'), { timeout: 20_000 }).toBe('signup');

  // Refused inputs first, with the page's own messages.
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill('12345');
  await page.getByLabel('Confirm Password').fill('12345');
  await page.getByRole('button', { name: 'Create Account' }).click();
  await expect.poll(() => page.getByRole('alert').textContent()).toBe('Please enter a valid email and password (min 6 characters).');
  await page.getByLabel('Password', { exact: true }).fill('till-secret-1');
  await page.getByLabel('Confirm Password').fill('till-secret-2');
  await page.getByRole('button', { name: 'Create Account' }).click();
  await expect.poll(() => page.getByRole('alert').textContent()).toBe('Passwords do not match.');
  await page.getByLabel('Confirm Password').fill('till-secret-1');
  await page.getByRole('button', { name: 'Create Account' }).click();

  await expect.poll(() => card.getAttribute('data-step'), { timeout: 20_000 }).toBe('business-type');
  await page.getByRole('radio', { name: /Vehicle Garage/ }).click();
  await page.screenshot({ path: path.join(ARTEFACTS, 'get-started-business-type.png') });
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect.poll(() => card.getAttribute('data-step')).toBe('create-shop');
  expect(await page.getByLabel('Shop Name').getAttribute('placeholder')).toBe('e.g. Tillora Garage');
  await page.getByLabel('Shop Name').fill('Bay 4 Motors');

  // The draft brings the step, the type and the name back after a reload.
  await page.reload();
  await expect.poll(() => card.getAttribute('data-step'), { timeout: 20_000 }).toBe('create-shop');
  expect(await page.getByLabel('Shop Name').inputValue()).toBe('Bay 4 Motors');
  expect(await page.getByLabel('Shop Name').getAttribute('placeholder')).toBe('e.g. Tillora Garage');

  await page.getByRole('button', { name: 'Create Shop' }).click();
  if (!(await createShopRouteExists())) {
    // Without the server's shop creation the page says so and keeps the draft.
    await expect.poll(() => page.getByRole('alert').textContent(), { timeout: 20_000 }).toBe('Failed to create shop.');
    expect(await page.evaluate(() => localStorage.getItem('tillora-onboarding-draft'))).toContain('Bay 4 Motors');
    await page.close();
    return;
  }
  await expect.poll(() => page.getByRole('status').first().textContent(), { timeout: 20_000 }).toBe('Your shop is ready!');
  await expect.poll(() => card.getAttribute('data-step'), { timeout: 10_000 }).toBe('set-pin');
  expect(await page.evaluate(() => localStorage.getItem('tillora-onboarding-draft'))).toBeNull();
  const shop = await db.query('select s.shop_type from pos.shops s join auth.users u on u.id = s.owner_user_id where u.email = $1', [email]);
  expect(shop.rows).toEqual([{ shop_type: 'vehicle_garage' }]);

  await page.getByLabel('App PIN (4–8 digits)').fill('123');
  await page.getByLabel('Confirm PIN').fill('123');
  await page.getByRole('button', { name: 'Set PIN' }).click();
  await expect.poll(() => page.getByRole('alert').textContent()).toBe('PIN must be 4–8 digits.');
  await page.getByLabel('App PIN (4–8 digits)').fill('12345678');
  await page.getByLabel('Confirm PIN').fill('12345678');
  await page.getByRole('button', { name: 'Set PIN' }).click();
  await expect.poll(() => page.getByText('PIN set! Redirecting...').count()).toBe(1);
  await page.waitForURL('**/dashboard', { timeout: 15_000 });
  // A new shop has no staff yet: the lock offers its way forward.
  await expect.poll(() => page.getByTestId('screen-lock').textContent(), { timeout: 20_000 }).toContain('No staff found yet.');
  await page.close();
});

test('opening "/get-started?create_shop=1" with two shops starts at the business type and stays', async () => {
  const owner = await seedUser(db);
  await seedShop(db, owner, 'First');
  await seedShop(db, owner, 'Second');
  const page = await browser.newPage();
  await signInAs(page, serverUrl, owner);
  await page.waitForURL('**/select-shop', { timeout: 20_000 });
  await page.goto(`${serverUrl}/get-started?create_shop=1`);
  await expect.poll(() => page.getByTestId('get-started').getAttribute('data-step'), { timeout: 20_000 }).toBe('business-type');
  await page.waitForTimeout(1000);
  expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe('/get-started?create_shop=1');
  await page.close();
});

test('signed out, a shop page sends the visitor to sign in; a public page stays bare', async () => {
  const page = await browser.newPage();
  await page.goto(`${serverUrl}/pos`);
  await page.waitForURL('**/login', { timeout: 20_000 });
  await page.goto(`${serverUrl}/guide`);
  await expect.poll(() => page.getByTestId('empty-page').textContent(), { timeout: 20_000 }).toBe('Guide');
  expect(await page.getByTestId('frame').count()).toBe(0);
  await page.close();
});
