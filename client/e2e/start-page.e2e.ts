import path from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, inject, test } from 'vitest';
import { ARTEFACTS, launchBrowser } from './support/browser';

const serverUrl = inject('serverUrl');
let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

test('the start page opens and reaches its server', async () => {
  const page = await browser.newPage();
  await page.goto(`${serverUrl}/`);
  await expect
    .poll(() => page.getByTestId('backend-status').textContent(), { timeout: 15_000 })
    .toBe('Connected to the server (version 3.11.423)');
  await page.screenshot({ path: path.join(ARTEFACTS, 'start-page.png') });
  await page.close();
});
