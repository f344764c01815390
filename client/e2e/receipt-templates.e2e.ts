/**
 * The receipt template editor in Chromium against the real backend: rows
 * dragged, hidden and added, the live preview following, the template saved
 * to the shop's settings, still there after a reload, and a receipt printed
 * from the stored settings laid out the same way. The repair ticket editor's
 * preview switches to office paper. Screenshots light and dark.
 */
import 'fake-indexeddb/auto';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, FrameLocator, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { sampleReceiptData } from '../printing/logic/receipt-from-transaction';
import type { ReceiptSection } from '../printing/logic/receipt-sections';
import { receiptHtmlForPrint } from '../printing/logic/receipt-template';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { enterStaffPin, seedSettings, seedStaff, SIGN_IN_MS, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const PIN_CHECK_MS = 30_000;
let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let director: TestStaff;

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Bright Fix');
  director = await seedStaff(db, shop, 'director', '1357', 'Dee');
  await seedSettings(db, shop, { shop_name: 'Bright Fix', shop_address: '12 Market Row', thermal_printer_width: '80mm', receipt_footer: 'Thanks for visiting' });
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function openDocuments(page: Page, section: string): Promise<void> {
  await page.goto(`${serverUrl}/settings?tab=documents&section=${section}`);
  await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: 20_000 }).toBe(0);
}

async function signedInDirector(options: { hasTouch?: boolean } = {}): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, hasTouch: options.hasTouch ?? false });
  page.on('pageerror', (error) => console.error('[page]', error.message));
  await signInAs(page, serverUrl, owner);
  await page.waitForURL('**/dashboard', { timeout: SIGN_IN_MS });
  await expect.poll(() => page.getByTestId('screen-lock').getByRole('button', { name: '1', exact: true }).isVisible(), { timeout: 20_000 }).toBe(true);
  await enterStaffPin(page, director.pin);
  await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: PIN_CHECK_MS }).toBe(0);
  return page;
}

const rowTypes = (editor: Locator) => editor.getByTestId('template-row').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-section-type')));
const previewText = (frame: FrameLocator) => frame.locator('body').innerText();
const solidRules = (frame: FrameLocator) => frame.locator('.rc-sep-solid').count();

/** Saves the editor as seen in the light theme and in the dark one. */
async function screenshots(page: Page, target: Locator, name: string) {
  await target.scrollIntoViewIfNeeded();
  await target.screenshot({ path: path.join(ARTEFACTS, `${name}-light.png`) });
  await page.getByRole('button', { name: 'Toggle theme' }).click();
  await target.screenshot({ path: path.join(ARTEFACTS, `${name}-dark.png`) });
  await page.getByRole('button', { name: 'Toggle theme' }).click();
}

