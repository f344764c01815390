/**
 * The two print queues, "receipt" and "label": each runs its jobs one at a
 * time in the order they were asked for, whatever became of the earlier ones,
 * and counts the jobs it holds so other work can wait for printing to end.
 */

export type PrintChain = 'receipt' | 'label';

/** How often `waitForPrintIdle` looks at the queues. */
const IDLE_POLL_MS = 50;
export const DEFAULT_IDLE_LIMIT_MS = 90_000;
export const DEFAULT_IDLE_SETTLE_MS = 500;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Settles like `promise`, or fails with an error carrying `message` after
 * `ms`. The timer is cleared either way; the promise itself runs on.
 */
export function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export interface PrintQueues {
  runInReceiptQueue<T>(job: () => Promise<T>): Promise<T>;
  enqueueLabelPrintJob<T>(job: () => Promise<T>): Promise<T>;
  /** True while either queue holds a job. */
  isPrintBusy(): boolean;
  /**
   * Resolves once no job is queued (or `limit` ms have passed), the queues
   * have settled, and a short settle time is over. Never fails.
   */
  waitForPrintIdle(limit?: number, settle?: number): Promise<void>;
}

export function createPrintQueues(): PrintQueues {
  const tails: Record<PrintChain, Promise<unknown>> = { receipt: Promise.resolve(), label: Promise.resolve() };
  const active: Record<PrintChain, number> = { receipt: 0, label: 0 };

  function enqueue<T>(chain: PrintChain, job: () => Promise<T>): Promise<T> {
    active[chain] += 1;
    const run = async () => {
      try {
        return await job();
      } finally {
        active[chain] = Math.max(0, active[chain] - 1);
      }
    };
    // An earlier failure must not stop the jobs behind it.
    const result = tails[chain].then(run, run);
    tails[chain] = result.catch(() => undefined);
    return result;
  }

  const isPrintBusy = () => active.receipt > 0 || active.label > 0;

  return {
    runInReceiptQueue: (job) => enqueue('receipt', job),
    enqueueLabelPrintJob: (job) => enqueue('label', job),
    isPrintBusy,
    async waitForPrintIdle(limit = DEFAULT_IDLE_LIMIT_MS, settle = DEFAULT_IDLE_SETTLE_MS) {
      const deadline = Date.now() + limit;
      while (isPrintBusy() && Date.now() < deadline) await sleep(IDLE_POLL_MS);
      const left = () => Math.max(0, deadline - Date.now());
      await Promise.race([Promise.all([tails.receipt, tails.label]), sleep(left())]);
      await sleep(Math.min(settle, left()));
    },
  };
}
