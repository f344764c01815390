import { randomUUID } from 'node:crypto';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { solidPng } from './support/images';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { enterStaffPin, scanBurst, seedSettings, seedStaff, SIGN_IN_MS, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;
const SYNC_MS = 30_000;
const SCREEN_BARCODE = '5012345678900';

let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let maya: TestStaff;

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Fix-It Phones');
  maya = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  await seedSettings(db, shop, { shop_name: 'Fix-It Phones', screen_lock_timeout_minutes: 30, screen_lock_on_page_change: false, screen_lock_after_repair_seconds: 0 });
  await db.query(
    "insert into pos.inventory (id, shop_id, item_name, barcode, category, retail_price, stock_level, is_variable_price) values ($1, $2, 'iPhone 13 Screen', $3, 'Parts', 89.99, 5, false)",
    [randomUUID(), shop.id, SCREEN_BARCODE],
  );
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

/** Waits until the page is ready for the staff member, entering Maya's PIN whenever the lock asks for one. */
async function readyAtTill(page: Page, ready: () => Promise<boolean>): Promise<void> {
  const lock = page.getByTestId('screen-lock');
  const deadline = Date.now() + 60_000;
  for (;;) {
    if ((await lock.count()) === 0 && (await ready())) return;
    if (Date.now() > deadline) throw new Error('the page never became ready for the staff member');
    if (await lock.getByRole('button', { name: '1', exact: true }).isVisible().catch(() => false)) {
      await enterStaffPin(page, maya.pin);
      await expect.poll(() => lock.count(), { timeout: PIN_CHECK_MS }).toBe(0);
    } else {
      await page.waitForTimeout(200);
    }
  }
}

/** The repairs page of the shop, with Maya at the till. */
async function openRepairs(theme: 'light' | 'dark' = 'light'): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  await page.addInitScript((t) => window.localStorage.setItem('tillora-pos-theme', t), theme);
  await signInAs(page, serverUrl, owner);
  await page.waitForURL('**/dashboard', { timeout: SIGN_IN_MS });
  await readyAtTill(page, async () => (await page.getByTestId('staff-badge').textContent().catch(() => ''))?.includes('Maya') ?? false);
  await page.goto(`${serverUrl}/repairs`);
  await readyAtTill(page, () => page.getByTestId('repairs-page').isVisible());
  return page;
}

/** Whether the till's local store already holds the stock item with this barcode (the seed brings it). */
async function hasLocalStock(page: Page, barcode: string): Promise<boolean> {
  return page.evaluate(
    (code) =>
      new Promise<boolean>((resolve) => {
        const open = indexedDB.open('TilloraPOSDB');
        open.onerror = () => resolve(false);
        open.onsuccess = () => {
          try {
            const index = open.result.transaction('inventory').objectStore('inventory').index('barcode').count(code);
            index.onsuccess = () => resolve(index.result > 0);
            index.onerror = () => resolve(false);
          } catch {
            resolve(false);
          } finally {
            open.result.close();
          }
        };
      }),
    barcode,
  );
}

const toast = (page: Page) => page.getByTestId('status-toast').locator('span').textContent();
const shot = (page: Page, name: string) => page.screenshot({ path: path.join(ARTEFACTS, `${name}.png`), fullPage: false });

async function serverRepairs(): Promise<Record<string, unknown>[]> {
  return (await db.query('select * from pos.repairs where shop_id = $1', [shop.id])).rows;
}

