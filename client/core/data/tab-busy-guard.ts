/**
 * The tab's one busy guard. Printing, scanning, permission dialogs and long
 * saves hold it; the locks ask it before they close. Every change is
 * announced as "tillora-pos-busy-change" with `detail.busy`.
 */
import { createBusyGuard } from '../logic/busy-guard';

export const BUSY_CHANGE_EVENT = 'tillora-pos-busy-change';

const guard = createBusyGuard(
  {
    now: () => Date.now(),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
  (busy) => {
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(BUSY_CHANGE_EVENT, { detail: { busy } }));
  },
);

export const beginBusy = guard.beginBusy;
export const extendBusy = guard.extendBusy;
export const endBusy = guard.endBusy;
export const isBusy = guard.isBusy;
export const lastBusyEndedAt = guard.lastEndedAt;
