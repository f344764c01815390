import { describe, expect, test } from 'vitest';
import { isLowStock, isOutOfStock, isUntracked, parseTypedStockLevel, withStockTracking } from './stock-records';

describe('stock states', () => {
  test.each([
    { meta: {}, level: 3, threshold: 5, untracked: false, low: true, out: false },
    { meta: {}, level: 5, threshold: 5, untracked: false, low: false, out: false },
    { meta: {}, level: 0, threshold: 5, untracked: false, low: true, out: true },
    { meta: {}, level: -2, threshold: 0, untracked: false, low: true, out: true },
    { meta: { stock_tracking: 'untracked' }, level: 0, threshold: 5, untracked: true, low: false, out: false },
    { meta: { stock_untracked: true }, level: 0, threshold: 5, untracked: true, low: false, out: false },
    // Written by a newer version: the state wins over the older flag.
    { meta: { stock_tracking: 'counted', stock_untracked: true }, level: 0, threshold: 5, untracked: false, low: true, out: true },
    { meta: null, level: 2, threshold: undefined, untracked: false, low: true, out: false },
  ])('$meta at $level/$threshold', ({ meta, level, threshold, untracked, low, out }) => {
    const item = { custom_metadata: meta, stock_level: level, low_stock_threshold: threshold };
    expect([isUntracked(item), isLowStock(item), isOutOfStock(item)]).toEqual([untracked, low, out]);
  });

  test('writing the tracking state drops the older flag and keeps other keys', () => {
    expect(withStockTracking({ stock_untracked: true, display_category: 'Cables' }, 'counted')).toEqual({ display_category: 'Cables', stock_tracking: 'counted' });
  });

  test.each([
    ['', { level: 0, tracking: 'untracked' }],
    ['  ', { level: 0, tracking: 'untracked' }],
    ['0', { level: 0, tracking: 'counted' }],
    [' 12 ', { level: 12, tracking: 'counted' }],
    ['-1', null],
    ['2.5', null],
    ['1e3', null],
    ['ten', null],
  ])('typed stock level %j', (text, expected) => {
    expect(parseTypedStockLevel(text)).toEqual(expected);
  });
});
