/**
 * Split payments: the parts of a "mixed" payment and how they follow the
 * amount due. Parts are kept in major units but every move is made in whole
 * pennies, so the parts always add up exactly.
 */
import { fromPennies, toPennies } from '../../core/logic/money';
import type { PaymentDetails, SplitMethod, SplitPart } from './sale-record';

/** One part of the split panel. */
export interface SplitLine {
  id: string;
  method: SplitMethod;
  amount: number;
}

/** At most this many parts. */
export const MAX_SPLITS = 4;
/** The order in which added parts take a method. */
export const SPLIT_METHODS: readonly SplitMethod[] = ['cash', 'card', 'transfer', 'invoice'];
/** Parts smaller than this are left out of the stored split block. */
const STORED_PART_MINIMUM = 0.005;

/** Cash for the whole total, card 0. */
export function defaultSplits(total: number): SplitLine[] {
  return [
    { id: 'split-1', method: 'cash', amount: fromPennies(Math.max(0, toPennies(total))) },
    { id: 'split-2', method: 'card', amount: 0 },
  ];
}

/**
 * Fits the parts to a new total: one part takes it all; otherwise the parts
 * before the last give up any excess from the one before the last backwards,
 * and the last part takes what is left.
 */
export function rebalanceSplits(parts: readonly SplitLine[], total: number): SplitLine[] {
  const t = Math.max(0, toPennies(total));
  const cents = parts.map((p) => Math.max(0, toPennies(p.amount)));
  if (cents.length === 0) return [];
  if (cents.length === 1) return [{ ...parts[0]!, amount: fromPennies(t) }];
  const last = cents.length - 1;
  let before = cents.slice(0, last).reduce((a, b) => a + b, 0);
  for (let i = last - 1; i >= 0 && before > t; i--) {
    const take = Math.min(cents[i]!, before - t);
    cents[i] = cents[i]! - take;
    before -= take;
  }
  cents[last] = Math.max(0, t - before);
  return parts.map((p, i) => ({ ...p, amount: fromPennies(cents[i]!) }));
}

/**
 * Sets part i to an amount (capped to the total); the last part (or the one
 * before it, when i is the last) compensates, then the others from the end
 * backwards give up any further excess.
 */
export function setSplitAmount(parts: readonly SplitLine[], index: number, amount: number, total: number): SplitLine[] {
  const t = Math.max(0, toPennies(total));
  if (index < 0 || index >= parts.length) return [...parts];
  const cents = parts.map((p) => Math.max(0, toPennies(p.amount)));
  cents[index] = Math.min(t, Math.max(0, toPennies(amount)));
  if (cents.length === 1) return [{ ...parts[0]!, amount: fromPennies(cents[0]!) }];
  const last = cents.length - 1;
  const compensating = index === last ? last - 1 : last;
  const othersSum = () => cents.reduce((sum, c, i) => (i === compensating ? sum : sum + c), 0);
  let excess = othersSum() - t;
  for (let i = last; i >= 0 && excess > 0; i--) {
    if (i === index || i === compensating) continue;
    const take = Math.min(cents[i]!, excess);
    cents[i] = cents[i]! - take;
    excess -= take;
  }
  cents[compensating] = Math.max(0, t - othersSum());
  return parts.map((p, i) => ({ ...p, amount: fromPennies(cents[i]!) }));
}

/** A new part of 0 with the first method not yet used; no more than four parts. */
export function addSplit(parts: readonly SplitLine[]): SplitLine[] {
  if (parts.length >= MAX_SPLITS) return [...parts];
  const used = new Set(parts.map((p) => p.method));
  const method = SPLIT_METHODS.find((m) => !used.has(m)) ?? 'cash';
  let n = parts.length + 1;
  while (parts.some((p) => p.id === `split-${n}`)) n++;
  return [...parts, { id: `split-${n}`, method, amount: 0 }];
}

/** Removes a part while more than two remain; the rest is fitted to the total again. */
export function removeSplit(parts: readonly SplitLine[], index: number, total: number): SplitLine[] {
  if (parts.length <= 2 || index < 0 || index >= parts.length) return [...parts];
  return rebalanceSplits(
    parts.filter((_, i) => i !== index),
    total,
  );
}

/** Changes the method of a part. */
export function setSplitMethod(parts: readonly SplitLine[], index: number, method: SplitMethod): SplitLine[] {
  return parts.map((p, i) => (i === index ? { ...p, method } : p));
}

/** The sum of the parts, exact to the penny. */
export function splitsSum(parts: readonly Pick<SplitLine, 'amount'>[]): number {
  return fromPennies(parts.reduce((sum, p) => sum + toPennies(p.amount), 0));
}

/** The split covers the amount due: less than a penny apart, which for whole pennies means equal. */
export function isSplitValid(parts: readonly Pick<SplitLine, 'amount'>[], due: number): boolean {
  return toPennies(splitsSum(parts)) === toPennies(due);
}

/** The stored split block: cash and card sums and the parts of at least half a penny. */
export function splitsToDetails(parts: readonly SplitLine[]): Required<Pick<PaymentDetails, 'cash_amount' | 'card_amount' | 'splits'>> {
  const sumOf = (method: SplitMethod) => fromPennies(parts.filter((p) => p.method === method).reduce((sum, p) => sum + toPennies(p.amount), 0));
  const splits: SplitPart[] = parts.filter((p) => Math.abs(p.amount) >= STORED_PART_MINIMUM).map((p) => ({ method: p.method, amount: fromPennies(toPennies(p.amount)) }));
  return { cash_amount: sumOf('cash'), card_amount: sumOf('card'), splits };
}

/** The panel's parts from a stored split block (older blocks hold only cash and card sums). */
export function detailsToSplits(details: PaymentDetails | null | undefined, total: number): SplitLine[] {
  const stored = Array.isArray(details?.splits) ? details!.splits : null;
  if (stored && stored.length > 0) {
    const parts = stored.slice(0, MAX_SPLITS).map((p, i) => ({
      id: `split-${i + 1}`,
      method: (SPLIT_METHODS.includes(p.method) ? p.method : 'cash') as SplitMethod,
      amount: fromPennies(Math.max(0, toPennies(p.amount))),
    }));
    return parts.length === 1 ? [...parts, { id: 'split-2', method: parts[0]!.method === 'card' ? 'cash' : 'card', amount: 0 }] : parts;
  }
  if (details && (details.cash_amount !== undefined || details.card_amount !== undefined)) {
    return [
      { id: 'split-1', method: 'cash', amount: fromPennies(Math.max(0, toPennies(details.cash_amount))) },
      { id: 'split-2', method: 'card', amount: fromPennies(Math.max(0, toPennies(details.card_amount))) },
    ];
  }
  return defaultSplits(total);
}
