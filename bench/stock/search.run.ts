/**
 * Inventory search, keystroke to the first 200 results: the inventory page's
 * search over 50,000 items (every word in name, barcode, description,
 * supplier or category, accents and spacing forgiven, the list's order kept)
 * against a plain filter of the same array by one field, typed one key at a
 * time. Reports the p95 of each and their ratio (aim ≤ 3×).
 *
 * STOCK_BENCH_ITEMS sets the number of items (default 50,000).
 */
import { performance } from 'node:perf_hooks';
import { expect, test } from 'vitest';
import { DEFAULT_SORT, filterItems, indexItems, NO_FILTERS, sortIndex } from '../../client/inventory/logic/inventory-list';
import { stockItems } from './fixture';

const SIZE = Number(process.env.STOCK_BENCH_ITEMS ?? 50_000);
/** Rounds of the whole typing; ours and the baseline alternate key by key, so load from elsewhere hits both alike. */
const ROUNDS = 5;
/** The rows the page shows before "Show more". */
const FIRST_ROWS = 200;

/** What staff type: a part, a model, a barcode, a supplier with an accent, two words. */
const TYPED = ['battery', 'iphone 13', '50000000012', 'cafe elec', 'pixel screen'];

const p95 = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length * 0.95)]!;

test(`inventory search over ${SIZE} items, keystroke to the first ${FIRST_ROWS} results`, () => {
  const items = stockItems(SIZE);
  const t0 = performance.now();
  const sorted = sortIndex(indexItems(items), DEFAULT_SORT);
  const indexMs = performance.now() - t0;

  const ours: number[] = [];
  const plain: number[] = [];
  let sink = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (const text of TYPED) {
      for (let n = 1; n <= text.length; n++) {
        const typed = text.slice(0, n);
        const a = performance.now();
        sink += filterItems(sorted, { ...NO_FILTERS, search: typed }).slice(0, FIRST_ROWS).length;
        ours.push(performance.now() - a);
        const b = performance.now();
        const needle = typed.toLowerCase();
        sink += items.filter((item) => item.item_name.toLowerCase().includes(needle)).slice(0, FIRST_ROWS).length;
        plain.push(performance.now() - b);
      }
    }
  }
  expect(sink).toBeGreaterThan(0);
  const ratio = p95(ours) / p95(plain);
  console.log(
    `[Bench] stock search: ${SIZE} items, ${ours.length} keystrokes; search p95 ${p95(ours).toFixed(2)} ms, plain filter p95 ${p95(plain).toFixed(2)} ms, ` +
      `ratio ${ratio.toFixed(2)}× (aim ≤ 3×); the search text of every item made and the list sorted once in ${indexMs.toFixed(0)} ms when it loads`,
  );
});
