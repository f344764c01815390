import { createServer, type Server } from 'node:http';
import path from 'node:path';
import type pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { connectDb, seedShop, seedUser, type TestShop, type TestUser } from './support/shop-fixture';
import { expectedTestReceiptHex } from './support/test-receipt';
import { enterStaffPin, seedSettings, seedStaff, signInAs, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const SHOP_SETTINGS = { shop_name: 'Browser Street Phones', shop_address: '2 Browser Street', shop_phone: '0113 111 1111', thermal_printer_width: '80mm' };
const PULSE_A = '1b700032fa';
const STAR_BEL = '1b07';
const ESC_INIT = '1b40';
// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;

/**
 * A stand-in for the shop's local print server on 127.0.0.1:8765: answers its
 * health check, keeps every job's bytes, and lets the browser call it from
 * the page's origin.
 */
function startPrintPeer(): Promise<{ server: Server; jobs: Buffer[] }> {
  const jobs: Buffer[] = [];
  const server = createServer((request, response) => {
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.setHeader('Access-Control-Allow-Headers', 'Content-Type');
    response.setHeader('Access-Control-Allow-Private-Network', 'true');
    if (request.method === 'OPTIONS') return void response.writeHead(204).end();
    if (request.method === 'GET' && request.url === '/health') return void response.writeHead(200).end('ok');
    if (request.method === 'POST' && request.url === '/print') {
      const body: Buffer[] = [];
      request.on('data', (chunk: Buffer) => body.push(chunk));
      request.on('end', () => {
        jobs.push(Buffer.concat(body));
        response.writeHead(200).end('printed');
      });
      return;
    }
    response.writeHead(404).end();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(8765, '127.0.0.1', () => resolve({ server, jobs }));
  });
}

/**
 * Fakes of WebUSB and Web Serial, installed before the page's scripts: a
 * Star printer on USB (printer-class interface 0, bulk OUT endpoint 2) and a
 * serial port of vendor 1305; every transfer and write is kept in order as
 * hex on window.__printed. Device choosers cannot be driven headless.
 */
function installDeviceFakes() {
  const printed: Array<{ via: string; hex: string }> = [];
  (window as unknown as { __printed: typeof printed }).__printed = printed;
  const hex = (data: BufferSource) => Array.from(new Uint8Array(data instanceof ArrayBuffer ? data : (data as ArrayBufferView).buffer)).map((b) => b.toString(16).padStart(2, '0')).join('');
  const iface = { interfaceNumber: 0, claimed: false, alternates: [{ alternateSetting: 0, interfaceClass: 7, endpoints: [{ endpointNumber: 1, direction: 'in', type: 'bulk' }, { endpointNumber: 2, direction: 'out', type: 'bulk' }] }] };
  const device = {
    vendorId: 1305,
    productId: 3,
    productName: 'TSP143IIIU',
    serialNumber: 'TEST-001',
    opened: false,
    configuration: null as null | { interfaces: (typeof iface)[] },
    async open() {
      device.opened = true;
    },
    async close() {
      device.opened = false;
    },
    async selectConfiguration() {
      device.configuration = { interfaces: [iface] };
    },
    async claimInterface() {
      iface.claimed = true;
    },
    async releaseInterface() {
      iface.claimed = false;
    },
    async transferOut(endpoint: number, data: BufferSource) {
      if (endpoint !== 2) throw new Error('wrong endpoint');
      printed.push({ via: 'usb', hex: hex(data) });
      return { status: 'ok', bytesWritten: data.byteLength };
    },
  };
  let permitted = false;
  Object.defineProperty(navigator, 'usb', {
    value: {
      async requestDevice() {
        permitted = true;
        return device;
      },
      async getDevices() {
        return permitted ? [device] : [];
      },
    },
  });
  const port = {
    writable: {
      getWriter: () => ({
        async write(data: Uint8Array) {
          printed.push({ via: 'serial', hex: hex(data as BufferSource) });
        },
        releaseLock() {},
      }),
    },
    async open() {},
    async close() {},
    getInfo: () => ({ usbVendorId: 1305, usbProductId: 3 }),
  };
  let portPermitted = false;
  Object.defineProperty(navigator, 'serial', {
    value: {
      async requestPort() {
        portPermitted = true;
        return port;
      },
      async getPorts() {
        return portPermitted ? [port] : [];
      },
    },
  });
}

describe('printing from Chromium', { timeout: 180_000 }, () => {
  let browser: Browser;
  let db: pg.Client;
  let owner: TestUser;
  let shop: TestShop;
  let manager: TestStaff;
  const expectedReceipt = (printed: Buffer) => expectedTestReceiptHex(owner, shop, serverUrl, printed);

  beforeAll(async () => {
    browser = await launchBrowser();
    db = await connectDb();
    owner = await seedUser(db);
    shop = await seedShop(db, owner, SHOP_SETTINGS.shop_name);
    manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
    await seedSettings(db, shop, SHOP_SETTINGS);
  });
  afterAll(async () => {
    await browser?.close();
    await db?.end();
  });

  /** A fresh browser profile signed in and unlocked on the Hardware settings. */
  async function openHardware(options: { fakes?: boolean } = {}): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
    if (options.fakes) await context.addInitScript(installDeviceFakes);
    const page = await context.newPage();
    await signInAs(page, serverUrl, owner);
    const lock = page.getByTestId('screen-lock');
    await expect.poll(() => lock.getByRole('button', { name: '1', exact: true }).isVisible(), { timeout: 20_000 }).toBe(true);
    await enterStaffPin(page, manager.pin);
    await expect.poll(() => lock.count(), { timeout: PIN_CHECK_MS }).toBe(0);
    await page.goto(`${serverUrl}/settings?tab=hardware&section=printer`);
    await expect.poll(() => page.getByTestId('browser-printer-cards').isVisible(), { timeout: 20_000 }).toBe(true);
    return page;
  }

  const message = (page: Page) => page.getByTestId('printer-message').first().textContent();
  const printed = (page: Page) => page.evaluate(() => (window as unknown as { __printed: Array<{ via: string; hex: string }> }).__printed);

  test('through the local print server: test print and drawer reach it; without it, the receipt goes to the page print preview', async () => {
    const peer = await startPrintPeer();
    const page = await openHardware();
    try {
      await page.getByLabel('Printer IP address').fill('192.168.1.100');
      await page.getByRole('button', { name: 'Save IP' }).click();
      await expect.poll(() => page.getByTestId('network-printer').textContent()).toContain('Network printer 192.168.1.100 saved');

      await page.getByRole('button', { name: 'Test Print' }).click();
      await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Test print sent via network to local print server.');
      expect(peer.jobs).toHaveLength(1);
      expect(peer.jobs[0]?.toString('hex')).toBe(await expectedReceipt(peer.jobs[0] as Buffer));

      await page.getByRole('button', { name: 'Open Cash Drawer' }).click();
      await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Cash drawer opened.');
      expect(peer.jobs[1]?.toString('hex')).toBe(PULSE_A);
      await page.screenshot({ path: path.join(ARTEFACTS, 'browser-hardware-printer.png'), fullPage: true });
    } finally {
      await new Promise((resolve) => peer.server.close(resolve));
    }
    // The server is gone: its health check fails, so the receipt goes to the page's own print dialog.
    await page.getByRole('button', { name: 'Test Print' }).click();
    await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Browser print ready. Click Print in the preview.');
    const preview = page.getByTestId('print-preview');
    await expect.poll(() => preview.frameLocator('iframe').locator('body').textContent(), { timeout: 15_000 }).toContain('RCP-TEST-001');
    await page.screenshot({ path: path.join(ARTEFACTS, 'browser-print-preview.png') });
    await preview.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => preview.count()).toBe(0);
    await page.context().close();
  });

  test('through WebUSB: pairing claims the printer, the receipt goes in one transfer, the drawer gets Star commands first', async () => {
    const page = await openHardware({ fakes: true });
    await page.getByRole('button', { name: 'Scan for USB' }).click();
    await expect.poll(() => message(page)).toBe('Receipt printer paired: TSP143IIIU');
    await expect.poll(() => page.getByTestId('usb-card').textContent()).toContain('Connected');
    expect(await page.getByTestId('printer-connections').textContent()).toContain('USB Receipt TSP143IIIU');

    await page.getByRole('button', { name: 'Test Print' }).click();
    await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Test print sent directly to USB printer.');
    const transfers = await printed(page);
    // Readiness is proved with ESC @ before the receipt.
    expect(transfers.map((t) => t.via)).toEqual(transfers.map(() => 'usb'));
    expect(transfers.at(-2)?.hex).toBe(ESC_INIT);
    const receipt = transfers.at(-1)?.hex ?? '';
    expect(receipt).toBe(await expectedReceipt(Buffer.from(receipt, 'hex')));

    await page.getByRole('button', { name: 'Open Cash Drawer' }).click();
    await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Cash drawer opened.');
    expect((await printed(page)).at(-1)?.hex).toBe(STAR_BEL);

    await page.getByTestId('printer-connections').getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => page.getByTestId('printer-connections').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('tillora-pos-paired-usb-printer'))).toBeNull();
    await page.context().close();
  });

  test('through Web Serial: pairing stores the port, the receipt and the drawer pulse are written to it', async () => {
    const page = await openHardware({ fakes: true });
    await page.getByRole('button', { name: 'Scan Serial Port' }).click();
    await expect.poll(() => message(page)).toBe('Paired serial port at 9600bps');
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('tillora-pos-paired-serial-printer'))) ?? 'null')).toEqual({ portInfo: '1305:3', baudRate: 9600 });

    await page.getByRole('button', { name: 'Test Print' }).click();
    await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Test print sent directly to serial printer.');
    const receipt = (await printed(page)).at(-1)?.hex ?? '';
    expect(receipt).toBe(await expectedReceipt(Buffer.from(receipt, 'hex')));

    await page.getByRole('button', { name: 'Open Cash Drawer' }).click();
    await expect.poll(() => message(page), { timeout: 30_000 }).toBe('Cash drawer opened.');
    expect((await printed(page)).at(-1)).toEqual({ via: 'serial', hex: PULSE_A });
    await page.context().close();
  });
});
