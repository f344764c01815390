/**
 * The inventory page in Chromium against the real backend: a manager adds an
 * item with a photo and finds it by search and by a scanned barcode; a CSV of
 * 1,000 rows imports with its progress bar, exports, and imports back without
 * changing anything; a sales member sees the page view-only. Screenshots of
 * the list, the item form and the folder editor, light and dark, are kept.
 */
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { enterStaffPin, seedSettings, seedStaff, SIGN_IN_MS, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;
let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let manager: TestStaff;
let sales: TestStaff;

/** A 2×2 PNG, enough to be a photo. */
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001649444154789c63f8cfc0f09f81e1ff7f06860cff0300331305fd4ed4b7a60000000049454e44ae426082', 'hex');

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Stock Room Phones');
  manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  sales = await seedStaff(db, shop, 'sales', '1357', 'Sam');
  await seedSettings(db, shop, { shop_name: 'Stock Room Phones', screen_lock_timeout_minutes: 30 });
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function openInventory(staff: TestStaff): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await signInAs(page, serverUrl, owner);
  await page.waitForURL('**/dashboard', { timeout: SIGN_IN_MS });
  await expect.poll(() => page.getByTestId('screen-lock').getByRole('button', { name: '1', exact: true }).isVisible(), { timeout: 15_000 }).toBe(true);
  await enterStaffPin(page, staff.pin);
  await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: PIN_CHECK_MS }).toBe(0);
  await page.getByTestId('sidebar').getByRole('link', { name: 'Inventory' }).click();
  await expect.poll(() => page.getByTestId('inventory-page').isVisible(), { timeout: 15_000 }).toBe(true);
  return page;
}

async function toast(page: Page): Promise<string> {
  return (await page.getByTestId('status-toast').locator('span').first().textContent({ timeout: 1000 }).catch(() => '')) ?? '';
}

/**
 * A scanner's burst: a key every two milliseconds, then Enter. Typed
 * through the browser's input on a busy machine the gaps can pass the burst
 * limit, so the keys are raised inside the page, aimed at what has the focus.
 */
async function scanBurst(page: Page, code: string): Promise<void> {
  await page.evaluate((text) => {
    const target = document.activeElement ?? document.body;
    for (const key of [...text, 'Enter']) {
      // Two milliseconds apart: a gap the listener can measure, far under the burst limit.
      const next = performance.now() + 2;
      while (performance.now() < next);
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    }
  }, code);
}

async function serverItems(): Promise<Record<string, unknown>[]> {
  const { rows } = await db.query('select * from pos.inventory where shop_id = $1 order by item_name', [shop.id]);
  return rows;
}

