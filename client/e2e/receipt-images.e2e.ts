/**
 * Receipt images in Chromium: a sale, a refund and a repair payment at both
 * paper widths, through each renderer; every barcode and QR code in the
 * images is scanned back with zbarimg. The images are kept as artefacts.
 */
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { ReceiptData, ReceiptWidth } from '../printing/logic/receipt-data';
import { refundReceipt, repairPaymentReceipt, saleReceipt } from '../printing/logic/receipt-fixtures';
import { ARTEFACTS, launchBrowser } from './support/browser';
import { decodeCodes, openHarness, startReceiptHarness } from './support/receipt-harness';

let browser: Browser;
let harness: { server: ViteDevServer; url: string };
let page: Page;

beforeAll(async () => {
  [browser, harness] = await Promise.all([launchBrowser(), startReceiptHarness()]);
  page = await browser.newPage();
  page.on('pageerror', (error) => console.error('[page]', error.message));
  await openHarness(page, harness.url);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await harness?.server.close();
});

interface RenderedImage {
  base64: string;
  width: number;
  height: number;
  /** Rows from the top / bottom before the first ink. */
  blankTop: number;
  blankBottom: number;
  /** Pixels that are neither pure black nor pure white. */
  grey: number;
}

type Renderer = 'receipt' | 'canvas' | 'capture' | 'text';

/** Renders in the page and measures the PNG there. */
async function render(data: ReceiptData, renderer: Renderer, withQr: boolean): Promise<RenderedImage> {
  return page.evaluate(
    async ({ data, renderer, withQr }) => {
      const r = (window as unknown as { receipts: Record<string, (...args: unknown[]) => Promise<unknown>> }).receipts;
      const receipt = { ...data } as Record<string, unknown>;
      if (withQr && receipt.qrUrl) receipt.qrCodeDataUrl = await r.qrCodeDataUrl!(receipt.qrUrl, 120);
      const width = receipt.width === '58mm' ? 384 : 576;
      let base64: string;
      if (renderer === 'receipt') base64 = (await r.renderReceiptToPngBase64!(receipt)) as string;
      else if (renderer === 'canvas') base64 = (await r.renderTemplateReceiptToPngBase64!(receipt, { applyThermalSideNudge: true })) as string;
      else if (renderer === 'capture') base64 = (await r.renderHtmlReceiptToPng!(r.receiptHtmlForPrint!(receipt) as unknown as string, width)) as string;
      else base64 = (await r.renderTextFallbackPng!(receipt, width)) as string;
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(image, 0, 0);
      const px = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      const rowHasInk = (y: number) => {
        for (let x = 0; x < canvas.width; x += 1) if (px[(y * canvas.width + x) * 4]! < 128) return true;
        return false;
      };
      let blankTop = 0;
      while (blankTop < canvas.height && !rowHasInk(blankTop)) blankTop += 1;
      let blankBottom = 0;
      while (blankBottom < canvas.height && !rowHasInk(canvas.height - 1 - blankBottom)) blankBottom += 1;
      let grey = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i] !== 0 && px[i] !== 255) grey += 1;
      return { base64, width: canvas.width, height: canvas.height, blankTop, blankBottom, grey };
    },
    { data, renderer, withQr },
  );
}

async function saveAndScan(name: string, image: RenderedImage): Promise<string[]> {
  const file = path.join(ARTEFACTS, `receipt-${name}.png`);
  await writeFile(file, Buffer.from(image.base64, 'base64'));
  return decodeCodes(file);
}

const RECEIPTS: Array<[string, (width: ReceiptWidth) => ReceiptData, string[]]> = [
  ['sale', (w) => saleReceipt(w), ['CODE-128:RCP2605223F9A', 'QR-Code:https://fixit.example/review']],
  ['refund', (w) => refundReceipt(w), ['CODE-128:RCP26052381C0']],
  ['repair-payment', (w) => repairPaymentReceipt(w), ['CODE-128:RCP2605240B7E']],
];
const WIDTHS: Array<[ReceiptWidth, number]> = [
  ['58mm', 384],
  ['80mm', 576],
];

