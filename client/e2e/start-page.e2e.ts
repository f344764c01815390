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

test('a new owner’s first minute: the start page under its file name, the way to create an account, the sign-in form', async () => {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  // The desktop window opens the start page's own file.
  await page.goto(`${serverUrl}/index.html`);
  await expect.poll(() => page.getByRole('link', { name: 'Get started' }).isVisible(), { timeout: 15_000 }).toBe(true);
  expect(new URL(page.url()).pathname).toBe('/');

  await page.goto(`${serverUrl}/login`);
  const keep = page.getByLabel('Keep me signed in');
  await expect.poll(() => keep.isVisible(), { timeout: 15_000 }).toBe(true);
  // The box sits on the label's line, just before its words.
  const box = (await keep.boundingBox())!;
  const words = (await page.locator('label span', { hasText: 'Keep me signed in' }).boundingBox())!;
  expect(box.width).toBeLessThan(40);
  expect(Math.abs(box.y + box.height / 2 - (words.y + words.height / 2))).toBeLessThan(6);
  expect(box.x + box.width).toBeLessThanOrEqual(words.x);
  expect(words.x - (box.x + box.width)).toBeLessThan(16);

  // This server enables no outside provider, so none is offered.
  const settings = await (await fetch(`${serverUrl}/auth/v1/settings`, { headers: { apikey: inject('anonKey') } })).json();
  expect(settings.external).toMatchObject({ google: false, azure: false });
  await page.waitForLoadState('networkidle');
  expect(await page.getByRole('button', { name: /Sign in with (Google|Microsoft)/ }).count()).toBe(0);
  await page.screenshot({ path: path.join(ARTEFACTS, 'sign-in-page.png') });

  await page.getByRole('link', { name: 'Create an account' }).click();
  await page.waitForURL('**/get-started');
  await expect.poll(() => page.getByRole('heading', { name: 'Create Your Account' }).isVisible(), { timeout: 15_000 }).toBe(true);
  expect(await page.getByRole('button', { name: /Continue with (Google|Microsoft)/ }).count()).toBe(0);
  await page.close();
});
