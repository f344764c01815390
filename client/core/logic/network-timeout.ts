/** Bounding how long the page waits for the network. */

/** Staff PIN lookup when the local store has no staff. */
export const PIN_LOOKUP_TIMEOUT_MS = 1500;
/** Looking a barcode up on the server. */
export const BARCODE_LOOKUP_TIMEOUT_MS = 3000;
/** The standard bound of an online write from a page (till, settings, stock). */
export const ONLINE_WRITE_TIMEOUT_MS = 4000;
/** Each page of the stock-id listing used to prune deleted stock items. */
export const STOCK_ID_PAGE_TIMEOUT_MS = 6000;
/** Saving a new stock item. */
export const NEW_STOCK_ITEM_TIMEOUT_MS = 20000;
export const SAVE_TIMED_OUT_MESSAGE = 'Save timed out — check your connection and try again.';

export const NETWORK_TIMEOUT_LABEL = 'network_timeout';

/** The failure a timed-out operation resolves to, shaped like a backend answer. */
export interface TimedOut {
  data: null;
  error: { message: string; code: string };
  timedOut: true;
}

/**
 * Races an operation (a promise or a query builder) against a timer; when the
 * timer wins the result is a failure whose message is the label. The timer is
 * always cleared. WARNING: the operation itself is not cancelled — a late write
 * may still reach the server, which is why every write is idempotent.
 */
export function withNetworkTimeout<T>(
  operation: PromiseLike<T>,
  ms = 1500,
  label = NETWORK_TIMEOUT_LABEL,
): Promise<T | TimedOut> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<TimedOut>((resolve) => {
    timer = setTimeout(() => resolve({ data: null, error: { message: label, code: label }, timedOut: true }), ms);
  });
  return Promise.race([Promise.resolve(operation), timeout]).finally(() => clearTimeout(timer));
}

/** True for the failure `withNetworkTimeout` gives when its timer won. */
export function isTimedOut(value: unknown): value is TimedOut {
  return typeof value === 'object' && value !== null && (value as { timedOut?: unknown }).timedOut === true;
}