describe('receipt template editor', { timeout: 240_000 }, () => {
  test('reorder, hide and add a dashed line: the preview follows, the edits survive a tab change, the save survives a reload and the printed receipt follows', async () => {
    const page = await signedInDirector();
    await openDocuments(page, 'receipt-template');
    const editor = page.getByTestId('receipt-template-editor');
    const preview = editor.frameLocator('[data-testid="receipt-preview-frame"]');
    await expect.poll(() => previewText(preview), { timeout: 20_000 }).toContain('Bright Fix');
    const before = await previewText(preview);
    expect(before.indexOf('12 Market Row')).toBeLessThan(before.indexOf('Staff: Alex Morgan'));
    const rulesBefore = await solidRules(preview);

    // The staff row dragged onto the shop address's place, under the shop name.
    const row = (type: string) => editor.locator(`[data-testid="template-row"][data-section-type="${type}"]`);
    // A window tall enough for both rows: the drag needs no scrolling on the way.
    await page.setViewportSize({ width: 1280, height: 2400 });
    await row('staff').locator('.te-handle').dragTo(row('shop_address').locator('.te-row-label'));
    await expect.poll(async () => (await rowTypes(editor)).slice(2, 5)).toEqual(['shop_name', 'staff', 'shop_address']);
    await expect.poll(async () => {
      const text = await previewText(preview);
      return text.indexOf('Staff: Alex Morgan') < text.indexOf('12 Market Row');
    }).toBe(true);

    // The date hidden with its eye; a dashed line added at the end.
    await editor.getByRole('button', { name: 'Hide Date & Time' }).click();
    await expect.poll(() => previewText(preview)).not.toContain('Date: 22/05/26');
    await editor.getByRole('button', { name: 'Add Dashed Line' }).click();
    await expect.poll(async () => (await rowTypes(editor)).at(-1)).toBe('separator');
    await expect.poll(() => solidRules(preview)).toBe(rulesBefore + 1);

    // A size box takes digits only and settles within its range on leaving.
    const titleSize = editor.getByRole('textbox', { name: 'Receipt Title size' });
    await titleSize.fill('4x0');
    expect(await titleSize.inputValue()).toBe('40');
    await titleSize.blur();
    expect(await titleSize.inputValue()).toBe('28');

    await expect.poll(() => editor.getByText('Unsaved changes').count()).toBe(1);

    // Another settings tab and back: the unsaved edits are still there.
    const edited = await rowTypes(editor);
    await page.getByRole('tab', { name: 'Hardware' }).click();
    await expect.poll(() => editor.count()).toBe(0);
    await page.getByRole('tab', { name: 'Documents' }).click();
    await expect.poll(() => rowTypes(editor), { timeout: 20_000 }).toEqual(edited);
    expect(await editor.getByRole('textbox', { name: 'Receipt Title size' }).inputValue()).toBe('28');
    expect(await editor.getByText('Unsaved changes').count()).toBe(1);
    await expect.poll(() => previewText(preview), { timeout: 20_000 }).toContain('Bright Fix');
    expect(await previewText(preview)).not.toContain('Date: 22/05/26');
    await screenshots(page, editor, 'receipt-template-editor');
    await editor.getByRole('button', { name: 'Save Receipt Template' }).click();
    await expect.poll(() => editor.getByRole('status').textContent(), { timeout: 20_000 }).toBe('Receipt template saved.');

    const stored = (await db.query('select * from pos.shop_settings where shop_id = $1', [shop.id])).rows[0] as Record<string, unknown>;
    const sections = stored.receipt_template as ReceiptSection[];
    expect(sections.map((s) => s.order)).toEqual(sections.map((_, i) => i));
    const types = sections.map((s) => s.type);
    expect(types.slice(2, 5)).toEqual(['shop_name', 'staff', 'shop_address']);
    expect(sections.find((s) => s.type === 'date')!.enabled).toBe(false);
    expect(sections.find((s) => s.type === 'title')!.fontSize).toBe(28);
    expect(sections.at(-1)).toMatchObject({ type: 'separator', enabled: true });
    expect(stored.shop_name).toBe('Bright Fix');

    // After a reload the editor and its preview show the saved template.
    await page.reload();
    await expect.poll(() => page.getByTestId('screen-lock').count(), { timeout: 20_000 }).toBe(0);
    await expect.poll(() => previewText(preview), { timeout: 20_000 }).toContain('Bright Fix');
    expect(await rowTypes(editor)).toEqual(types);
    const reloaded = await previewText(preview);
    expect(reloaded).not.toContain('Date: 22/05/26');
    expect(reloaded.indexOf('Staff: Alex Morgan')).toBeLessThan(reloaded.indexOf('12 Market Row'));
    expect(await editor.getByText('Unsaved changes').count()).toBe(0);

    // The printer's test receipt, made from the stored settings, is laid out by the saved template.
    const printed = receiptHtmlForPrint(sampleReceiptData(stored, new Date('2026-12-15T10:30:00Z'), { timeZone: 'UTC' }));
    expect(printed).not.toContain('Date: ');
    expect(printed.indexOf('Staff: Alex Morgan')).toBeGreaterThan(-1);
    expect(printed.indexOf('Staff: Alex Morgan')).toBeLessThan(printed.indexOf('12 Market Row'));
    expect(printed.lastIndexOf('rc-sep-solid')).toBeGreaterThan(printed.indexOf('Thanks for visiting'));
    await page.close();
  });

  test('on a touch screen a row is moved by its handle; the repair ticket preview switches to office paper and back', async () => {
    const page = await signedInDirector({ hasTouch: true });
    await openDocuments(page, 'repair-ticket-template');
    const editor = page.getByTestId('repair-template-editor');
    const frame = editor.getByTestId('receipt-preview-frame');
    const preview = editor.frameLocator('[data-testid="receipt-preview-frame"]');
    await expect.poll(() => previewText(preview), { timeout: 20_000 }).toContain('Customer: Jamie Smith');
    expect(await frame.evaluate((element) => element.clientWidth)).toBe(576);
    await editor.getByRole('button', { name: 'Office A4' }).click();
    await expect.poll(() => frame.evaluate((element) => element.clientWidth)).toBe(680);
    await expect.poll(() => preview.locator('.rc-sep-dashed').count()).toBeGreaterThan(0);
    await screenshots(page, editor, 'repair-ticket-template-editor');
    await editor.getByRole('button', { name: 'Thermal 80mm' }).click();
    await expect.poll(() => frame.evaluate((element) => element.clientWidth)).toBe(576);

    // A finger on the staff row's handle, slid up onto the customer's name, puts the staff there.
    await page.setViewportSize({ width: 1280, height: 4000 });
    const row = (type: string) => editor.locator(`[data-testid="template-row"][data-section-type="${type}"]`);
    const from = (await row('staff').locator('.te-handle').boundingBox())!;
    const to = (await row('customer_name').locator('.te-row-label').boundingBox())!;
    const touch = await page.context().newCDPSession(page);
    const point = (box: { x: number; y: number; width: number; height: number }, t = 1) => ({ x: from.x + from.width / 2 + (box.x + box.width / 2 - from.x - from.width / 2) * t, y: from.y + from.height / 2 + (box.y + box.height / 2 - from.y - from.height / 2) * t });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(to, 0)] });
    for (const t of [0.25, 0.5, 0.75, 1]) await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [point(to, t)] });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await expect.poll(async () => {
      const types = await rowTypes(editor);
      return types.slice(types.indexOf('staff'), types.indexOf('staff') + 2);
    }).toEqual(['staff', 'customer_name']);
    await expect.poll(async () => {
      const text = await previewText(preview);
      return text.indexOf('Staff: Alex Morgan') < text.indexOf('Customer: Jamie Smith');
    }).toBe(true);
    await page.close();
  });

  test('the receipt options: layout switches, the QR code address checked before it is saved, the e-mail subject with its example', async () => {
    const page = await signedInDirector();
    await openDocuments(page, 'receipt-layout');
    const layout = page.getByTestId('receipt-layout-options');
    await layout.getByLabel('Date and time on one line').check();
    await layout.getByLabel('Staff name as').selectOption('first');
    await layout.getByRole('button', { name: 'Save Layout Options' }).click();
    await expect.poll(() => layout.getByRole('status').textContent(), { timeout: 20_000 }).toBe('Receipt layout options saved.');

    const qr = page.getByTestId('receipt-qr-settings');
    await qr.getByLabel('Print a QR code on receipts').check();
    await qr.getByLabel('Web address the QR code opens').fill('javascript:alert(1)');
    await qr.getByRole('button', { name: 'Save QR Code' }).click();
    await expect.poll(() => qr.getByRole('status').textContent()).toBe('The QR code address must be a web address starting with http:// or https://.');
    await qr.getByLabel('Web address the QR code opens').fill('https://bright-fix.example/review');
    await qr.getByLabel('Text above the QR code').fill('Scan to review us');
    await qr.getByRole('button', { name: 'Save QR Code' }).click();
    await expect.poll(() => qr.getByRole('status').textContent(), { timeout: 20_000 }).toBe('Receipt QR code saved.');

    const subject = page.getByTestId('email-subject-settings');
    await subject.getByLabel('Subject of e-mailed receipts').fill('Your receipt {{receipt_number}} from {{shop_name}}');
    await expect.poll(() => subject.getByTestId('email-subject-example').textContent()).toBe('Your receipt RCP-260522-1042 from Bright Fix');
    await subject.getByRole('button', { name: 'Save Subject' }).click();
    await expect.poll(() => subject.getByRole('status').textContent(), { timeout: 20_000 }).toBe('Email receipt subject saved.');

    const stored = (await db.query('select * from pos.shop_settings where shop_id = $1', [shop.id])).rows[0] as Record<string, unknown>;
    expect(stored).toMatchObject({
      receipt_date_time_same_line: true,
      receipt_staff_name_format: 'first',
      receipt_show_qr_code: true,
      receipt_qr_url: 'https://bright-fix.example/review',
      receipt_qr_message: 'Scan to review us',
      receipt_email_subject: 'Your receipt {{receipt_number}} from {{shop_name}}',
      shop_name: 'Bright Fix',
    });
    // The template editor's preview follows the saved options: first name only, the review QR above its text.
    const preview = page.getByTestId('receipt-template-editor').frameLocator('[data-testid="receipt-preview-frame"]');
    await expect.poll(() => previewText(preview), { timeout: 20_000 }).toContain('Scan to review us');
    expect(await previewText(preview)).toContain('Staff: Alex\n');
    await expect.poll(() => preview.locator('img[alt="QR"]').count()).toBe(1);
    await screenshots(page, page.locator('#receipt-layout'), 'receipt-layout-options');
    await screenshots(page, page.locator('#receipt-qr'), 'receipt-qr-settings');
    await page.close();
  });
});
