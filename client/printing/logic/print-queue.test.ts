import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createPrintQueues, withTimeout } from './print-queue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const job = (log: string[], name: string, ms: number, outcome: 'ok' | 'fail' = 'ok') => () =>
  new Promise<string>((resolve, reject) => {
    log.push(`${name} start`);
    setTimeout(() => {
      log.push(`${name} end`);
      if (outcome === 'ok') resolve(name);
      else reject(new Error(`${name} failed`));
    }, ms);
  });

test('receipt jobs run one after another in the order asked for; a failure does not stop the next', async () => {
  const queues = createPrintQueues();
  const log: string[] = [];
  const first = queues.runInReceiptQueue(job(log, 'A', 300, 'fail'));
  const second = queues.runInReceiptQueue(job(log, 'B', 100));
  const label = queues.enqueueLabelPrintJob(job(log, 'L', 50));
  expect(queues.isPrintBusy()).toBe(true);
  const settled = Promise.allSettled([first, second, label]);
  await vi.runAllTimersAsync();
  const [a, b, l] = await settled;
  expect(a).toMatchObject({ status: 'rejected', reason: new Error('A failed') });
  expect(b).toEqual({ status: 'fulfilled', value: 'B' });
  expect(l).toEqual({ status: 'fulfilled', value: 'L' });
  // The label queue runs beside the receipt queue; receipts never interleave.
  expect(log).toEqual(['A start', 'L start', 'L end', 'A end', 'B start', 'B end']);
  expect(queues.isPrintBusy()).toBe(false);
});

test('waitForPrintIdle waits for the queues, then the settle time, and gives up at its limit without failing', async () => {
  const queues = createPrintQueues();
  const log: string[] = [];
  void queues.runInReceiptQueue(job(log, 'A', 1_000));
  let idleAt = -1;
  const start = Date.now();
  void queues.waitForPrintIdle(5_000, 200).then(() => (idleAt = Date.now() - start));
  await vi.advanceTimersByTimeAsync(1_000);
  expect(idleAt).toBe(-1);
  await vi.advanceTimersByTimeAsync(300);
  expect(idleAt).toBeGreaterThanOrEqual(1_200);
  expect(idleAt).toBeLessThanOrEqual(1_300);

  void queues.runInReceiptQueue(() => new Promise(() => undefined));
  let gaveUp = -1;
  const again = Date.now();
  void queues.waitForPrintIdle(2_000, 500).then(() => (gaveUp = Date.now() - again));
  await vi.advanceTimersByTimeAsync(2_100);
  expect(gaveUp).toBeGreaterThanOrEqual(2_000);
  expect(queues.isPrintBusy()).toBe(true);
});

test('withTimeout passes the result on, or fails with its message at the limit', async () => {
  await expect(withTimeout(Promise.resolve(7), 100, 'late')).resolves.toBe(7);
  const hung = withTimeout(new Promise(() => undefined), 100, 'late');
  const check = expect(hung).rejects.toThrow('late');
  await vi.advanceTimersByTimeAsync(100);
  await check;
  expect(vi.getTimerCount()).toBe(0);
});
