/**
 * Whole receipts to ESC/POS bytes and to the printer PNG (template canvas
 * renderer), against the same receipt's text lines drawn on a bare canvas
 * and encoded as PNG, in one Chromium page. Rounds alternate the three so
 * load from elsewhere on the machine hits them alike; medians are compared.
 */
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { launchBrowser } from '../../client/e2e/support/browser';
import { openHarness, startReceiptHarness } from '../../client/e2e/support/receipt-harness';
import { refundReceipt, repairPaymentReceipt, saleReceipt } from '../../client/printing/logic/receipt-fixtures';

const ROUNDS = Number(process.env.RECEIPT_BENCH_ROUNDS ?? 30);
let browser: Browser;
let harness: { server: ViteDevServer; url: string };
let page: Page;

beforeAll(async () => {
  [browser, harness] = await Promise.all([launchBrowser(), startReceiptHarness()]);
  page = await browser.newPage();
  await openHarness(page, harness.url);
});

afterAll(async () => {
  await browser?.close();
  await harness?.server.close();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

test('receipts to ESC/POS bytes and to PNG against a bare canvas', async () => {
  for (const [name, data] of [
    ['sale 80mm', saleReceipt('80mm', { qrUrl: undefined })],
    ['sale 58mm', saleReceipt('58mm', { qrUrl: undefined })],
    ['refund 80mm', refundReceipt('80mm')],
    ['repair payment 58mm', repairPaymentReceipt('58mm')],
  ] as const) {
    const times = await page.evaluate(
      async ({ data, rounds }) => {
        const r = (window as unknown as { receipts: Record<string, (...args: unknown[]) => unknown> }).receipts;
        const width = data.width === '58mm' ? 384 : 576;
        const bare = () => {
          const lines = r.buildReceiptTextLines!(data) as string[];
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = lines.length * 24 + 80;
          const ctx = canvas.getContext('2d')!;
          ctx.fillStyle = '#fff';
          ctx.fillRect(0, 0, canvas.width, canvas.height);
          ctx.fillStyle = '#000';
          ctx.font = 'bold 20px "Courier New", Courier, monospace';
          ctx.textBaseline = 'top';
          lines.forEach((line, i) => ctx.fillText(line, 0, i * 24));
          return canvas.toDataURL('image/png');
        };
        const out = { bare: [] as number[], png: [] as number[], escpos: [] as number[] };
        // One warm-up of each, then alternating rounds.
        bare();
        await r.renderTemplateReceiptToPngBase64!(data);
        r.buildEscPosReceipt!(data);
        for (let i = 0; i < rounds; i += 1) {
          let t = performance.now();
          bare();
          out.bare.push(performance.now() - t);
          t = performance.now();
          await r.renderTemplateReceiptToPngBase64!(data);
          out.png.push(performance.now() - t);
          t = performance.now();
          r.buildEscPosReceipt!(data);
          out.escpos.push(performance.now() - t);
        }
        return out;
      },
      { data, rounds: ROUNDS },
    );
    const bare = median(times.bare);
    const png = median(times.png);
    const escpos = median(times.escpos);
    console.log(
      `[Bench] receipts ${name}: bare canvas ${bare.toFixed(2)} ms, template PNG ${png.toFixed(2)} ms (${(png / bare).toFixed(2)}× bare, aim ≤ 2×), ` +
        `ESC/POS ${escpos.toFixed(3)} ms (${(escpos / bare).toFixed(3)}× bare), ${ROUNDS} rounds`,
    );
    expect(png).toBeGreaterThan(0);
  }
});
