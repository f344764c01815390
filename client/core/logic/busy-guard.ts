/**
 * The busy guard: while printing, scanning, a permission dialog or a long save
 * is under way, neither lock may interrupt. A counter of holders plus a
 * deadline, so a holder that never ends still lets go in the end.
 */

export const DEFAULT_BUSY_MS = 300_000;
export const DEFAULT_EXTEND_MS = 180_000;
/** After the last holder ends, stay busy this long so a lock never lands on the heels of a print. */
export const BUSY_TAIL_MS = 2_500;
/** The change event follows the deadline by this much, so listeners see the guard already off. */
const CHANGE_AFTER_DEADLINE_MS = 40;

export interface BusyGuardClock {
  now: () => number;
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export interface BusyGuard {
  beginBusy: (ms?: number) => void;
  extendBusy: (ms?: number) => void;
  endBusy: () => void;
  isBusy: () => boolean;
  /** When the guard was last released (0 = never); the idle lock waits a little after it. */
  lastEndedAt: () => number;
}

export function createBusyGuard(clock: BusyGuardClock, onChange: (busy: boolean) => void): BusyGuard {
  let count = 0;
  let deadline = 0;
  let endedAt = 0;
  let timer: unknown = null;

  const isBusy = () => {
    const now = clock.now();
    if (deadline > 0 && now >= deadline) {
      endedAt = Math.max(endedAt, deadline);
      count = 0;
      deadline = 0;
      return false;
    }
    return count > 0 || now < deadline;
  };

  const announce = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    onChange(isBusy());
    if (deadline > 0) {
      timer = clock.setTimeout(() => {
        timer = null;
        onChange(isBusy());
      }, Math.max(0, deadline - clock.now()) + CHANGE_AFTER_DEADLINE_MS);
    }
  };

  return {
    beginBusy(ms = DEFAULT_BUSY_MS) {
      isBusy();
      count += 1;
      deadline = Math.max(deadline, clock.now() + ms);
      announce();
    },
    extendBusy(ms = DEFAULT_EXTEND_MS) {
      isBusy();
      deadline = Math.max(deadline, clock.now() + ms);
      announce();
    },
    endBusy() {
      count = Math.max(0, count - 1);
      if (count === 0) deadline = clock.now() + BUSY_TAIL_MS;
      announce();
    },
    isBusy,
    lastEndedAt: () => {
      isBusy();
      return endedAt;
    },
  };
}
