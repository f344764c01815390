import { describe, expect, test } from 'vitest';
import { averageCost, planAlignment, planFifo, planLifo, type BatchView } from './batch-rules';

/** Batches listed out of delivery order on purpose: the walk must sort them itself. */
const batches: BatchView[] = [
  { id: 'c', received_at: '2026-12-03T09:00:00Z', cost_price: 7, qty_remaining: 4 },
  { id: 'a', received_at: '2026-12-01T09:00:00Z', cost_price: 5, qty_remaining: 2 },
  { id: 'empty', received_at: '2026-11-30T09:00:00Z', cost_price: 1, qty_remaining: 0 },
  { id: 'b', received_at: '2026-12-02T09:00:00Z', cost_price: 6, qty_remaining: 5 },
];

describe('first in, first out', () => {
  test.each([
    { qty: 1, taken: [['a', 1]], shortfall: 0 },
    { qty: 3, taken: [['a', 2], ['b', 1]], shortfall: 0 },
    { qty: 7, taken: [['a', 2], ['b', 5]], shortfall: 0 },
    { qty: 11, taken: [['a', 2], ['b', 5], ['c', 4]], shortfall: 0 },
    { qty: 14, taken: [['a', 2], ['b', 5], ['c', 4]], shortfall: 3 },
    { qty: 0, taken: [], shortfall: 0 },
  ])('selling $qty takes $taken', ({ qty, taken, shortfall }) => {
    const plan = planFifo(batches, qty);
    expect(plan.deductions.map((d) => [d.batchId, d.qtyDeducted])).toEqual(taken);
    expect(plan.shortfall).toBe(shortfall);
  });

  test('each deduction carries its batch cost; newest first for LIFO', () => {
    expect(planFifo(batches, 3).deductions).toEqual([
      { batchId: 'a', qtyDeducted: 2, costPrice: 5 },
      { batchId: 'b', qtyDeducted: 1, costPrice: 6 },
    ]);
    expect(planLifo(batches, 6).deductions.map((d) => [d.batchId, d.qtyDeducted])).toEqual([
      ['c', 4],
      ['b', 2],
    ]);
  });
});

describe('average cost of what is left', () => {
  test.each([
    // 3 sold from 2 @ £5 and 5 @ £6: four units left, all at £6.
    { left: [{ cost: 5, qty: 0 }, { cost: 6, qty: 4 }], cost: 6 },
    { left: [{ cost: 5, qty: 1 }, { cost: 6, qty: 2 }], cost: 5.67 },
    { left: [{ cost: 1.005, qty: 1 }], cost: 1.01 },
    { left: [{ cost: 2.5, qty: 0 }], cost: 0 },
    { left: [], cost: 0 },
    { left: [{ cost: '3.10', qty: '2' }, { cost: 4, qty: -3 }], cost: 3.1 },
  ])('$left → $cost', ({ left, cost }) => {
    expect(averageCost(left.map((b, i) => ({ id: String(i), cost_price: b.cost, qty_remaining: b.qty })))).toBe(cost);
  });
});

describe('aligning batches to a count', () => {
  test.each([
    { target: 11, deductions: [], createQty: 0 },
    { target: 8, deductions: [['c', 3]], createQty: 0 },
    { target: 2, deductions: [['c', 4], ['b', 5]], createQty: 0 },
    { target: 15, deductions: [], createQty: 4 },
    { target: -3, deductions: [['c', 4], ['b', 5], ['a', 2]], createQty: 0 },
  ])('to $target', ({ target, deductions, createQty }) => {
    const plan = planAlignment(batches, target);
    expect(plan.previousRemaining).toBe(11);
    expect(plan.deductions.map((d) => [d.batchId, d.qtyDeducted])).toEqual(deductions);
    expect(plan.createQty).toBe(createQty);
  });
});
