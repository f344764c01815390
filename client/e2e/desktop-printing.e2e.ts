import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { buildEscPosReceipt } from '../printing/logic/escpos';
import { hardwareTestReceipt } from '../printing/logic/hardware-test-receipt';
import { cupsUnavailable, startPrivateCups, type PrintedBytes, type PrivateCups } from './support/cups';
import { desktopUnavailable, launchDesktop, signInDesktop, unlockDesktopAs, type DesktopSession } from './support/desktop';
import { connectDb, seedShop, seedUser } from './support/shop-fixture';
import { seedSettings, seedStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const anonKey = inject('anonKey');

const SHOP_SETTINGS = { shop_name: 'Queue Street Phones', shop_address: '1 Queue Street', shop_phone: '0113 000 0000', thermal_printer_width: '80mm' };
const PULSE_A = '1b700032fa';
const STAR_BEL = '1b07';

/** The printed date of a receipt ("15/12/26 10:52"), read back from its bytes. */
function printedDate(bytes: Buffer): string {
  const match = /\d\d\/\d\d\/\d\d \d\d:\d\d/.exec(bytes.toString('latin1'));
  if (!match) throw new Error('no date on the printed receipt');
  return match[0];
}

const unavailable = desktopUnavailable() ?? cupsUnavailable();

describe.skipIf(unavailable)('printing from the desktop window to CUPS queues', { timeout: 300_000 }, () => {
  let db: pg.Client;
  let cups: PrivateCups;
  let escpos: PrintedBytes;
  let star: PrintedBytes;
  let desktop: DesktopSession;

  const message = () => desktop.getByTestId('printer-message').textContent();

  async function choosePrinter(name: string) {
    await desktop.getByTestId('printer-select').selectOption(name);
    await expect.poll(message).toBe(`Printer set to: ${name}`);
  }

  beforeAll(async () => {
    cups = await startPrivateCups();
    escpos = await cups.addQueue('Receipt_Printer');
    star = await cups.addQueue('Star_TSP143');
    db = await connectDb();
    const owner = await seedUser(db);
    const shop = await seedShop(db, owner, SHOP_SETTINGS.shop_name);
    const manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
    await seedSettings(db, shop, SHOP_SETTINGS);
    desktop = await launchDesktop({ serverUrl, anonKey, env: { CUPS_SERVER: cups.server } });
    await signInDesktop(desktop, owner);
    await unlockDesktopAs(desktop, manager);
    await desktop.goto('/settings?tab=hardware&section=printer');
  });
  afterAll(async () => {
    await desktop?.close();
    await cups?.stop();
    await db?.end();
  });

  test('the scan lists both queues and chooses the Star one by itself', async () => {
    await expect.poll(message, { timeout: 30_000 }).toBe('Selected printer: Star_TSP143');
    expect(await desktop.getByTestId('printer-selected').textContent()).toBe('✓ Selected: Star_TSP143');
    const options = await desktop.evaluate(() => Array.from(document.querySelectorAll('[data-testid="printer-select"] option')).map((o) => o.textContent));
    expect(options).toEqual(['Select printer...', 'Star_TSP143 (Ready)', 'Receipt_Printer (Ready)']);
    await desktop.screenshot('desktop-hardware-printer');
  });

  test('Test Print sends the receipt ESC/POS bytes byte for byte; the drawer test sends its pulse as a job of its own', async () => {
    await choosePrinter('Receipt_Printer');
    escpos.clear();
    await desktop.getByRole('button', { name: 'Test Print' }).click();
    await expect.poll(message, { timeout: 60_000 }).toBe('Test print sent to receipt printer.');
    await cups.waitIdle('Receipt_Printer');
    const printed = escpos.all();
    const expected = Buffer.from(buildEscPosReceipt(hardwareTestReceipt(SHOP_SETTINGS, printedDate(printed))));
    expect(printed.toString('hex')).toBe(expected.toString('hex'));

    escpos.clear();
    await desktop.getByRole('button', { name: 'Open Cash Drawer' }).click();
    await expect.poll(message, { timeout: 60_000 }).toBe('Cash drawer opened.');
    expect((await escpos.waitFor(5)).toString('hex')).toBe(PULSE_A);
    expect(await desktop.evaluate(() => JSON.parse(localStorage.getItem('tillora-pos-print-debug-log') ?? '[]').map((e: { stage: string }) => e.stage))).toContain('native_print_ok');
  });

  test('a Star printer gets Star line-mode drawer commands first', async () => {
    await choosePrinter('Star_TSP143');
    star.clear();
    await desktop.getByRole('button', { name: 'Open Cash Drawer' }).click();
    await expect.poll(message, { timeout: 60_000 }).toBe('Cash drawer opened.');
    expect((await star.waitFor(2)).toString('hex')).toBe(STAR_BEL);
  });

  test('a queue that takes no jobs gives a readable error and prints nothing', async () => {
    await choosePrinter('Receipt_Printer');
    cups.run('cupsdisable', ['Receipt_Printer']);
    cups.run('cupsreject', ['Receipt_Printer']);
    escpos.clear();
    try {
      await desktop.getByRole('button', { name: 'Test Print' }).click();
      await expect
        .poll(message, { timeout: 60_000 })
        .toBe(
          'Printer error: lp failed (exit 1):  lp: Destination "Receipt_Printer" is not accepting jobs. Check the printer is on and connected via USB. On Windows, use Settings → Hardware → Install USB support if you have not already.',
        );
      await desktop.screenshot('desktop-hardware-printer-stopped');
      expect(escpos.all().length).toBe(0);
    } finally {
      cups.run('cupsenable', ['Receipt_Printer']);
      cups.run('cupsaccept', ['Receipt_Printer']);
    }
  });
});
