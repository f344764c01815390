import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { cupsUnavailable, startPrivateCups, type PrintedBytes, type PrivateCups } from './support/cups';
import { desktopUnavailable, launchDesktop, signInDesktop, unlockDesktopAs, type DesktopSession } from './support/desktop';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { expectedTestReceiptHex } from './support/test-receipt';
import { seedSettings, seedStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const anonKey = inject('anonKey');

const SHOP_SETTINGS = { shop_name: 'Queue Street Phones', shop_address: '1 Queue Street', shop_phone: '0113 000 0000', thermal_printer_width: '80mm' };
const PULSE_A = '1b700032fa';
const STAR_BEL = '1b07';

const unavailable = desktopUnavailable() ?? cupsUnavailable();

describe.skipIf(unavailable)('printing from the desktop window to CUPS queues', { timeout: 300_000 }, () => {
  let db: pg.Client;
  let cups: PrivateCups;
  let escpos: PrintedBytes;
  let star: PrintedBytes;
  let desktop: DesktopSession;
  let owner: TestUser;
  let shop: TestShop;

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
    owner = await seedUser(db);
    shop = await seedShop(db, owner, SHOP_SETTINGS.shop_name);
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
    expect(printed.toString('latin1')).toContain('RCP-TEST-001');
    expect(printed.toString('hex')).toBe(await expectedTestReceiptHex(owner, shop, serverUrl, printed));

    escpos.clear();
    await desktop.getByRole('button', { name: 'Open Cash Drawer' }).click();
    await expect.poll(message, { timeout: 60_000 }).toBe('Cash drawer opened.');
    expect((await escpos.waitFor(5)).toString('hex')).toBe(PULSE_A);
    expect(await desktop.evaluate(() => JSON.parse(localStorage.getItem('tillora-pos-print-debug-log') ?? '[]').map((e: { stage: string }) => e.stage))).toContain('native_print_ok');
  });

  test('a Star printer gets the receipt as Star raster, and Star line-mode drawer commands first', async () => {
    await choosePrinter('Star_TSP143');
    star.clear();
    await desktop.getByRole('button', { name: 'Test Print' }).click();
    await expect.poll(message, { timeout: 90_000 }).toBe('Test print sent to receipt printer.');
    await cups.waitIdle('Star_TSP143');
    const raster = star.all();
    // Raster mode, continuous paper; 80 mm rows of 72 bytes ("b" 72 0 + data); quit raster mode.
    expect(raster.subarray(0, 10).toString('hex')).toBe('1b2a72411b2a72503000');
    expect(raster.subarray(-4).toString('hex')).toBe('1b2a7242');
    const rows = (raster.length - 14) / 75;
    expect(Number.isInteger(rows) && rows > 100).toBe(true);
    let black = 0;
    for (let row = 0; row < rows; row++) {
      const at = 10 + row * 75;
      expect(raster.subarray(at, at + 3).toString('hex')).toBe('624800');
      for (const byte of raster.subarray(at + 3, at + 75)) black += byte === 0 ? 0 : 1;
    }
    expect(black).toBeGreaterThan(100);
    expect(await desktop.evaluate(() => JSON.parse(localStorage.getItem('tillora-pos-print-debug-log') ?? '[]').map((e: { stage: string }) => e.stage))).toContain('native_star_png_ok');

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
