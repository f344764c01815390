/**
 * Customer search, keystroke to results: the customers page's search over
 * 50,000 customers (every word in name, phone, e-mail or contacts, list
 * order kept) against a plain filter of the same array by one field, typed
 * one key at a time. Reports the p95 of each and their ratio (aim ≤ 3×).
 *
 * CUSTOMERS_BENCH_SIZE sets the number of customers (default 50,000).
 */
import { performance } from 'node:perf_hooks';
import { expect, test } from 'vitest';
import type { Customer } from '../../client/customers/logic/customer-record';
import { buildCustomerIndex, searchCustomerIndex } from '../../client/customers/logic/customer-search';

const SIZE = Number(process.env.CUSTOMERS_BENCH_SIZE ?? 50_000);
/** Rounds of the whole typing; ours and the baseline alternate key by key, so load from elsewhere hits both alike. */
const ROUNDS = 5;

const FIRST = ['John', 'Joan', 'Amara', 'Priya', 'Tom', 'Olu', 'Zoë', 'Mateusz', 'Siobhán', 'Li', 'Fatima', 'George', 'Hannah', 'Kwame', 'Sofia'];
const LAST = ['Smith', 'Jones', 'Okafor', 'Shah', 'Reed', 'Nguyen', "O'Brien", 'Kowalski', 'Murphy', 'Chen', 'Hussain', 'Taylor', 'Evans', 'Mensah', 'Rossi'];

/** A small fixed-seed generator: the same customers in every run. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function customers(count: number): Customer[] {
  const next = random(42);
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
  return Array.from({ length: count }, (_, i) => {
    const first = pick(FIRST);
    const last = pick(LAST);
    const digits = String(Math.floor(next() * 1e6)).padStart(6, '0');
    return {
      id: `c-${i}`,
      shop_id: 's',
      first_name: first,
      last_name: last,
      name: `${first} ${last}`,
      mobile: `07${String(700 + (i % 300))} ${digits}`,
      email: next() < 0.7 ? `${first}.${last}${i}@example.com`.toLowerCase() : null,
      contacts: next() < 0.1 ? [{ label: 'Work', value: `020 7946 ${String(i % 10_000).padStart(4, '0')}`, type: 'phone' }] : [],
      last_visit: new Date(Date.UTC(2026, 0, 1) + Math.floor(next() * 340) * 86_400_000).toISOString(),
      total_spend: Math.round(next() * 50_000) / 100,
      repair_count: Math.floor(next() * 6),
    };
  });
}

/** What staff type, one key at a time: a name, a name and a phone fragment, a number, an e-mail. */
const TYPED = ['john smith', 'jo 0770', '07712 3', 'priya.shah', 'murphy'];

const p95 = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length * 0.95)]!;

test(`customer search over ${SIZE} customers, keystroke to results`, () => {
  const list = customers(SIZE);
  const t0 = performance.now();
  const index = buildCustomerIndex(list);
  const indexMs = performance.now() - t0;

  const ours: number[] = [];
  const plain: number[] = [];
  let sink = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (const text of TYPED) {
      for (let n = 1; n <= text.length; n++) {
        const typed = text.slice(0, n);
        const a = performance.now();
        sink += searchCustomerIndex(index, typed).length;
        ours.push(performance.now() - a);
        const b = performance.now();
        const needle = typed.toLowerCase();
        sink += list.filter((customer) => (customer.name ?? '').toLowerCase().includes(needle)).length;
        plain.push(performance.now() - b);
      }
    }
  }
  expect(sink).toBeGreaterThan(0);
  const ratio = p95(ours) / p95(plain);
  console.log(
    `[Bench] customers: ${SIZE} customers, ${ours.length} keystrokes; search p95 ${p95(ours).toFixed(2)} ms, plain filter p95 ${p95(plain).toFixed(2)} ms, ` +
      `ratio ${ratio.toFixed(2)}× (aim ≤ 3×); the search text of every customer made once in ${indexMs.toFixed(0)} ms when the list loads`,
  );
});
