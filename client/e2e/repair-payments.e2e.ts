/**
 * A repair's money in Chromium against the real backend: a deposit taken from
 * the repair's view, the balance paid at the till together with a case from
 * stock, and the case refunded with the shop's authorisation PIN — the repair
 * stays fully paid and the case goes back on the shelf.
 */
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import bcrypt from 'bcryptjs';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { checkout, enterStaffPin, noReceipt, seedButton, seedItem, seedSettings, seedStaff, SIGN_IN_MS, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const PIN_CHECK_MS = 30_000;
const SYNC_MS = 30_000;
const TICKET = 'TKT-261215-a1b2';
const REFUND_PIN = '4321';

let browser: Browser;
let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
let maya: TestStaff;
let caseId: string;
const repairId = randomUUID();

beforeAll(async () => {
  browser = await launchBrowser();
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner, 'Fix-It Phones');
  maya = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  await seedSettings(db, shop, {
    shop_name: 'Fix-It Phones',
    screen_lock_timeout_minutes: 30,
    screen_lock_on_page_change: false,
    screen_lock_after_sale_seconds: 0,
    screen_lock_after_repair_seconds: 0,
    refund_require_auth_pin: true,
    refund_auth_pin: await bcrypt.hash(REFUND_PIN, 10),
    return_reasons: ['Changed mind', 'Faulty item'],
  });
  caseId = await seedItem(db, shop, { name: 'Phone Case', price: 12.35, stock: 10, barcode: '5000000000017', cost: 4 });
  await seedButton(db, shop, { name: 'Phone Case', itemId: caseId });
  await db.query(
    `insert into pos.repairs (id, shop_id, ticket_number, customer_first_name, customer_last_name, device_make, device_model, quoted_price, status, amount_paid, deposit_amount, created_at, updated_at)
     values ($1, $2, $3, 'Grace', 'Hopper', 'Apple', 'iPhone 12', 120, 'intake', 0, 0, now(), now())`,
    [repairId, shop.id, TICKET],
  );
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

/** Waits until the page is ready, entering Maya's PIN whenever the lock asks for it. */
async function ready(page: Page, isReady: () => Promise<boolean>): Promise<void> {
  const lock = page.getByTestId('screen-lock');
  const deadline = Date.now() + 60_000;
  for (;;) {
    if ((await lock.count()) === 0 && (await isReady())) return;
    if (Date.now() > deadline) throw new Error('the page never became ready for the staff member');
    if (await lock.getByRole('button', { name: '1', exact: true }).isVisible().catch(() => false)) {
      await enterStaffPin(page, maya.pin);
      await expect.poll(() => lock.count(), { timeout: PIN_CHECK_MS }).toBe(0);
    } else {
      await page.waitForTimeout(200);
    }
  }
}

const shot = (page: Page, name: string) => page.screenshot({ path: path.join(ARTEFACTS, `${name}.png`), fullPage: false });

async function serverRepair() {
  return (await db.query('select amount_paid, deposit_amount from pos.repairs where id = $1', [repairId])).rows[0] as { amount_paid: string; deposit_amount: string };
}

async function serverTransaction(receipt: string) {
  await expect.poll(async () => (await db.query('select 1 from pos.transactions where shop_id = $1 and receipt_number = $2', [shop.id, receipt])).rowCount, { timeout: SYNC_MS }).toBe(1);
  return (await db.query('select * from pos.transactions where shop_id = $1 and receipt_number = $2', [shop.id, receipt])).rows[0] as Record<string, unknown>;
}

const stockOfCase = async () => Number((await db.query('select stock_level from pos.inventory where id = $1', [caseId])).rows[0].stock_level);

/** Opens the repair from the list and answers its view; after a payment at the till the page opens it by itself. */
async function openRepair(page: Page, afterPayment = false) {
  await page.goto(`${serverUrl}/repairs`);
  if (afterPayment) {
    await ready(page, () => page.getByTestId('repair-view').isVisible());
    await expect.poll(() => page.getByTestId('status-toast').locator('span').textContent()).toBe(`Payment recorded for ${TICKET}.`);
    return page.getByTestId('repair-view');
  }
  await ready(page, () => page.getByTestId('repairs-page').isVisible());
  const row = page.locator(`[data-testid="repair-row"][data-ticket="${TICKET}"]`);
  await row.waitFor({ timeout: SYNC_MS });
  await row.click();
  const view = page.getByTestId('repair-view');
  await view.waitFor();
  return view;
}

/** After a repair payment the till asks about the status; the test keeps it. */
async function keepStatus(page: Page) {
  const prompt = page.getByTestId('repair-status-prompt');
  await prompt.waitFor({ timeout: SYNC_MS });
  expect(await prompt.textContent()).toContain(`Payment recorded for ${TICKET} (1 of 1) — Apple iPhone 12`);
  await prompt.getByRole('button', { name: 'Keep current status' }).click();
  await prompt.waitFor({ state: 'detached' });
}

describe('a repair paid by deposit and balance, and a case refunded', { timeout: 300_000 }, () => {
  test('deposit from the repair view, balance with a case at the till, the case refunded with the PIN', async () => {
    const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
    await signInAs(page, serverUrl, owner);
    await page.waitForURL('**/dashboard', { timeout: SIGN_IN_MS });
    await ready(page, async () => (await page.getByTestId('staff-badge').textContent().catch(() => ''))?.includes('Maya') ?? false);

    // The deposit: typed in pennies on the keypad, more than the balance refused.
    let view = await openRepair(page);
    await expect.poll(() => view.getByTestId('payment-status').textContent()).toBe('Unpaid · Outstanding £120.00');
    await view.getByTestId('take-deposit').click();
    const keypad = page.getByTestId('deposit-keypad');
    for (const key of ['1', '2', '1', '0', '0']) await keypad.getByRole('button', { name: key, exact: true }).click();
    expect(await keypad.getByRole('alert').textContent()).toBe('Max £120.00');
    for (let i = 0; i < 5; i++) await keypad.getByRole('button', { name: 'Delete digit' }).click();
    for (const key of ['4', '0', '00']) await keypad.getByRole('button', { name: key, exact: true }).click();
    await expect.poll(() => keypad.getByTestId('deposit-amount').textContent()).toBe('£40.00');
    await shot(page, 'repair-deposit-keypad');
    await keypad.getByTestId('deposit-confirm').click();

    await page.waitForURL('**/pos', { timeout: 20_000 });
    await ready(page, () => page.getByTestId('pos-page').isVisible());
    await expect.poll(() => page.getByTestId('pos-message').textContent(), { timeout: SYNC_MS }).toBe(`Added deposit for ${TICKET} to basket`);
    await expect.poll(() => page.getByTestId('pos-total').textContent()).toBe('£40.00');
    const depositReceipt = await checkout(page, { method: 'Cash' });
    await noReceipt(page);
    await keepStatus(page);
    const deposit = await serverTransaction(depositReceipt);
    expect(deposit).toMatchObject({ type: 'repair_payment', repair_id: repairId });
    expect(Number(deposit.total_amount)).toBe(40);
    await expect.poll(async () => Number((await serverRepair()).deposit_amount), { timeout: SYNC_MS }).toBe(40);
    expect(Number((await serverRepair()).amount_paid)).toBe(40);

    // The balance, with a case from stock in the same sale.
    view = await openRepair(page, true);
    await expect.poll(() => view.getByTestId('payment-status').textContent(), { timeout: SYNC_MS }).toBe('Deposit £40.00 · Outstanding £80.00');
    await expect.poll(() => view.getByTestId('repair-receipts').textContent()).toContain(depositReceipt);
    await shot(page, 'repair-payment-panel');
    await view.getByTestId('take-payment').click();
    await page.waitForURL('**/pos', { timeout: 20_000 });
    await ready(page, () => page.getByTestId('pos-page').isVisible());
    await expect.poll(() => page.getByTestId('pos-message').textContent(), { timeout: SYNC_MS }).toBe(`Added remaining balance for ${TICKET} to basket`);
    const stockBefore = await stockOfCase();
    await page.getByTestId('pos-tile').filter({ hasText: 'Phone Case' }).first().click();
    await page.getByTestId('price-keypad').getByRole('button', { name: 'Add to basket' }).click();
    await expect.poll(() => page.getByTestId('pos-total').textContent()).toBe('£92.35');
    const saleReceipt = await checkout(page, { method: 'Cash', cash: '100' });
    await noReceipt(page);
    await keepStatus(page);
    const sale = await serverTransaction(saleReceipt);
    expect(sale).toMatchObject({ type: 'sale', repair_id: repairId });
    expect(Number(sale.total_amount)).toBe(92.35);
    await expect.poll(async () => Number((await serverRepair()).amount_paid), { timeout: SYNC_MS }).toBe(120);
    expect(Number((await serverRepair()).deposit_amount)).toBe(40);
    await expect.poll(stockOfCase, { timeout: SYNC_MS }).toBe(stockBefore - 1);

    // Refund mode: the sale found by its receipt, only the case ticked, the PIN asked.
    await page.getByTestId('mode-refund').click();
    const panel = page.getByTestId('refund-panel');
    await panel.getByTestId('refund-receipt').fill(saleReceipt);
    await panel.getByRole('button', { name: 'Find', exact: true }).click();
    const lines = panel.getByTestId('refund-lines');
    await expect.poll(() => lines.locator('li').count()).toBeGreaterThan(1);
    const repairLines = lines.locator('li').filter({ hasNotText: 'Phone Case' });
    for (let i = 0; i < (await repairLines.count()); i++) await repairLines.nth(i).getByRole('checkbox').uncheck();
    await panel.getByTestId('refund-reason').selectOption('Changed mind');
    await expect.poll(() => panel.getByTestId('refund-confirm').textContent()).toBe('Confirm Refund (£12.35)');
    await shot(page, 'till-refund-panel');
    await panel.getByTestId('refund-confirm').click();
    const pin = page.getByTestId('refund-pin');
    await pin.waitFor();
    for (const digit of '9999') await pin.getByRole('button', { name: digit, exact: true }).click();
    await pin.getByRole('button', { name: 'Authorise' }).click();
    await expect.poll(() => pin.textContent(), { timeout: PIN_CHECK_MS }).toContain('Incorrect authorisation PIN');
    // The wrong PIN clears itself before the right one is typed.
    await pin.getByLabel('0 digits entered').waitFor();
    for (const digit of REFUND_PIN) await pin.getByRole('button', { name: digit, exact: true }).click();
    await pin.getByRole('button', { name: 'Authorise' }).click();
    const choice = page.getByTestId('receipt-choice');
    await choice.waitFor({ timeout: PIN_CHECK_MS });
    const refundReceipt = ((await choice.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '').trim();
    await shot(page, 'till-refund-complete');
    await noReceipt(page);

    const refund = await serverTransaction(refundReceipt);
    expect(refund).toMatchObject({ type: 'refund', original_transaction_id: sale.id, payment_method: 'cash', refund_reason: 'Changed mind' });
    expect(Number(refund.total_amount)).toBe(-12.35);
    expect((refund.items as Array<{ name: string }>).map((i) => i.name)).toEqual(['Phone Case']);
    await expect.poll(stockOfCase, { timeout: SYNC_MS }).toBe(stockBefore);
    // The case was not the repair's: the repair stays fully paid.
    expect(Number((await serverRepair()).amount_paid)).toBe(120);

    // The exchange panel with the same sale: the case is gone from what can come back.
    await page.getByTestId('mode-exchange').click();
    const exchange = page.getByTestId('exchange-panel');
    await exchange.getByTestId('refund-receipt').fill(saleReceipt);
    await exchange.getByRole('button', { name: 'Find', exact: true }).click();
    await exchange.getByTestId('exchange-returns').waitFor();
    expect(await exchange.getByTestId('exchange-returns').textContent()).not.toContain('Phone Case');
    await exchange.getByTestId('exchange-search').fill('Phone');
    await exchange.getByRole('button', { name: /Phone Case/ }).click();
    await expect.poll(() => exchange.getByTestId('exchange-replacements').textContent()).toContain('Phone Case');
    await shot(page, 'till-exchange-panel');
    await page.getByRole('button', { name: 'Back to sale' }).click();

    // The deposit given back from the repair's view, with the PIN: paid and deposit both come down by it.
    view = await openRepair(page, true);
    await view.getByTestId('refund-payment').click();
    const dialog = page.getByTestId('repair-refund');
    await dialog.getByRole('button', { name: new RegExp(depositReceipt) }).click();
    await dialog.getByTestId('repair-refund-reason').selectOption('Overpayment / deposit return');
    await shot(page, 'repair-refund-payment');
    await dialog.getByTestId('repair-refund-confirm').click();
    await pin.waitFor();
    for (const digit of REFUND_PIN) await pin.getByRole('button', { name: digit, exact: true }).click();
    await pin.getByRole('button', { name: 'Authorise' }).click();
    await expect.poll(() => page.getByTestId('status-toast').locator('span').textContent(), { timeout: PIN_CHECK_MS }).toMatch(/^Refund RCP-\S+ for £40\.00 processed\.$/);
    await expect.poll(() => view.getByTestId('payment-status').textContent(), { timeout: SYNC_MS }).toBe('Deposit £80.00 · Outstanding £40.00');
    await expect.poll(async () => Number((await serverRepair()).amount_paid), { timeout: SYNC_MS }).toBe(80);
    expect(Number((await serverRepair()).deposit_amount)).toBe(0);

    // A case brought back without its receipt: found by name, put back on the shelf.
    await page.goto(`${serverUrl}/pos`);
    await ready(page, () => page.getByTestId('pos-page').isVisible());
    const shelf = await stockOfCase();
    await page.getByTestId('mode-refund').click();
    await panel.getByTestId('manual-toggle').check();
    await panel.getByTestId('manual-search').fill('Phone');
    await panel.getByRole('button', { name: /Phone Case/ }).click();
    await page.getByTestId('price-keypad').getByRole('button', { name: 'Add to basket' }).click();
    await panel.getByTestId('refund-reason').selectOption('Changed mind');
    await expect.poll(() => panel.getByTestId('refund-confirm').textContent()).toBe('Confirm Refund (£12.35)');
    await shot(page, 'till-refund-no-receipt');
    await panel.getByTestId('refund-confirm').click();
    await pin.waitFor();
    for (const digit of REFUND_PIN) await pin.getByRole('button', { name: digit, exact: true }).click();
    await pin.getByRole('button', { name: 'Authorise' }).click();
    await choice.waitFor({ timeout: PIN_CHECK_MS });
    const manualReceipt = ((await choice.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '').trim();
    await noReceipt(page);
    const manual = await serverTransaction(manualReceipt);
    expect(manual).toMatchObject({ type: 'refund', original_transaction_id: null, repair_id: null, notes: 'Manual refund (no original receipt)' });
    expect(Number(manual.total_amount)).toBe(-12.35);
    await expect.poll(stockOfCase, { timeout: SYNC_MS }).toBe(shelf + 1);
    await page.close();
  });
});
