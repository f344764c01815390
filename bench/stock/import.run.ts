/**
 * CSV import, rows per second: a supplier's file of 10,000 new items read
 * with the quoted-CSV parser, checked, written to the till's local store and
 * queued for the backend (offline, so the whole file lands on the device) —
 * against a bare bulk write of the same rows into the same kind of store.
 * Reports the throughput of each and their ratio (aim ≥ 0.3×). Each round
 * uses fresh stores; ours and the baseline alternate, and medians are kept.
 *
 * STOCK_BENCH_ROWS sets the number of rows (default 10,000).
 */
import 'fake-indexeddb/auto';
import { performance } from 'node:perf_hooks';
import { expect, test } from 'vitest';
import { importInventoryCsv } from '../../client/inventory/data/inventory-import';
import { MANAGER, SHOP, stockTill } from '../../client/inventory/data/stock-till.fake';
import { inventoryCsv } from '../../client/inventory/logic/inventory-csv';
import { stockItems } from './fixture';

const ROWS = Number(process.env.STOCK_BENCH_ROWS ?? 10_000);
const ROUNDS = 3;

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;

test(`CSV import of ${ROWS} rows against a bare bulk write`, { timeout: 600_000 }, async () => {
  const items = stockItems(ROWS, SHOP);
  // A supplier's file has no ids of ours: every row is a new item.
  const csv = inventoryCsv(items.map((item) => ({ ...item, id: '' })));
  const ours: number[] = [];
  const bare: number[] = [];
  let progressCalls = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const till = stockTill();
    till.network.online = false;
    const a = performance.now();
    const result = await importInventoryCsv(SHOP, csv, { categories: [], staff: MANAGER, onProgress: () => void progressCalls++ }, till.deps);
    ours.push(performance.now() - a);
    expect(result).toMatchObject({ ok: true, created: ROWS, errors: 0 });
    expect(await till.db.inventory.count()).toBe(ROWS);
    await till.close();

    const plain = stockTill();
    const b = performance.now();
    await plain.db.inventory.bulkPut(items.map((item) => ({ ...item })));
    bare.push(performance.now() - b);
    expect(await plain.db.inventory.count()).toBe(ROWS);
    await plain.close();
  }
  const oursRate = ROWS / (median(ours) / 1000);
  const bareRate = ROWS / (median(bare) / 1000);
  console.log(
    `[Bench] stock import: ${ROWS} rows, ${ROUNDS} rounds; import ${median(ours).toFixed(0)} ms (${oursRate.toFixed(0)} rows/s, ${Math.round(progressCalls / ROUNDS)} progress updates), ` +
      `bare bulk write ${median(bare).toFixed(0)} ms (${bareRate.toFixed(0)} rows/s), ratio ${(oursRate / bareRate).toFixed(2)}× (aim ≥ 0.3×)`,
  );
});
