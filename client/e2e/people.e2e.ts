/**
 * Customers and staff in Chromium against the real backend: a customer added,
 * sold to and found again; staff added with a PIN who signs in at the lock; a
 * page closed to a role; a new shop's first staff member; an invited staff
 * member on a second device.
 */
import 'fake-indexeddb/auto';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { linkSaleToCustomerByEmail } from '../customers/data/customers';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { tillCustomerAccess } from './support/customer-access';
import { connectDb, openTill, recordSale, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { enterStaffPin, seedSettings, seedStaff, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;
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

async function signedIn(user: TestUser, landing = '**/dashboard'): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await signInAs(page, serverUrl, user);
  await page.waitForURL(landing, { timeout: 20_000 });
  return page;
}

async function unlockWith(page: Page, pin: string) {
  await expect.poll(() => page.getByTestId('screen-lock').getByRole('button', { name: '1', exact: true }).isVisible(), { timeout: 20_000 }).toBe(true);
  await enterStaffPin(page, pin);
  await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: PIN_CHECK_MS }).toBe(0);
}

async function signOutStaff(page: Page) {
  // A lock right after an unlock or a page change is held back for a moment.
  await page.waitForTimeout(3_200);
  await page.getByTestId('staff-badge').getByRole('button', { name: 'Sign out' }).click();
  await expect.poll(() => page.getByTestId('screen-lock').isVisible(), { timeout: 10_000 }).toBe(true);
}

/** Saves the page as seen in the light theme and in the dark one. */
async function screenshots(page: Page, name: string) {
  // A window as tall as the page: a full-page capture draws the sticky header and side bar mid-page.
  const size = page.viewportSize()!;
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: path.join(ARTEFACTS, `${name}-light.png`) });
  await page.getByRole('button', { name: 'Toggle theme' }).click();
  await page.screenshot({ path: path.join(ARTEFACTS, `${name}-dark.png`) });
  await page.getByRole('button', { name: 'Toggle theme' }).click();
  await page.setViewportSize(size);
}