async function screenshots(page: Page, name: string) {
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate((t) => {
      document.documentElement.classList.toggle('dark', t === 'dark');
    }, theme);
    await page.screenshot({ path: path.join(ARTEFACTS, `inventory-${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.classList.remove('dark'));
}

describe('the inventory page', { timeout: 240_000 }, () => {
  test('a manager adds an item with a photo and finds it by search and by scanning its barcode', async () => {
    const page = await openInventory(manager);
    await page.getByRole('button', { name: 'Add item' }).click();
    const form = page.getByTestId('item-editor');
    await form.getByLabel('Item name', { exact: true }).fill('iPhone 15 Pro Screen — OLED');
    await form.getByRole('button', { name: 'Generate' }).click();
    await expect.poll(() => toast(page)).toContain('Barcode generated: TL-');
    const barcode = await form.getByLabel('Barcode', { exact: true }).inputValue();
    expect(barcode).toMatch(/^TL-[0-9A-HJ-NP-Z]{10}$/);
    await form.getByLabel('Cost price', { exact: true }).fill('42.50');
    await form.getByLabel('Retail price', { exact: true }).fill('129.99');
    await form.getByLabel('Opening stock').fill('6');
    await form.getByLabel('Supplier', { exact: true }).fill('Parts Direct');

    // Without a till folder the item would never show on the till.
    await form.getByRole('button', { name: 'Add item' }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toBe('Link the item to at least one POS category so it appears in the POS browser.');
    await form.getByLabel('New folder name').fill('Screens');
    await form.getByRole('button', { name: 'Add folder' }).click();
    await expect.poll(() => form.getByTestId('folder-picker').getByRole('checkbox', { name: 'Screens' }).isChecked(), { timeout: 10_000 }).toBe(true);
    await form.getByLabel('Add photos').setInputFiles({ name: 'screen.png', mimeType: 'image/png', buffer: PNG });
    await expect.poll(() => form.getByTestId('item-photos').locator('img').count(), { timeout: 15_000 }).toBe(1);
    await screenshots(page, 'form');
    await form.getByRole('button', { name: 'Add item' }).click();
    await expect.poll(() => toast(page), { timeout: 20_000 }).toContain('Item added to inventory.');
    await expect.poll(() => page.getByTestId('item-editor').count()).toBe(0);

    const [item] = await serverItems();
    expect(item).toMatchObject({ item_name: 'iPhone 15 Pro Screen — OLED', barcode, stock_level: 6, supplier_name: 'Parts Direct', category: 'Screen', condition: 'New' });
    expect(Number(item?.cost_price)).toBe(42.5);
    const photos = await db.query('select storage_path from pos.inventory_photos where inventory_id = $1', [item?.id]);
    expect(photos.rows).toHaveLength(1);
    expect(String(photos.rows[0].storage_path)).toMatch(/\.png$/);
    const links = await db.query('select pos_service_id from pos.inventory_pos_services where inventory_id = $1', [item?.id]);
    expect(links.rows).toEqual([{ pos_service_id: item?.pos_service_id }]);
    await expect.poll(async () => (await db.query('select notes from pos.stock_batches where inventory_id = $1', [item?.id])).rows.map((r) => r.notes), { timeout: 15_000 }).toEqual(['Initial stock']);

    // Found by words out of order, without accents and case.
    await page.getByLabel('Search inventory').fill('oled SCREEN iphone');
    await expect.poll(() => page.getByTestId('inventory-row').count()).toBe(1);
    await page.getByLabel('Search inventory').fill('nothing like it');
    await expect.poll(() => page.getByTestId('inventory-row').count()).toBe(0);
    await page.getByLabel('Search inventory').fill('');
    await page.locator('body').click({ position: { x: 5, y: 5 } });

    // A scanner types the barcode: the item opens.
    await scanBurst(page, barcode);
    await expect.poll(() => page.getByTestId('item-editor').isVisible(), { timeout: 10_000 }).toBe(true);
    expect(await toast(page)).toBe(`Opened iPhone 15 Pro Screen — OLED`);
    await expect.poll(() => page.getByLabel('Search inventory').inputValue()).toBe(barcode);
    await expect.poll(() => page.getByTestId('stock-box').textContent()).toContain('6');
    await page.getByTestId('item-editor').getByRole('button', { name: 'Close' }).first().click();

    // An unknown code offers to add it.
    await scanBurst(page, '5012345678900');
    await expect.poll(() => page.getByTestId('confirm-dialog').textContent(), { timeout: 10_000 }).toContain('No product matches 5012345678900. Add it to inventory now?');
    await page.getByTestId('confirm-dialog').getByRole('button', { name: 'Cancel' }).click();
    await page.getByLabel('Search inventory').fill('');
    await screenshots(page, 'list');

    await page.getByRole('button', { name: 'Till folders' }).click();
    await expect.poll(() => page.getByTestId('till-tile').count()).toBe(1);
    await screenshots(page, 'folder-editor');
    await page.close();
  });

  test('a CSV of 1,000 rows imports with a progress bar, and its export imports back unchanged', async () => {
    const lines = ['item_name,barcode,category,cost_price,retail_price,stock_level,supplier_name,description'];
    for (let i = 1; i <= 1000; i++) {
      const description = i % 50 === 0 ? `"Fits ""Pro"" models, 2m\nbraided"` : i % 7 === 0 ? '=HYPERLINK("http://x")' : 'Crème brûlée case';
      lines.push(`Cable ${String(i).padStart(4, '0')},CSV-${i},accessory,1.25,4.99,${i % 9},"Acme, Ltd",${description}`);
    }
    lines.push('No barcode row,,Part,1,2,3,,');
    const page = await openInventory(manager);
    // The backend answers slowly here, so the import's progress is there to be seen.
    await page.route('**/rest/v1/inventory**', async (route) => {
      if (route.request().method() !== 'GET') await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    });
    await page.getByRole('button', { name: 'Import CSV' }).click();
    await page.getByTestId('csv-import').getByLabel('CSV file').setInputFiles({ name: 'stock.csv', mimeType: 'text/csv', buffer: Buffer.from(lines.join('\r\n')) });
    await page.getByTestId('csv-import').getByRole('button', { name: 'Import' }).click();
    await expect.poll(() => page.getByTestId('import-progress').isVisible(), { timeout: 10_000 }).toBe(true);
    await expect.poll(async () => Number(await page.getByTestId('import-progress').getAttribute('aria-valuenow').catch(() => '100')), { timeout: 20_000 }).toBeGreaterThan(0);
    await page.screenshot({ path: path.join(ARTEFACTS, 'inventory-import-progress.png') });
    await expect.poll(() => toast(page), { timeout: 60_000 }).toBe('Import complete: 1000 created, 0 updated, 1 errors.');
    await page.unroute('**/rest/v1/inventory**');

    const imported = (await serverItems()).filter((row) => String(row.barcode).startsWith('CSV-'));
    expect(imported).toHaveLength(1000);
    const fifty = imported.find((row) => row.barcode === 'CSV-50');
    expect(fifty).toMatchObject({ category: 'Accessories', supplier_name: 'Acme, Ltd', description: 'Fits "Pro" models, 2m\nbraided', stock_level: 50 % 9 });
    expect(imported.find((row) => row.barcode === 'CSV-7')?.description).toBe('=HYPERLINK("http://x")');
    expect(imported.find((row) => row.barcode === 'CSV-1')?.description).toBe('Crème brûlée case');

    await page.getByLabel('Search inventory').fill('CSV-');
    await expect.poll(() => page.getByTestId('inventory-summary').locator('span').first().textContent(), { timeout: 15_000 }).toMatch(/^1000 (of \d+ )?items$/);
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^inventory-export-\d{4}-\d{2}-\d{2}\.csv$/);
    const exported = await readFile((await file.path()) as string, 'utf8');
    expect(await toast(page)).toBe('Exported 1000 items to CSV.');
    // Spreadsheet formulas are written as text.
    expect(exported).toContain(`"'=HYPERLINK(""http://x"")"`);

    const before = await serverItems();
    await page.getByRole('button', { name: 'Import CSV' }).click();
    await page.getByTestId('csv-import').getByLabel('CSV file').setInputFiles({ name: 'again.csv', mimeType: 'text/csv', buffer: Buffer.from(exported) });
    await page.getByTestId('csv-import').getByRole('button', { name: 'Import' }).click();
    await expect.poll(() => toast(page), { timeout: 60_000 }).toBe('Import complete: 0 created, 1000 updated.');
    expect(await serverItems()).toEqual(before);
    await page.close();
  });

  test('a sales member sees the page view-only', async () => {
    const page = await openInventory(sales);
    expect(await page.getByTestId('inventory-page').textContent()).toContain('View-only mode. Managers can edit inventory items.');
    expect(await page.getByRole('button', { name: 'Add item' }).count()).toBe(0);
    await page.getByLabel('Search inventory').fill('iPhone 15');
    await page.getByTestId('inventory-row').first().click();
    const form = page.getByTestId('item-editor');
    expect(await form.getByLabel('Item name').isDisabled()).toBe(true);
    expect(await form.getByRole('button', { name: 'Add stock' }).count()).toBe(0);
    await page.close();
  });
});
