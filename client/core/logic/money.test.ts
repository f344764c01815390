import { describe, expect, test } from 'vitest';
import { allocatePennies, fromPennies, moneyEquals, roundMoney, sumMoney, toPennies } from './money';

describe('toPennies and roundMoney round half away from zero on the decimal value', () => {
  test.each([
    [1.005, 101],
    [-1.005, -101],
    [2.675, 268],
    [1.1, 110],
    [0.1 + 0.2, 30],
    [-0.004, 0],
    [-0.005, -1],
    [1234.565, 123457],
    ['12.345', 1235],
    ['abc', 0],
    [null, 0],
    [Number.NaN, 0],
  ])('%s → %i pennies', (amount, pennies) => {
    expect(toPennies(amount as number)).toBe(pennies);
    expect(roundMoney(amount as number)).toBe(fromPennies(pennies));
  });
});

test('sums are exact to the penny', () => {
  expect(sumMoney([0.1, 0.2, 0.3])).toBe(0.6);
  expect(sumMoney(Array.from({ length: 1000 }, () => 1.1))).toBe(1100);
});

test.each([
  [10, 10.009, true],
  [10, 10.011, false],
  [-5, -5, true],
])('moneyEquals(%s, %s) is %s', (a, b, same) => {
  expect(moneyEquals(a, b)).toBe(same);
});

describe('allocatePennies', () => {
  test.each([
    { total: 1000, weights: [1, 1, 1], parts: [334, 333, 333] },
    { total: 100, weights: [999, 1], parts: [100, 0] },
    { total: 1, weights: [1, 1, 1], parts: [1, 0, 0] },
    { total: -1000, weights: [1, 1, 1], parts: [-334, -333, -333] },
    { total: 500, weights: [0, 0], parts: [500, 0] },
    { total: 700, weights: [3.33, 3.33, 3.34], parts: [233, 233, 234] },
  ])('$total over $weights', ({ total, weights, parts }) => {
    const got = allocatePennies(total, weights);
    expect(got).toEqual(parts);
    expect(got.reduce((a, b) => a + b, 0)).toBe(total);
  });

  test('no part is negative and parts add up, whatever the weights', () => {
    for (let seed = 1; seed < 200; seed++) {
      const weights = Array.from({ length: 1 + (seed % 7) }, (_, i) => ((seed * (i + 3)) % 17) / 3);
      const total = (seed * 37) % 1001;
      const got = allocatePennies(total, weights);
      expect(got.every((p) => p >= 0)).toBe(true);
      expect(got.reduce((a, b) => a + b, 0)).toBe(total);
    }
  });
});