describe('customers', { timeout: 180_000 }, () => {
  let owner: TestUser;
  let shop: TestShop;
  let manager: TestStaff;

  beforeAll(async () => {
    owner = await seedUser(db);
    shop = await seedShop(db, owner, 'Corner Fix');
    manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
    await seedSettings(db, shop, { shop_name: 'Corner Fix' });
  });

  test('a customer added on the page, sold to at the till, is found by phone and by e-mail with the visit and spend', async () => {
    const page = await signedIn(owner);
    await unlockWith(page, manager.pin);
    await page.goto(`${serverUrl}/customers`);
    await page.getByRole('button', { name: 'New Customer' }).click();
    const form = page.getByRole('form', { name: 'New Customer' });
    await form.getByLabel('First Name').fill('Jo');
    await form.getByLabel('Last Name').fill('Lee');
    await form.getByLabel('Mobile').fill('07700 123456');
    await form.getByLabel('Email').fill('Jo.Lee@Example.com');
    await form.getByRole('button', { name: 'Add Customer' }).click();
    await expect.poll(() => page.getByTestId('customer-profile').textContent(), { timeout: 15_000 }).toContain('Jo Lee');
    await expect.poll(async () => (await db.query('select count(*)::int as n from pos.customers where shop_id = $1', [shop.id])).rows[0].n, { timeout: 20_000 }).toBe(1);

    // The till on the counter sells to Jo and e-mails the receipt.
    const till = openTill(owner);
    try {
      await till.engine.seedFromSupabase(shop.id);
      const saleId = await recordSale(till, shop, { total_amount: 24.99, subtotal: 24.99 });
      await till.engine.pushSyncQueue(shop.id);
      expect(await linkSaleToCustomerByEmail(shop.id, 'jo.lee@example.com', [saleId], tillCustomerAccess(till, owner))).toEqual({ linked: true, customerName: 'Jo Lee' });
    } finally {
      await till.close();
    }

    await page.goto(`${serverUrl}/customers`);
    const search = page.getByRole('searchbox', { name: 'Search customers' });
    for (const typed of ['07700123456', 'JO.LEE@example']) {
      await search.fill(typed);
      await expect.poll(() => page.getByTestId('customer-row').allTextContents(), { timeout: 15_000 }).toEqual([expect.stringContaining('£24.99')]);
    }
    await search.fill('');
    await screenshots(page, 'customers-list');
    await page.getByTestId('customer-row').first().click();
    const totals = page.getByTestId('customer-totals');
    await expect.poll(() => totals.textContent(), { timeout: 15_000 }).toContain('£24.99');
    const today = new Intl.DateTimeFormat('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date()).replace('Sept', 'Sep');
    expect(await totals.textContent()).toContain(today);
    await screenshots(page, 'customer-detail');
    await page.close();
  });
});

describe('customer files, edits and notes', { timeout: 180_000 }, () => {
  test('an admin imports a CSV with awkward values, exports it back, edits a profile and adds a note; the CRM hand-off says it is not configured', async () => {
    const owner = await seedUser(db);
    const shop = await seedShop(db, owner, 'File Fix');
    const admin = await seedStaff(db, shop, 'admin', '1470', 'Ade');
    // A shop linked to a CRM workspace, on an installation without the CRM.
    await db.query("update pos.shops set crm_workspace_id = 'ws-1' where id = $1", [shop.id]);
    const page = await signedIn(owner);
    await unlockWith(page, admin.pin);
    await page.goto(`${serverUrl}/customers`);
    await expect.poll(() => page.getByTestId('crm-issue').textContent(), { timeout: 20_000 }).toBe(
      'CRM sync issue — check Settings → Integrations (The CRM is not configured on this server)',
    );

    await page.getByRole('button', { name: 'Import' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import Customers' });
    const file = (name: string, text: string) => ({ name, mimeType: 'text/csv', buffer: Buffer.from(text) });
    await dialog.getByLabel('File').setInputFiles(file('bad.csv', 'first_name,mobile\nJo,0770\n'));
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('Missing required columns: last_name');
    const csv = 'first_name,last_name,mobile,email,address,city,postcode\n"Rosa","Díaz","07700 900111","rosa@example.com","Flat 2, 10 Mill Lane","York","YO1 7HH"\n"Sam","O\'Neil","","","=1+1","",""\n';
    await dialog.getByLabel('File').setInputFiles(file('customers.csv', csv));
    await dialog.getByRole('button', { name: 'Import 2 customers' }).click();
    await expect.poll(() => page.getByRole('status').filter({ hasText: 'imported' }).textContent(), { timeout: 20_000 }).toBe('2 customers imported.');
    const stored = (await db.query('select first_name, last_name, address, city from pos.customers where shop_id = $1 order by first_name', [shop.id])).rows;
    expect(stored).toEqual([
      { first_name: 'Rosa', last_name: 'Díaz', address: 'Flat 2, 10 Mill Lane', city: 'York' },
      { first_name: 'Sam', last_name: "O'Neil", address: '=1+1', city: null },
    ]);

    await expect.poll(() => page.getByTestId('customer-row').count(), { timeout: 20_000 }).toBe(2);
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const exported = await download;
    expect(exported.suggestedFilename()).toBe(`customers-${shop.id}.csv`);
    const text = await readFile(await exported.path(), 'utf8');
    expect(text).toContain('"Rosa","Díaz","07700 900111","rosa@example.com","Flat 2, 10 Mill Lane","York","YO1 7HH"');
    expect(text).toContain(`"Sam","O'Neil","","","'=1+1","",""`);

    await page.getByTestId('customer-row').filter({ hasText: 'Rosa' }).click();
    await page.getByRole('button', { name: 'Edit' }).click();
    const form = page.getByRole('form', { name: 'Edit Customer' });
    await form.getByLabel('City').fill('Leeds');
    await form.getByRole('button', { name: 'Save Changes' }).click();
    await expect.poll(() => page.getByTestId('customer-profile').textContent(), { timeout: 15_000 }).toContain('Flat 2, 10 Mill Lane, Leeds, YO1 7HH');
    await page.getByRole('tab', { name: 'All Notes' }).click();
    await page.getByLabel('New note').fill('Prefers a call after 5pm');
    await page.getByRole('button', { name: 'Add Note' }).click();
    await expect.poll(() => page.getByTestId('customer-profile').textContent(), { timeout: 15_000 }).toContain('Ade Tester');
    const row = (await db.query("select city, notes from pos.customers where shop_id = $1 and first_name = 'Rosa'", [shop.id])).rows[0];
    expect(row.city).toBe('Leeds');
    expect(row.notes).toMatch(/^\[\d{2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2} — Ade Tester\]\nPrefers a call after 5pm$/);
    await page.close();
  });
});

describe('staff', { timeout: 240_000 }, () => {
  test('a director adds a technician with a PIN, closes Customers to technicians, and the technician signs in and is refused', async () => {
    const owner = await seedUser(db);
    const shop = await seedShop(db, owner, 'Fix Lab');
    const director = await seedStaff(db, shop, 'director', '8642', 'Dana');
    const page = await signedIn(owner);
    await unlockWith(page, director.pin);

    await page.goto(`${serverUrl}/settings?tab=staff`);
    const staff = page.getByTestId('staff-management');
    await staff.getByRole('button', { name: 'Add Staff' }).click();
    const form = page.getByRole('form', { name: 'Add Staff Member' });
    await form.getByLabel('First Name *').fill('Tia');
    await form.getByLabel('Last Name').fill('Nguyen');
    await form.getByLabel('PIN Code').fill('12a34');
    expect(await form.getByLabel('PIN Code').inputValue()).toBe('1234');
    await form.getByLabel('Role').selectOption('technician');
    await form.getByRole('button', { name: 'Add Staff Member' }).click();
    await expect.poll(() => staff.getByRole('status').textContent(), { timeout: PIN_CHECK_MS }).toBe('Staff member added.');
    await expect.poll(() => staff.getByTestId('staff-row').allTextContents()).toEqual([expect.stringMatching(/Dana Tester.*Director.*••••/), expect.stringMatching(/Tia Nguyen.*Technician.*••••/)]);
    await screenshots(page, 'staff-management');

    await page.goto(`${serverUrl}/settings?tab=security`);
    const grid = page.getByTestId('access-rules');
    await grid.getByRole('button', { name: 'Customers — Technician: Allowed' }).click();
    await grid.getByRole('button', { name: 'Save Access Rules' }).click();
    await expect.poll(() => grid.getByRole('status').textContent(), { timeout: 15_000 }).toBe('Access rules saved.');
    const stored = (await db.query('select role_access_config from pos.shop_settings where shop_id = $1', [shop.id])).rows[0].role_access_config;
    expect(stored).toEqual({ customers: ['sales', 'manager', 'admin', 'director'] });
    await screenshots(page, 'access-grid');

    await signOutStaff(page);
    await page.getByTestId('screen-lock').getByRole('button', { name: 'Tia Nguyen' }).click();
    await unlockWith(page, '1234');
    await expect.poll(() => page.getByTestId('staff-badge').textContent()).toContain('Tia Nguyen');
    await page.goto(`${serverUrl}/customers`);
    await expect.poll(() => page.getByTestId('access-denied').textContent(), { timeout: 20_000 }).toContain('Logged in as Tia Nguyen (Technician)');
    await page.close();
  });

  test('a new shop without staff: the owner adds the first staff member from the lock and signs in with their PIN', async () => {
    const owner = await seedUser(db);
    await seedShop(db, owner, 'Brand New');
    const page = await signedIn(owner);
    await expect.poll(() => page.getByTestId('screen-lock').textContent(), { timeout: 20_000 }).toContain('No staff found yet.');
    await page.getByTestId('screen-lock').getByRole('button', { name: 'Open Settings' }).click();
    await page.waitForURL('**/settings?tab=people');
    const staff = page.getByTestId('staff-management');
    await expect.poll(() => staff.textContent(), { timeout: 15_000 }).toContain('This shop has no staff yet.');
    await staff.getByRole('button', { name: 'Add Staff' }).click();
    const form = page.getByRole('form', { name: 'Add Staff Member' });
    expect(await form.getByLabel('Role').inputValue()).toBe('director');
    await form.getByLabel('First Name *').fill('Olu');
    await form.getByLabel('PIN Code').fill('2580');
    // The settings page stays open past the lock's own grace time.
    await page.waitForTimeout(3_200);
    await form.getByRole('button', { name: 'Add Staff Member' }).click();
    await unlockWith(page, '2580');
    await expect.poll(() => page.getByTestId('staff-badge').textContent()).toContain('Olu');
    expect(await page.getByTestId('access-denied').count()).toBe(0);
    await page.close();
  });

  test('a staff member invited from the shop picker signs in on another device', async () => {
    const admin = await seedUser(db);
    await db.query('update pos.user_profiles set is_super_admin = true where id = $1', [admin.id]);
    const shop = await seedShop(db, admin, 'Invite Shop');
    await seedShop(db, admin, 'Second Shop');
    const page = await signedIn(admin, '**/admin');
    await page.goto(`${serverUrl}/select-shop`);
    const card = page.getByTestId('shop-choice').filter({ hasText: 'Invite Shop' });
    await card.getByRole('button', { name: 'Invite Staff' }).click();
    await card.getByLabel('First name').fill('Ivy');
    await card.getByLabel('Last name').fill('Stone');
    await card.getByLabel('Role').selectOption('technician');
    await card.getByLabel('Initial PIN').fill('24a68');
    await card.getByRole('button', { name: 'Invite', exact: true }).click();
    await expect.poll(() => card.getByTestId('auth-notice').textContent(), { timeout: PIN_CHECK_MS }).toBe('Ivy Stone has been invited as technician. They can log in using their staff PIN.');
    await page.close();

    // The shop's till, signed in with the shop's own account on another device.
    const member = await seedUser(db);
    await db.query("insert into pos.shop_members (shop_id, user_id, role) values ($1, $2, 'member')", [shop.id, member.id]);
    const other = await signedIn(member);
    await unlockWith(other, '2468');
    await expect.poll(() => other.getByTestId('staff-badge').textContent()).toContain('Ivy Stone');
    await other.close();
  });
});