describe('the receipt image a printer gets', () => {
  for (const [name, make, codes] of RECEIPTS) {
    for (const [width, dots] of WIDTHS) {
      test(`${name} at ${width}: ${dots} dots wide, pure black and white, every code scans`, async () => {
        const image = await render(make(width), 'receipt', true);
        expect(image.width).toBe(dots);
        expect(image.grey).toBe(0);
        expect(image.blankTop).toBeGreaterThanOrEqual(24);
        expect(image.blankBottom).toBeGreaterThanOrEqual(56);
        expect(await saveAndScan(`${name}-${width}`, image)).toEqual(codes);
      });
    }
  }
});

describe('the fall-back renderers', () => {
  test.each(WIDTHS)('the captured receipt document at %s keeps its width and its codes', async (width, dots) => {
    const image = await render(saleReceipt(width), 'capture', true);
    expect(image.width).toBe(dots);
    expect(image.grey).toBe(0);
    expect(image.blankTop).toBeGreaterThanOrEqual(14);
    expect(await saveAndScan(`sale-${width}-captured`, image)).toEqual(['CODE-128:RCP2605223F9A', 'QR-Code:https://fixit.example/review']);
  });

  test('the plain text image when both template renderers fail', async () => {
    const image = await render(saleReceipt('58mm'), 'text', false);
    expect(image.width).toBe(384);
    expect(image.grey).toBe(0);
    await saveAndScan('sale-58mm-text', image);
  });

  test('a QR image that cannot be decoded fails the canvas renderer, and the receipt still prints through the next one', async () => {
    const broken = saleReceipt('80mm', { qrCodeDataUrl: 'data:image/png;base64,bm90IGFuIGltYWdl' });
    await expect(render(broken, 'canvas', false)).rejects.toThrow();
    const image = await render(broken, 'receipt', false);
    expect(image.width).toBe(576);
    expect(await saveAndScan('sale-80mm-broken-qr', image)).toContain('CODE-128:RCP2605223F9A');
  });
});

test('a barcode the encoder rejects prints as its caption; the rest of the receipt still prints', async () => {
  const image = await render(saleReceipt('80mm', { barcodeData: 'RCP\u20ac1', ticketNumber: 'RCP-\u20ac1', qrUrl: undefined }), 'canvas', false);
  expect(image.width).toBe(576);
  expect(await saveAndScan('sale-80mm-bad-barcode', image)).toEqual([]);
});

test('the device shift moves an image right on paper-wide canvas, never left', async () => {
  const result = await page.evaluate(async () => {
    const r = (window as unknown as { receipts: Record<string, (...args: unknown[]) => Promise<string>> }).receipts;
    const canvas = document.createElement('canvas');
    canvas.width = 500;
    canvas.height = 10;
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 500, 10);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, 1, 10);
    const png = canvas.toDataURL('image/png').split(',')[1]!;
    const firstInk = async (base64: string) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.naturalWidth;
      c.height = image.naturalHeight;
      const cx = c.getContext('2d')!;
      cx.drawImage(image, 0, 0);
      const px = cx.getImageData(0, 0, c.width, 1).data;
      for (let x = 0; x < c.width; x += 1) if (px[x * 4]! < 128) return { width: c.width, x };
      return { width: c.width, x: -1 };
    };
    return {
      unchanged: (await r.offsetReceiptPngHorizontally!(png, 0, '80mm')) === png,
      right: await firstInk(await r.offsetReceiptPngHorizontally!(png, 12, '80mm')),
      left: await firstInk(await r.offsetReceiptPngHorizontally!(png, -5, '80mm')),
      decodeError: await r.offsetReceiptPngHorizontally!('bm90', 3, '80mm').catch((e: Error) => e.message),
    };
  });
  expect(result).toEqual({ unchanged: true, right: { width: 576, x: 12 }, left: { width: 576, x: 0 }, decodeError: 'Failed to decode receipt image' });
});
