import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createBusyGuard } from './busy-guard';

describe('busy guard', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  const make = () => {
    const changes: boolean[] = [];
    const guard = createBusyGuard({ now: () => Date.now(), setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) }, (busy) =>
      changes.push(busy),
    );
    return { guard, changes };
  };

  test('a print of 20 s holds the guard, and it lets go 2.5 s after the end', () => {
    const { guard, changes } = make();
    guard.beginBusy();
    vi.advanceTimersByTime(20_000);
    expect(guard.isBusy()).toBe(true);
    guard.endBusy();
    vi.advanceTimersByTime(2_499);
    expect(guard.isBusy()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(guard.isBusy()).toBe(false);
    expect(guard.lastEndedAt()).toBe(1_022_500);
    vi.advanceTimersByTime(40);
    expect(changes.at(-1)).toBe(false);
  });

  test('two holders: the guard stays on until both end', () => {
    const { guard } = make();
    guard.beginBusy();
    guard.beginBusy();
    guard.endBusy();
    vi.advanceTimersByTime(10_000);
    expect(guard.isBusy()).toBe(true);
    guard.endBusy();
    vi.advanceTimersByTime(2_500);
    expect(guard.isBusy()).toBe(false);
  });

  test('a holder that never ends is released at its deadline, and the counter resets', () => {
    const { guard, changes } = make();
    guard.beginBusy(120_000);
    vi.advanceTimersByTime(119_999);
    expect(guard.isBusy()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(guard.isBusy()).toBe(false);
    vi.advanceTimersByTime(40);
    expect(changes).toEqual([true, false]);
    guard.endBusy();
    vi.advanceTimersByTime(2_500);
    expect(guard.isBusy()).toBe(false);
  });

  test('extendBusy moves only the deadline; ending more often than beginning stays at zero', () => {
    const { guard } = make();
    guard.extendBusy(5_000);
    expect(guard.isBusy()).toBe(true);
    vi.advanceTimersByTime(5_000);
    expect(guard.isBusy()).toBe(false);
    guard.endBusy();
    guard.endBusy();
    guard.beginBusy(1_000);
    guard.endBusy();
    vi.advanceTimersByTime(2_500);
    expect(guard.isBusy()).toBe(false);
  });

  test('a longer earlier deadline is never shortened', () => {
    const { guard } = make();
    guard.beginBusy(60_000);
    guard.extendBusy(1_000);
    vi.advanceTimersByTime(30_000);
    expect(guard.isBusy()).toBe(true);
  });
});