describe('booking a phone in at /repairs', { timeout: 240_000 }, () => {
  let ticket = '';

  test('a phone with a pattern lock, two photos and a part from stock is booked in, moved to ready and collected, and found by its scanned ticket', async () => {
    const page = await openRepairs();
    await page.getByRole('button', { name: '+ Book in a device' }).click();
    const form = page.getByTestId('intake-form');
    await form.waitFor();
    await expect.poll(() => form.getByTestId('booked-by').textContent()).toBe('Maya Tester');

    await form.locator('input[name="customer_first_name"]').fill('ada');
    await form.locator('input[name="customer_last_name"]').fill('LOVELACE');
    await form.locator('input[name="mobile"]').fill('07700 900123');
    await form.locator('input[name="device_make"]').fill('Apple');
    await form.locator('input[name="device_model"]').fill('iPhone 13');
    await form.locator('input[name="colour"]').fill('blk');
    await form.locator('select[name="lock_type"]').selectOption('pattern');
    for (const dot of [1, 5, 9]) await form.getByTestId('pattern-grid').getByRole('button', { name: `Dot ${dot}` }).click();
    await expect.poll(() => form.getByLabel('Pattern', { exact: true }).inputValue()).toBe('1-5-9');
    await form.getByTestId('issue-input').fill('Screen cracked, touch dead at the bottom');

    // A scanner burst while the form is open adds the stock item with that barcode.
    await expect.poll(() => hasLocalStock(page, SCREEN_BARCODE), { timeout: SYNC_MS }).toBe(true);
    await form.locator('.sheet-head h2').click();
    await scanBurst(page, SCREEN_BARCODE);
    await expect.poll(() => form.getByTestId('repair-items').textContent(), { timeout: SYNC_MS }).toContain('iPhone 13 Screen');
    await expect.poll(() => toast(page)).toBe('Added iPhone 13 Screen');
    await expect.poll(() => form.locator('input[name="quoted_price"]').inputValue()).toBe('89.99');

    await form.getByTestId('photo-input').setInputFiles([
      { name: 'front.png', mimeType: 'image/png', buffer: solidPng(64, 48, [220, 40, 40]) },
      { name: 'back.png', mimeType: 'image/png', buffer: solidPng(64, 48, [40, 40, 220]) },
    ]);
    await expect.poll(() => form.getByTestId('photo-thumb').count(), { timeout: SYNC_MS }).toBe(2);
    await shot(page, 'repairs-intake-form-light');

    await form.getByRole('button', { name: 'Save repair' }).click();
    await page.getByTestId('payment-options').waitFor({ timeout: SYNC_MS });
    const saved = (await toast(page)) ?? '';
    ticket = /Ticket: (TKT-\d{6}-[0-9a-f]{4})/.exec(saved)?.[1] ?? '';
    expect(ticket).not.toBe('');
    expect(await page.getByTestId('payment-options').textContent()).toContain('Balance due: £89.99');
    await page.getByRole('button', { name: 'No payment now — continue to ticket' }).click();
    await page.getByTestId('ticket-prompt').getByRole('button', { name: 'Skip' }).click();
    await page.getByTestId('label-prompt').getByRole('button', { name: 'Skip' }).click();
    await expect.poll(() => page.getByTestId('label-prompt').count()).toBe(0);

    const row = page.locator(`[data-testid="repair-row"][data-ticket="${ticket}"]`);
    await expect.poll(() => row.count()).toBe(1);
    expect(await row.textContent()).toContain('Ada Lovelace');
    await row.click();
    const view = page.getByTestId('repair-view');
    await view.waitFor();
    expect(await view.getByTestId('repair-facts').textContent()).toContain('••••••');
    await shot(page, 'repairs-view-light');

    for (const [status, label] of [
      ['ready', 'Ready'],
      ['collected', 'Collected'],
    ] as const) {
      await view.getByLabel('Status', { exact: true }).selectOption(status);
      const prompt = page.getByTestId('balance-prompt');
      await prompt.waitFor();
      expect(await prompt.textContent()).toContain(`Ticket ${ticket} has £89.99 outstanding. Take payment now, or leave the balance due.`);
      await prompt.getByRole('button', { name: 'Leave balance due' }).click();
      await expect.poll(() => toast(page)).toBe(`Status changed to ${label}.`);
    }
    expect(await view.getByTestId('notes-log').textContent()).toContain('Status changed from Ready to Collected');
    await view.getByRole('button', { name: 'Close' }).click();

    // The ticket's barcode scanned on the list opens the repair.
    await page.getByTestId('repairs-page').locator('h1').click();
    await scanBurst(page, ticket);
    await view.waitFor();
    await expect.poll(() => toast(page)).toBe(`Scanned: ${ticket} — Ada Lovelace`);
    await view.getByRole('button', { name: 'Close' }).click();
    await shot(page, 'repairs-list-light');

    // What reached the server: one row, collected with its warranty, the lock, the part, two photos.
    await expect.poll(async () => (await serverRepairs()).find((r) => r.ticket_number === ticket)?.status, { timeout: SYNC_MS }).toBe('collected');
    const rows = (await serverRepairs()).filter((r) => r.ticket_number === ticket);
    expect(rows).toHaveLength(1);
    const repair = rows[0]!;
    expect(repair).toMatchObject({ customer_first_name: 'Ada', customer_last_name: 'Lovelace', device_make: 'Apple', device_model: 'iPhone 13', colour: 'Black', lock_type: 'pattern', lock_pattern: '1-5-9', ready_by_staff_name: 'Maya Tester', collected_by_staff_name: 'Maya Tester' });
    expect(Number(repair.quoted_price)).toBe(89.99);
    expect(repair.collected_at).not.toBeNull();
    expect(new Date(String(repair.warranty_expiry)).getTime() - new Date(String(repair.collected_at)).getTime()).toBe(90 * 86_400_000);
    expect((repair.repair_items as Array<{ name: string; item_kind: string }>).map((i) => [i.name, i.item_kind])).toEqual([['iPhone 13 Screen', 'repair']]);
    expect(String(repair.customer_reported_issue)).toMatch(/^\[\d\d\/\d\d\/\d\d \d\d:\d\d\] \(Maya Tester\) Screen cracked/);
    const photos = (await db.query('select filename from pos.repair_photos where repair_id = $1 order by filename', [repair.id])).rows;
    expect(photos.map((p) => p.filename)).toEqual(['back.png', 'front.png']);
    await page.close();
  });

  test('a ticket number two offline tills both gave out offers both repairs to choose from, from a scan on another page too', async () => {
    const shared = 'TKT-261201-beef';
    for (const [first, model] of [['Ben', 'Pixel 7'], ['Cleo', 'Galaxy S21']] as const) {
      await db.query(
        "insert into pos.repairs (id, shop_id, ticket_number, customer_first_name, customer_last_name, device_make, device_model, status) values ($1, $2, $3, $4, 'Shared', 'Google', $5, 'booked_in')",
        [randomUUID(), shop.id, shared, first, model],
      );
    }
    const page = await openRepairs();
    // Scanned on the dashboard: the frame sends the number to the repairs page instead of opening the first repair.
    await page.goto(`${serverUrl}/dashboard`);
    await readyAtTill(page, async () => (await page.getByTestId('staff-badge').textContent().catch(() => ''))?.includes('Maya') ?? false);
    const choice = page.getByTestId('ticket-choice');
    // The frame listens once the page has loaded its session: scanned again until the repairs page answers.
    await expect
      .poll(
        async () => {
          if (page.url().endsWith('/dashboard')) await scanBurst(page, shared);
          return choice.count();
        },
        { timeout: SYNC_MS, interval: 1_000 },
      )
      .toBe(1);
    expect(page.url()).toMatch(/\/repairs$/);
    expect(await choice.locator('strong').textContent()).toBe(`2 repairs answer to ticket ${shared} — choose one`);
    const items = choice.getByTestId('ticket-choice-item');
    expect((await items.allTextContents()).map((t) => t.replace(/\s+/g, ' ')).sort()).toEqual([
      expect.stringContaining('Ben Shared'),
      expect.stringContaining('Cleo Shared'),
    ]);
    await shot(page, 'repairs-ticket-choice-light');
    await items.filter({ hasText: 'Cleo' }).click();
    const view = page.getByTestId('repair-view');
    await view.waitFor();
    expect(await view.textContent()).toContain('Galaxy S21');
    expect(await choice.count()).toBe(0);
    await page.close();
  });

  test('the intake form, the repair view and the list in the dark theme', async () => {
    const page = await openRepairs('dark');
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    await shot(page, 'repairs-list-dark');
    await page.locator(`[data-testid="repair-row"][data-ticket="${ticket}"]`).click();
    await page.getByTestId('repair-view').waitFor();
    await shot(page, 'repairs-view-dark');
    await page.getByTestId('repair-view').getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: '+ Book in a device' }).click();
    const form = page.getByTestId('intake-form');
    await form.locator('input[name="customer_first_name"]').fill('Grace');
    await form.locator('input[name="device_make"]').fill('Samsung');
    await form.locator('select[name="lock_type"]').selectOption('pattern');
    for (const dot of [3, 5, 7, 8]) await form.getByTestId('pattern-grid').getByRole('button', { name: `Dot ${dot}` }).click();
    await shot(page, 'repairs-intake-form-dark');
    // Saving without a model says what is missing and keeps the form.
    await form.getByRole('button', { name: 'Save repair' }).click();
    await expect.poll(() => toast(page)).toBe('Select the model from the list, or use + New model and enter the full name.');
    expect(await form.isVisible()).toBe(true);
    await page.close();
  });
});
