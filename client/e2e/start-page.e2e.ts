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

test.each(['/', '/pos', '/repairs/TKT-20261215-0001'])('%s opens the client, which reaches its server', async (route) => {
  const page = await browser.newPage();
  await page.goto(`${serverUrl}${route}`);
  await expect
    .poll(() => page.getByTestId('backend-status').textContent(), { timeout: 15_000 })
    .toBe('Connected to the server (version 3.11.423)');
  if (route === '/') await page.screenshot({ path: path.join(ARTEFACTS, 'start-page.png') });
  await page.close();
});
