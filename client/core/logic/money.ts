/**
 * Money arithmetic. Records hold amounts as decimal numbers in major units
 * (12.5 is £12.50); anything that adds, splits, stores or compares money does
 * it in whole pennies so that a sale's lines, VAT and total agree to the penny.
 */

/** A whole number of minor units (pennies, cents). */
export type Pennies = number & { readonly __money: 'pennies' };

/** Tolerance for "is this balance settled" comparisons in major units. */
export const BALANCE_TOLERANCE = 0.009;
/** Tolerance for "do the split parts cover the total" comparisons in major units. */
export const SPLIT_TOLERANCE = 0.01;

/**
 * Rounds half away from zero on the decimal value as written: 1.005 → 1.01,
 * -1.005 → -1.01, 2.675 → 2.68. Binary floating point holds 1.005 as
 * 1.00499999…, so the scaled value is first cut to 15 significant digits,
 * which is what the number "means" in decimal.
 */
function roundScaled(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const scaled = Number(Math.abs(value).toPrecision(15));
  const rounded = Math.round(scaled);
  return value < 0 ? -rounded : rounded;
}

/** A computed number of pennies (a share, a percentage of an amount) rounded to whole pennies, half away from zero. */
export function roundPennies(pennies: number): Pennies {
  const result = roundScaled(pennies);
  return (Object.is(result, -0) ? 0 : result) as Pennies;
}

/** An amount in major units (number or numeric text) as whole pennies; anything unreadable is 0. */
export function toPennies(amount: number | string | null | undefined): Pennies {
  const value = typeof amount === 'string' ? Number(amount.trim()) : (amount ?? 0);
  const result = roundScaled(Number(value) * 100);
  return (Object.is(result, -0) ? 0 : result) as Pennies;
}

/** Whole pennies as an amount in major units. */
export function fromPennies(pennies: number): number {
  const result = Math.round(pennies) / 100;
  return Object.is(result, -0) ? 0 : result;
}

/** An amount rounded to the penny, half away from zero. */
export function roundMoney(amount: number | string | null | undefined): number {
  return fromPennies(toPennies(amount));
}

/** Sum of amounts in major units, exact to the penny. */
export function sumMoney(amounts: Iterable<number | null | undefined>): number {
  let total = 0;
  for (const amount of amounts) total += toPennies(amount);
  return fromPennies(total);
}

/** Whether two amounts are the same money within a tolerance (in major units). */
export function moneyEquals(a: number, b: number, tolerance = BALANCE_TOLERANCE): boolean {
  // The small slack absorbs binary noise: 10.009 - 10 is 0.00900000000000034.
  return Math.abs(a - b) <= tolerance + 1e-9;
}

/**
 * Splits pennies over weights so that the parts add up exactly: each part is
 * rounded down, and the pennies left over go to the parts with the largest
 * remainders. Never gives a part a negative share for non-negative weights.
 */
export function allocatePennies(total: number, weights: readonly number[]): Pennies[] {
  const whole = Math.round(total);
  const sign = whole < 0 ? -1 : 1;
  const target = Math.abs(whole);
  const positive = weights.map((w) => (Number.isFinite(w) && w > 0 ? w : 0));
  const weightSum = positive.reduce((a, b) => a + b, 0);
  if (weights.length === 0) return [];
  if (weightSum === 0) {
    // No weights to go by: everything to the first part.
    return weights.map((_, i) => (i === 0 ? whole : 0) as Pennies);
  }
  const exact = positive.map((w) => (target * w) / weightSum);
  const parts = exact.map((x) => Math.floor(x + 1e-9));
  let left = target - parts.reduce((a, b) => a + b, 0);
  const order = exact.map((x, i) => ({ i, rest: x - Math.floor(x + 1e-9) })).sort((a, b) => b.rest - a.rest || a.i - b.i);
  for (let k = 0; left > 0 && order.length > 0; k = (k + 1) % order.length) {
    const index = order[k]!.i;
    if ((positive[index] ?? 0) > 0) {
      parts[index] = (parts[index] ?? 0) + 1;
      left -= 1;
    }
  }
  return parts.map((p) => (sign * p || 0) as Pennies);
}
