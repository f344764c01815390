/**
 * Receipt print latency: from the click on Test Print in the desktop window
 * to the last byte at the CUPS device, against `lp -o raw` of the same bytes
 * started from a shell, on the same private CUPS in the same run. Rounds
 * alternate, so load from elsewhere hits both alike.
 *
 * PRINT_BENCH_ROUNDS sets the rounds (default 10).
 */
import { spawnSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, expect, inject, test } from 'vitest';
import { startPrivateCups, type PrintedBytes, type PrivateCups } from '../../client/e2e/support/cups';
import { launchDesktop, signInDesktop, unlockDesktopAs, type DesktopSession } from '../../client/e2e/support/desktop';
import { connectDb, seedShop, seedUser } from '../../client/e2e/support/shop-fixture';
import { seedSettings, seedStaff } from '../../client/e2e/support/till-page';
import type pg from 'pg';

const ROUNDS = Number(process.env.PRINT_BENCH_ROUNDS ?? 10);
const QUEUE = 'Receipt_Printer';
let db: pg.Client;
let cups: PrivateCups;
let device: PrintedBytes;
let desktop: DesktopSession;

beforeAll(async () => {
  cups = await startPrivateCups();
  device = await cups.addQueue(QUEUE);
  db = await connectDb();
  const owner = await seedUser(db);
  const shop = await seedShop(db, owner, 'Bench Phones');
  const manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
  await seedSettings(db, shop, { shop_name: 'Bench Phones', thermal_printer_width: '80mm' });
  desktop = await launchDesktop({ serverUrl: inject('serverUrl'), anonKey: inject('anonKey'), env: { CUPS_SERVER: cups.server } });
  await signInDesktop(desktop, owner);
  await unlockDesktopAs(desktop, manager);
  await desktop.goto('/settings?tab=hardware&section=printer');
  await desktop.getByTestId('printer-select').selectOption(QUEUE);
  await desktop.waitFor(async () => (await desktop.getByTestId('printer-message').textContent()) === `Printer set to: ${QUEUE}`, { timeout: 60_000 });
});

afterAll(async () => {
  await desktop?.close();
  await cups?.stop();
  await db?.end();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

test(`Test Print to the last byte at CUPS, against lp -o raw (${ROUNDS} rounds)`, async () => {
  const button = desktop.getByRole('button', { name: 'Test Print' });
  // The button is named "Test Print" only while no print runs ("Printing…" meanwhile).
  const idle = () => desktop.waitFor(async () => (await button.count()) === 1 && (await button.getAttribute('disabled')) === null, { timeout: 120_000 });

  // One print to learn the receipt's bytes; the baseline prints exactly these.
  device.clear();
  await button.click();
  await desktop.waitFor(async () => (await desktop.getByTestId('printer-message').textContent()) === 'Test print sent to receipt printer.', { timeout: 120_000 });
  await idle();
  await cups.waitIdle(QUEUE);
  const receipt = device.all();
  expect(receipt.length).toBeGreaterThan(100);
  const file = path.join(tmpdir(), `tillora-bench-receipt-${process.pid}.bin`);
  await writeFile(file, receipt);

  const clicked: number[] = [];
  const shell: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    device.clear();
    let start = performance.now();
    await button.click();
    await device.waitFor(receipt.length);
    clicked.push(performance.now() - start);
    await idle();
    await cups.waitIdle(QUEUE);

    device.clear();
    start = performance.now();
    const lp = spawnSync('sh', ['-c', `lp -d ${QUEUE} -o raw ${file}`], { env: { ...process.env, CUPS_SERVER: cups.server } });
    expect(lp.status).toBe(0);
    await device.waitFor(receipt.length);
    shell.push(performance.now() - start);
    await cups.waitIdle(QUEUE);
  }
  const ratio = median(clicked) / median(shell);
  console.log(`[Bench] receipt of ${receipt.length} bytes, ${ROUNDS} rounds (median): Test Print click → last byte ${median(clicked).toFixed(0)} ms; lp -o raw → last byte ${median(shell).toFixed(0)} ms`);
  console.log(`[Bench] ratio click/lp = ${ratio.toFixed(2)}x (aim ≤ 1.5x)`);
});
