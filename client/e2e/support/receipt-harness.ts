/** A Vite dev server that serves the client's modules, so a bare page can load the receipt renderers. */
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { REPO_ROOT } from '../../../server/tests/support/backend';

const run = promisify(execFile);

export async function startReceiptHarness(): Promise<{ server: ViteDevServer; url: string }> {
  const server = await createServer({
    configFile: `${REPO_ROOT}/client/vite.config.ts`,
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    // Every dependency the renderers load, prebundled up front: one found late reloads the page.
    optimizeDeps: { entries: ['e2e/support/receipt-harness.html'], include: ['jsbarcode', 'qrcode', 'html-to-image', 'dexie', '@supabase/supabase-js'] },
  });
  await server.listen();
  const address = server.httpServer?.address();
  if (!address || typeof address === 'string') throw new Error('the receipt harness did not start');
  return { server, url: `http://127.0.0.1:${address.port}/e2e/support/receipt-harness.html` };
}

export async function openHarness(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]', { state: 'attached', timeout: 60_000 });
}

/** The codes zbarimg reads in a PNG, as "TYPE:data" lines. */
export async function decodeCodes(pngPath: string): Promise<string[]> {
  try {
    const { stdout } = await run('zbarimg', ['-q', pngPath]);
    return stdout.split('\n').filter(Boolean).sort();
  } catch (error) {
    // zbarimg exits with 4 when it found no code at all.
    if ((error as { code?: number }).code === 4) return [];
    throw error;
  }
}
