/**
 * A sale at the till of the desktop window, to a private CUPS queue: "Print
 * thermal" sends the ESC/POS bytes of that very sale, and the drawer opens
 * once per cash sale — with the receipt when it is printed, as a job of its
 * own when no receipt is wanted, never for a card sale; a cash refund
 * authorised with the shop's PIN prints its refund receipt there too.
 */
import bcrypt from 'bcryptjs';
import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { TransactionRecord } from '../pos/logic/sale-record';
import { receiptNumberBarcode } from '../printing/logic/receipt-data';
import { cupsUnavailable, startPrivateCups, type PrintedBytes, type PrivateCups } from './support/cups';
import { desktopUnavailable, launchDesktop, signInDesktop, unlockDesktopAs, type DesktopSession } from './support/desktop';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { expectedRefundReceiptHex, expectedSaleReceiptHex } from './support/test-receipt';
import { seedButton, seedItem, seedSettings, seedStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const anonKey = inject('anonKey');

const SHOP_SETTINGS = {
  shop_name: 'Window Street Phones',
  shop_address: '3 Window Street',
  shop_phone: '0113 222 2222',
  thermal_printer_width: '80mm',
  screen_lock_after_sale_seconds: 0,
  screen_lock_timeout_minutes: 30,
};
const PULSE_A = '1b700032fa';
const REFUND_PIN = '2468';

const unavailable = desktopUnavailable() ?? cupsUnavailable();

describe.skipIf(unavailable)('selling in the desktop window', { timeout: 300_000 }, () => {
  let db: pg.Client;
  let cups: PrivateCups;
  let printer: PrintedBytes;
  let desktop: DesktopSession;
  let owner: TestUser;
  let shop: TestShop;
  let caseId: string;

  const stockOf = async (id: string) => Number((await db.query('select stock_level from pos.inventory where id = $1', [id])).rows[0].stock_level);
  const serverSale = async (receipt: string) =>
    (await db.query('select * from pos.transactions where shop_id = $1 and receipt_number = $2', [shop.id, receipt])).rows as TransactionRecord[];

  /** Puts one Phone Case in the basket and pays it; answers the receipt number the choice shows. */
  async function sellCase(method: 'Cash' | 'Card', cash?: string): Promise<string> {
    // Right after the window opens the tile can be there before its item has reached the device;
    // tapped then, it offers a price of £0.00 (staff would see it; the test waits it out).
    const tile = desktop.getByTestId('pos-tile').filter({ hasText: 'Phone Case' });
    await desktop.waitFor(async () => ((await tile.textContent()) ?? '').includes('£12.35'), { timeout: 60_000, message: 'the case never showed its price' });
    await tile.click();
    await desktop.getByTestId('price-keypad').getByRole('button', { name: 'Add to basket' }).click();
    await desktop.waitFor(async () => (await desktop.getByTestId('price-keypad').count()) === 0, { message: 'the keypad stayed open' });
    await desktop.getByRole('button', { name: 'Checkout' }).click();
    const dialog = desktop.getByTestId('checkout-dialog');
    // The dialog settles its default method as it opens: choose until the choice holds.
    const radio = dialog.locator('[role="radio"]').filter({ hasText: method });
    await desktop.waitFor(
      async () => {
        await radio.click();
        return (await radio.getAttribute('aria-checked')) === 'true';
      },
      { message: `${method} could not be chosen` },
    );
    if (cash !== undefined) await dialog.locator('[data-testid="cash-panel"] input').fill(cash);
    await dialog.getByTestId('checkout-confirm').click();
    const number = desktop.getByTestId('receipt-choice').getByTestId('receipt-number');
    await desktop.waitFor(async () => (await number.count()) > 0, { timeout: 30_000, message: 'the receipt choice did not open' });
    return ((await number.textContent()) ?? '').replace('Receipt ', '').trim();
  }

  async function landed(receipt: string): Promise<TransactionRecord> {
    await expect.poll(async () => (await serverSale(receipt)).length, { timeout: 30_000, interval: 250 }).toBe(1);
    return (await serverSale(receipt))[0]!;
  }

  beforeAll(async () => {
    cups = await startPrivateCups();
    printer = await cups.addQueue('Receipt_Printer');
    db = await connectDb();
    owner = await seedUser(db);
    shop = await seedShop(db, owner, SHOP_SETTINGS.shop_name);
    const seller = await seedStaff(db, shop, 'manager', '1357', 'Sam');
    await seedSettings(db, shop, { ...SHOP_SETTINGS, refund_require_auth_pin: true, refund_auth_pin: await bcrypt.hash(REFUND_PIN, 10) });
    caseId = await seedItem(db, shop, { name: 'Phone Case', price: 12.35, stock: 10, barcode: '5000000000017', cost: 4 });
    await seedButton(db, shop, { name: 'Phone Case', itemId: caseId });
    desktop = await launchDesktop({ serverUrl, anonKey, env: { CUPS_SERVER: cups.server } });
    await signInDesktop(desktop, owner);
    await unlockDesktopAs(desktop, seller);
    await desktop.goto('/pos');
    await desktop.waitFor(async () => (await desktop.getByTestId('pos-tile').filter({ hasText: 'Phone Case' }).count()) > 0, { timeout: 60_000, message: 'the till did not show its catalogue' });
  });
  afterAll(async () => {
    await desktop?.close();
    await cups?.stop();
    await db?.end();
  });

  test('a cash sale printed on "Print thermal" reaches the queue byte for byte, with the drawer pulse in it, on the printer the program found itself', async () => {
    const before = await stockOf(caseId);
    printer.clear();
    const receipt = await sellCase('Cash', '20');
    await desktop.screenshot('desktop-till-receipt-choice');
    await desktop.getByTestId('receipt-choice').getByRole('button', { name: 'Print thermal' }).click();
    const status = async () => `${await desktop.getByTestId('pos-message').textContent()} | ${await desktop.getByTestId('receipt-choice').textContent()} | ${await desktop.evaluate(() => localStorage.getItem('tillora-pos-print-debug-log'))}`;
    await expect.poll(status, { timeout: 90_000 }).toMatch(new RegExp(`^Receipt ${receipt} printed \\(printed via print queue\\)\\. \\| null`));
    await cups.waitIdle('Receipt_Printer');

    const sale = await landed(receipt);
    expect(Number(sale.total_amount)).toBe(12.35);
    expect(sale.payment_details).toEqual({ cash_received: 20, change_due: 7.65 });
    const printed = printer.all();
    expect(printed.toString('latin1')).toContain(receiptNumberBarcode(receipt));
    expect(printed.toString('hex')).toBe(await expectedSaleReceiptHex(owner, shop, serverUrl, sale, { cashReceived: 20, changeDue: 7.65, openCashDrawer: true }));
    expect(printed.toString('hex')).toContain(PULSE_A);
    await expect.poll(() => stockOf(caseId), { timeout: 30_000 }).toBe(before - 1);
  });

  test('without a receipt a cash sale kicks the drawer once on its own, and a card sale not at all', async () => {
    printer.clear();
    await sellCase('Card');
    await desktop.getByTestId('receipt-choice').getByRole('button', { name: 'No receipt' }).click();
    const cash = await sellCase('Cash');
    await desktop.getByTestId('receipt-choice').getByRole('button', { name: 'No receipt' }).click();
    await landed(cash);
    // The receipt queue runs its jobs in order: a kick of the card sale, or a second one of the
    // printed sale before, would have reached the printer ahead of this one.
    expect((await printer.waitFor(PULSE_A.length / 2, 60_000)).toString('hex')).toBe(PULSE_A);
    await cups.waitIdle('Receipt_Printer');
    expect(printer.all().toString('hex')).toBe(PULSE_A);
  });

  test('a cash sale refunded with the authorisation PIN prints its refund receipt on the queue byte for byte, opens the drawer for the cash handed back, and puts the case back on the shelf', async () => {
    const before = await stockOf(caseId);
    printer.clear();
    const receipt = await sellCase('Cash', '20');
    await desktop.getByTestId('receipt-choice').getByRole('button', { name: 'No receipt' }).click();
    const sale = await landed(receipt);
    await expect.poll(() => stockOf(caseId), { timeout: 30_000 }).toBe(before - 1);
    // The sale's drawer kick is sent when the choice closes: let it arrive before listening for the refund.
    expect((await printer.waitFor(PULSE_A.length / 2, 60_000)).toString('hex')).toBe(PULSE_A);
    await cups.waitIdle('Receipt_Printer');
    printer.clear();

    await desktop.getByTestId('mode-refund').click();
    const panel = desktop.getByTestId('refund-panel');
    await panel.getByTestId('refund-receipt').fill(receipt);
    await panel.getByRole('button', { name: 'Find' }).click();
    await desktop.waitFor(async () => (await panel.getByTestId('refund-lines').locator('li').count()) === 1, { timeout: 30_000, message: 'the sale was not found' });
    await panel.getByTestId('refund-reason').selectOption('Customer changed mind');
    await desktop.waitFor(async () => (await panel.getByTestId('refund-confirm').textContent()) === 'Confirm Refund (£12.35)', { message: 'the refund total did not settle' });
    await panel.getByTestId('refund-confirm').click();
    const pin = desktop.getByTestId('refund-pin');
    await desktop.waitFor(async () => (await pin.count()) > 0, { message: 'the authorisation PIN was not asked' });
    for (const digit of REFUND_PIN) await pin.getByRole('button', { name: digit }).click();
    await pin.getByRole('button', { name: 'Authorise' }).click();
    const number = desktop.getByTestId('receipt-choice').getByTestId('receipt-number');
    await desktop.waitFor(async () => (await number.count()) > 0, { timeout: 30_000, message: 'the refund did not complete' });
    const refundReceipt = ((await number.textContent()) ?? '').replace('Receipt ', '').trim();
    await desktop.screenshot('desktop-till-refund-complete');
    await desktop.getByTestId('receipt-choice').getByRole('button', { name: 'Print thermal' }).click();
    await desktop.waitFor(async () => (await desktop.getByTestId('receipt-choice').count()) === 0, { timeout: 90_000, message: 'the refund receipt did not print' });
    await cups.waitIdle('Receipt_Printer');

    await expect.poll(async () => (await serverSale(refundReceipt)).length, { timeout: 30_000, interval: 250 }).toBe(1);
    const [refund] = await serverSale(refundReceipt);
    expect(refund).toMatchObject({ type: 'refund', original_transaction_id: sale.id, refund_reason: 'Customer changed mind' });
    expect(Number(refund!.total_amount)).toBe(-12.35);
    const printed = printer.all();
    expect(printed.toString('latin1')).toContain(receiptNumberBarcode(refundReceipt));
    // The cash handed back opens the drawer: its pulse follows the receipt as a job of its own.
    expect(printed.toString('hex')).toBe((await expectedRefundReceiptHex(owner, shop, serverUrl, refund!, receipt)) + PULSE_A);
    await expect.poll(() => stockOf(caseId), { timeout: 30_000 }).toBe(before);
  });
});
