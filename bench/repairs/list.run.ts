/**
 * Repairs list, keystroke to rows: with 20,000 repairs on the till, what the
 * page does on each key of the search box and each status filter change —
 * every filter, the search over name, mobile, IMEI, make, model and ticket
 * (old numbers too), the default newest-first order and the first page of
 * rows — against a plain filter of the same array by one field. Reports the
 * p95 of each and their ratio (aim ≤ 3×).
 *
 * REPAIRS_BENCH_SIZE sets the number of repairs (default 20,000).
 */
import { performance } from 'node:perf_hooks';
import { expect, test } from 'vitest';
import { DEFAULT_SORT, filterRepairs, indexRepairs, LIST_PAGE_SIZE, NO_FILTERS, sortRepairs, type ListFilters, type RepairListIndex } from '../../client/repairs/logic/repair-list';
import type { Repair } from '../../client/repairs/logic/repair-record';
import { makeTicketNumber } from '../../client/repairs/logic/tickets';

const SIZE = Number(process.env.REPAIRS_BENCH_SIZE ?? 20_000);
/** Rounds of the whole typing; ours and the baseline alternate key by key, so load from elsewhere hits both alike. */
const ROUNDS = 5;

const FIRST = ['John', 'Joan', 'Amara', 'Priya', 'Tom', 'Olu', 'Zoë', 'Mateusz', 'Siobhán', 'Li', 'Fatima', 'George', 'Hannah', 'Kwame', 'Sofia'];
const LAST = ['Smith', 'Jones', 'Okafor', 'Shah', 'Reed', 'Nguyen', "O'Brien", 'Kowalski', 'Murphy', 'Chen', 'Hussain', 'Taylor', 'Evans', 'Mensah', 'Rossi'];
const DEVICES = [['Apple', 'iPhone 13'], ['Apple', 'iPad Air'], ['Samsung', 'Galaxy S21'], ['Google', 'Pixel 7'], ['Lenovo', 'ThinkPad T14'], ['Sony', 'PS5']] as const;
const STATUSES = ['intake', 'diagnosing', 'awaiting_parts', 'in_repair', 'ready', 'called', 'collected', 'collected', 'collected', 'parts_ordered'];

/** A small fixed-seed generator: the same repairs in every run. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function repairs(count: number): Repair[] {
  const next = random(7);
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
  return Array.from({ length: count }, (_, i) => {
    const [make, model] = pick(DEVICES);
    const id = `${Math.floor(next() * 0xffffffff).toString(16).padStart(8, '0')}-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const booked = new Date(Date.UTC(2024, 0, 1) + Math.floor(next() * 1_000) * 86_400_000 + Math.floor(next() * 36_000_000));
    return {
      id,
      shop_id: 's',
      created_at: booked.toISOString(),
      updated_at: booked.toISOString(),
      customer_first_name: pick(FIRST),
      customer_last_name: pick(LAST),
      mobile: `07${String(700 + (i % 300))} ${String(Math.floor(next() * 1e6)).padStart(6, '0')}`,
      device_make: make,
      device_model: model,
      imei: next() < 0.6 ? String(350_000_000_000_000 + Math.floor(next() * 1e14)) : null,
      status: pick(STATUSES),
      quoted_price: Math.round(next() * 30_000) / 100,
      ticket_number: makeTicketNumber(id, booked),
      custom_metadata: next() < 0.05 ? { previous_ticket_number: `TKT-2024${String(i).padStart(4, '0')}-0001` } : {},
    } as Repair;
  });
}

/** What staff type, one key at a time: a name, a name and part of a mobile, a ticket's tail, a model, an IMEI fragment. */
const TYPED = ['john smith', 'priya 0771', '9f2c', 'galaxy s21', '35012'];
const STATUS_FILTERS = ['ready', 'collected', 'awaiting_parts', 'all', 'intake', 'called'];

const p95 = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length * 0.95)]!;
const p50 = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length * 0.5)]!;

/** What the page shows for these filters: the list sorted newest first and its search texts made when it loads, then filtered on each change, the first page. */
function shown(sorted: RepairListIndex, filters: ListFilters): Repair[] {
  return filterRepairs(sorted, filters).slice(0, LIST_PAGE_SIZE);
}

function plainFilter(list: readonly Repair[], needle: string): Repair[] {
  return list.filter((repair) => repair.customer_last_name.toLowerCase().includes(needle));
}

test(`repairs list over ${SIZE} repairs, keystroke and filter change to rows`, () => {
  const list = repairs(SIZE);
  const t0 = performance.now();
  const sorted = indexRepairs(sortRepairs(list, DEFAULT_SORT));
  const sortMs = performance.now() - t0;
  const ours: number[] = [];
  const plain: number[] = [];
  const oursStatus: number[] = [];
  const plainStatus: number[] = [];
  let sink = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (const text of TYPED) {
      for (let n = 1; n <= text.length; n++) {
        const typed = text.slice(0, n);
        const a = performance.now();
        sink += shown(sorted, { ...NO_FILTERS, search: typed }).length;
        ours.push(performance.now() - a);
        const b = performance.now();
        sink += plainFilter(list, typed.toLowerCase()).length;
        plain.push(performance.now() - b);
      }
    }
    for (const status of STATUS_FILTERS) {
      const a = performance.now();
      sink += shown(sorted, { ...NO_FILTERS, status }).length;
      oursStatus.push(performance.now() - a);
      const b = performance.now();
      sink += list.filter((repair) => status === 'all' || repair.status === status).length;
      plainStatus.push(performance.now() - b);
    }
  }
  expect(sink).toBeGreaterThan(0);
  const ratio = p95(ours) / p95(plain);
  const statusRatio = p95(oursStatus) / p95(plainStatus);
  console.log(
    `[Bench] repairs: ${SIZE} repairs, ${ours.length} keystrokes; search to rows p95 ${p95(ours).toFixed(2)} ms, plain filter p95 ${p95(plain).toFixed(2)} ms, ratio ${ratio.toFixed(2)}× (aim ≤ 3×); medians ${p50(ours).toFixed(2)} and ${p50(plain).toFixed(2)} ms`,
  );
  console.log(
    `[Bench] repairs: ${oursStatus.length} status filter changes; filter to rows p95 ${p95(oursStatus).toFixed(2)} ms, plain filter p95 ${p95(plainStatus).toFixed(2)} ms, ratio ${statusRatio.toFixed(2)}× (aim ≤ 3×); the list sorted and indexed once in ${sortMs.toFixed(0)} ms when it loads`,
  );
});
