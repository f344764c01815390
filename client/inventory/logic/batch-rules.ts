/**
 * How quantities are taken from an item's batches and what the stock left is
 * worth. Plans only: the data layer applies them as batch deltas.
 */
import { roundMoney } from '../../core/logic/money';
import { numberOf } from './stock-records';

/** What the walk reads of a batch. */
export interface BatchView {
  id: string;
  received_at?: string | null;
  created_at?: string | null;
  cost_price: unknown;
  qty_remaining: unknown;
}

/** Units taken from one batch. */
export interface BatchDeduction {
  batchId: string;
  qtyDeducted: number;
  costPrice: number;
}

export interface DeductionPlan {
  deductions: BatchDeduction[];
  /** Units the batches could not cover (taken from no batch). */
  shortfall: number;
}

export const remainingOf = (batch: BatchView): number => Math.max(0, Math.trunc(numberOf(batch.qty_remaining)));

function receivedTime(batch: BatchView): number {
  const t = Date.parse(String(batch.received_at ?? batch.created_at ?? ''));
  return Number.isNaN(t) ? 0 : t;
}

/** Oldest delivery first; batches received at the same moment keep a stable order by id. */
export function oldestFirst<T extends BatchView>(batches: readonly T[]): T[] {
  return [...batches].sort((a, b) => receivedTime(a) - receivedTime(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

function walk(ordered: readonly BatchView[], qty: number): DeductionPlan {
  let needed = Math.max(0, Math.trunc(qty));
  const deductions: BatchDeduction[] = [];
  for (const batch of ordered) {
    if (needed <= 0) break;
    const take = Math.min(remainingOf(batch), needed);
    if (take <= 0) continue;
    deductions.push({ batchId: batch.id, qtyDeducted: take, costPrice: numberOf(batch.cost_price) });
    needed -= take;
  }
  return { deductions, shortfall: needed };
}

/** First in, first out: the oldest batches with stock give first. */
export function planFifo(batches: readonly BatchView[], qty: number): DeductionPlan {
  return walk(oldestFirst(batches), qty);
}

/** Last in, first out: used only when batches are brought down to a lower count. */
export function planLifo(batches: readonly BatchView[], qty: number): DeductionPlan {
  return walk(oldestFirst(batches).reverse(), qty);
}

/** Σ(cost × remaining) / Σ remaining over batches with stock, to the penny; 0 when nothing remains. */
export function averageCost(batches: readonly BatchView[]): number {
  let units = 0;
  let value = 0;
  for (const batch of batches) {
    const remaining = remainingOf(batch);
    if (remaining <= 0) continue;
    units += remaining;
    value += numberOf(batch.cost_price) * remaining;
  }
  return units > 0 ? roundMoney(value / units) : 0;
}

export interface AlignmentPlan {
  target: number;
  previousRemaining: number;
  /** Newest batches first, when the batches hold more than the target. */
  deductions: BatchDeduction[];
  /** Units of a new batch, when the batches hold fewer than the target. */
  createQty: number;
}

/** Brings the batches' remaining total to a count: take the surplus newest first, or add a batch for the gap. */
export function planAlignment(batches: readonly BatchView[], targetQty: number): AlignmentPlan {
  const target = Math.max(0, Math.trunc(numberOf(targetQty)));
  const previousRemaining = batches.reduce((sum, batch) => sum + remainingOf(batch), 0);
  if (previousRemaining > target) {
    return { target, previousRemaining, deductions: planLifo(batches, previousRemaining - target).deductions, createQty: 0 };
  }
  return { target, previousRemaining, deductions: [], createQty: target - previousRemaining };
}
