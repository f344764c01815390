import { describe, expect, test } from 'vitest';
import { addSplit, defaultSplits, detailsToSplits, isSplitValid, rebalanceSplits, removeSplit, setSplitAmount, splitsToDetails, type SplitLine } from './splits';

const parts = (...amounts: number[]): SplitLine[] => amounts.map((amount, i) => ({ id: `split-${i + 1}`, method: (['cash', 'card', 'transfer', 'invoice'] as const)[i]!, amount }));
const amounts = (list: SplitLine[]) => list.map((p) => p.amount);

describe('splits', () => {
  test('the default is cash for the whole total and card 0', () => {
    expect(defaultSplits(50)).toEqual(parts(50, 0));
    expect(defaultSplits(-5)).toEqual(parts(0, 0));
  });

  test.each([
    ['the last part takes up a larger total', parts(30, 20), 60, [30, 30]],
    ['a smaller total takes from the parts before the last, backwards', parts(30, 20, 10), 25, [25, 0, 0]],
    ['one part takes it all', [parts(5)[0]!], 12.34, [12.34]],
    ['pennies stay exact', parts(0.1, 0.2), 0.3, [0.1, 0.2]],
  ])('rebalancing: %s', (_name, list, total, expected) => {
    expect(amounts(rebalanceSplits(list, total))).toEqual(expected);
  });

  test.each([
    ['the last part compensates', parts(50, 0), 0, 30, [30, 20]],
    ['setting the last part makes the one before it compensate', parts(50, 0), 1, 20, [30, 20]],
    ['an amount above the total is capped', parts(50, 0), 0, 80, [50, 0]],
    ['further excess comes from the others from the end', parts(10, 10, 30), 0, 45, [45, 5, 0]],
  ])('setting a part: %s', (_name, list, index, amount, expected) => {
    const next = setSplitAmount(list, index, amount, 50);
    expect(amounts(next)).toEqual(expected);
    expect(isSplitValid(next, 50)).toBe(true);
  });

  test('30.00 cash + 20.00 card covers 50.00; 30.00 + 19.98 does not', () => {
    expect(isSplitValid(parts(30, 20), 50)).toBe(true);
    expect(isSplitValid(parts(30, 19.98), 50)).toBe(false);
    expect(isSplitValid(parts(30, 19.995), 50)).toBe(true);
  });

  test('adding takes the first unused method, at most four; removing keeps at least two', () => {
    const four = addSplit(addSplit(parts(50, 0)));
    expect(four.map((p) => p.method)).toEqual(['cash', 'card', 'transfer', 'invoice']);
    expect(addSplit(four)).toHaveLength(4);
    expect(amounts(removeSplit(setSplitAmount(four, 2, 20, 50), 0, 50))).toEqual([0, 20, 30]);
    expect(removeSplit(parts(50, 0), 0, 50)).toHaveLength(2);
  });

  test('the stored block sums cash and card and drops parts under half a penny; it reads back', () => {
    const stored = splitsToDetails([...parts(20, 25.5, 0), { id: 'split-4', method: 'card', amount: 4.5 }]);
    expect(stored).toEqual({
      cash_amount: 20,
      card_amount: 30,
      splits: [
        { method: 'cash', amount: 20 },
        { method: 'card', amount: 25.5 },
        { method: 'card', amount: 4.5 },
      ],
    });
    expect(amounts(detailsToSplits(stored, 50))).toEqual([20, 25.5, 4.5]);
    expect(detailsToSplits({ cash_amount: 10, card_amount: 5 }, 15)).toEqual(parts(10, 5));
    expect(detailsToSplits(null, 15)).toEqual(parts(15, 0));
  });
});
