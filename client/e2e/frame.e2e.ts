import { randomUUID } from 'node:crypto';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { enterStaffPin, scan, seedSettings, seedStaff, SIGN_IN_MS, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let manager: TestStaff;
let sales: TestStaff;

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Corner Fix');
  manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  sales = await seedStaff(db, shop, 'sales', '1357', 'Sam');
  await seedSettings(db, shop, { shop_name: 'Corner Fix', screen_lock_timeout_minutes: 5 });
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function openTill(): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await signInAs(page, serverUrl, owner);
  await page.waitForURL('**/dashboard', { timeout: SIGN_IN_MS });
  await expect.poll(() => page.getByTestId('screen-lock').isVisible(), { timeout: 15_000 }).toBe(true);
  return page;
}

async function unlockAs(page: Page, staff: TestStaff) {
  await expect.poll(() => page.getByTestId('screen-lock').getByRole('button', { name: '1', exact: true }).isVisible(), { timeout: 15_000 }).toBe(true);
  await enterStaffPin(page, staff.pin);
  await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: PIN_CHECK_MS }).toBe(0);
}

// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;

describe('the framed till', { timeout: 120_000 }, () => {
  test('a protected page is covered by the PIN pad; a wrong PIN is refused and a right one signs the staff member in', async () => {
    const page = await openTill();
    await enterStaffPin(page, '0000');
    await expect.poll(() => page.getByTestId('screen-lock').textContent(), { timeout: PIN_CHECK_MS }).toContain('Invalid PIN');
    await page.waitForTimeout(900);
    await unlockAs(page, manager);
    await expect.poll(() => page.getByTestId('staff-badge').textContent()).toContain('Maya Tester');
    await expect.poll(() => page.getByTestId('account-block').textContent()).toContain('Staff: Maya Tester (Manager)');
    const nav = await page.getByTestId('sidebar').locator('nav').innerText();
    expect(nav.split('\n').filter(Boolean)).toEqual(['Dashboard', 'POS', 'Repairs', 'Customers', 'Emails', 'Inventory', 'Sales Records', 'Reports', 'Search', 'Staff', 'Settings']);
    await page.close();
  });

  test('a shop list slower than the time limit at the first sign-in opens the shop, not "Get started"', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // The shop memberships answer late, as from a busy server; nothing is cached on this device yet.
    let delayed = 0;
    await page.route('**/rest/v1/shop_members?**', async (route) => {
      delayed++;
      await new Promise((resolve) => setTimeout(resolve, 9_000));
      await route.continue();
    });
    await signInAs(page, serverUrl, owner);
    expect(new URL(page.url()).pathname).toBe('/dashboard');
    expect(delayed).toBeGreaterThan(0);
    await page.close();
  });

  test('a role without access sees "Access Denied" and the way back', async () => {
    const page = await openTill();
    await unlockAs(page, sales);
    await page.goto(`${serverUrl}/stats`);
    await expect.poll(() => page.getByTestId('access-denied').textContent(), { timeout: 15_000 }).toContain('Access Denied');
    const text = await page.getByTestId('access-denied').textContent();
    expect(text).toContain("You don't have permission to view this page.");
    expect(text).toContain('Logged in as Sam Tester (Sales)');
    expect(await page.getByTestId('sidebar').textContent()).not.toContain('Stats');
    await page.close();
  });

  test('the screen locks after the idle time and unlocks with a staff PIN', async () => {
    // Three seconds of idle time keeps the test short; the rule is the same for five minutes.
    await seedSettings(db, shop, { screen_lock_timeout_minutes: 0.05 });
    const page = await openTill();
    await unlockAs(page, manager);
    await expect.poll(() => page.getByTestId('idle-countdown').isVisible(), { timeout: 10_000 }).toBe(true);
    await expect.poll(() => page.getByTestId('screen-lock').isVisible(), { timeout: 15_000 }).toBe(true);
    expect(await page.getByTestId('staff-badge').textContent()).toContain('Staff sign in');
    await unlockAs(page, manager);
    await expect.poll(() => page.getByTestId('staff-badge').textContent()).toContain('Maya Tester');
    await seedSettings(db, shop, { screen_lock_timeout_minutes: 5 });
    await page.close();
  });

  test('a ticket number scanned on a framed page opens its repair', async () => {
    const repairId = randomUUID();
    await db.query("insert into pos.repairs (id, shop_id, ticket_number, device_make, status) values ($1, $2, 'TKT-261215-AB12', 'Apple', 'booked_in')", [repairId, shop.id]);
    const page = await openTill();
    await unlockAs(page, manager);
    await page.goto(`${serverUrl}/customers`);
    await expect.poll(() => page.getByTestId('customers-page').isVisible(), { timeout: 15_000 }).toBe(true);
    // A person typing slowly is not a scanner.
    await page.keyboard.type('AB12', { delay: 150 });
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1500);
    expect(new URL(page.url()).pathname).toBe('/customers');
    await scan(page, 'TKT-261215-AB12');
    await page.waitForURL(`**/repairs?view_repair=${repairId}`, { timeout: 15_000 });
    await page.close();
  });

  test('a staff member whose role may not see the page they left is asked where to go', async () => {
    await seedSettings(db, shop, { screen_lock_return_page: '', role_access_config: { customers: ['manager'] } });
    const page = await openTill();
    await unlockAs(page, manager);
    await page.getByTestId('sidebar').getByRole('link', { name: 'Customers' }).click();
    await page.waitForURL('**/customers');
    // A lock right after a page change is held back; the staff member signs out a moment later.
    await page.waitForTimeout(2_200);
    await page.getByTestId('staff-badge').getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => page.getByTestId('screen-lock').isVisible(), { timeout: 10_000 }).toBe(true);
    expect(new URL(page.url()).pathname).toBe('/customers');
    await page.screenshot({ path: path.join(ARTEFACTS, 'screen-lock-pin-pad.png') });
    await enterStaffPin(page, sales.pin);
    await expect.poll(() => page.getByTestId('screen-lock').textContent(), { timeout: PIN_CHECK_MS }).toContain(
      'Your previous page is not accessible with this role. Choose where to go:',
    );
    await page.getByTestId('screen-lock').getByRole('button', { name: 'POS' }).click();
    await page.waitForURL('**/pos');
    expect(await page.getByTestId('screen-lock').count()).toBe(0);
    expect(await page.getByTestId('staff-badge').textContent()).toContain('Sam Tester');
    await seedSettings(db, shop, { screen_lock_return_page: '/pos', role_access_config: null });
    await page.close();
  });

  test('the offline banner: not for a short drop, shown when the server cannot be reached, gone when back', async () => {
    const page = await openTill();
    await unlockAs(page, manager);
    const context = page.context();
    await context.setOffline(true);
    await page.waitForTimeout(1_500);
    await context.setOffline(false);
    await page.waitForTimeout(3_000);
    expect(await page.getByTestId('offline-banner').count()).toBe(0);
    await context.setOffline(true);
    await expect.poll(() => page.getByTestId('offline-banner').textContent(), { timeout: 15_000 }).toContain('You are offline');
    expect(await page.getByTestId('offline-banner').textContent()).toContain('Changes saved locally');
    await context.setOffline(false);
    await expect.poll(() => page.getByTestId('offline-banner').count(), { timeout: 10_000 }).toBe(0);
    // Without a mailbox on the server the Emails item carries no count.
    expect(await page.getByTestId('sidebar').getByRole('link', { name: 'Emails' }).textContent()).toBe('Emails');
    await page.close();
  });

  test('screenshots of the frame: full, icons and hidden side bar, light and dark', async () => {
    const page = await openTill();
    await unlockAs(page, manager);
    for (const theme of ['light', 'dark'] as const) {
      await page.evaluate((t) => localStorage.setItem('tillora-pos-theme', t), theme);
      for (const mode of ['full', 'icons', 'hidden'] as const) {
        await page.evaluate((m) => localStorage.setItem('tillora-pos-sidebar-mode', m), mode);
        await page.goto(`${serverUrl}/dashboard`);
        await expect.poll(() => page.getByTestId('frame').getAttribute('data-sidebar-mode'), { timeout: 15_000 }).toBe(mode);
        await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(theme === 'dark');
        await page.screenshot({ path: path.join(ARTEFACTS, `frame-${mode}-${theme}.png`) });
      }
    }
    await page.close();
  });
});
