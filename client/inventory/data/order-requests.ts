/**
 * The order requests behind "Inventory → To order", as far as the till-order
 * ledger moves them: found by sale, removed, and moved between "to_order",
 * "ordered" and "collected". The list lives in this browser's local storage,
 * one JSON array per shop, newest first; every change is announced so that
 * other open pages follow.
 */
import type { KeyValueStore } from '../../core/data/sync-engine';

export const ORDER_REQUESTS_CHANGED_EVENT = 'tillora-order-requests-changed';
export const orderRequestsKey = (shopId: string) => `tillora-order-requests:${shopId}`;

export type OrderRequestStatus = 'to_order' | 'ordered' | 'collected';

/** The fields of an order request the ledger reads and writes; other fields are kept as they are. */
export interface OrderRequestRecord {
  id: string;
  status?: string;
  source?: string;
  transactionId?: string | null;
  receiptNumber?: string | null;
  orderedAt?: string | null;
  collectedAt?: string | null;
  collectedByStaffId?: string | null;
  collectedByStaffName?: string | null;
  [field: string]: unknown;
}

export interface OrderRequestPort {
  list(shopId: string): OrderRequestRecord[];
  /** Removes the requests the predicate picks; answers how many went. */
  removeWhere(shopId: string, pick: (request: OrderRequestRecord) => boolean): number;
  /** Changes the requests the predicate picks. */
  updateWhere(shopId: string, pick: (request: OrderRequestRecord) => boolean, change: (request: OrderRequestRecord) => OrderRequestRecord): number;
}

/** The order requests of this browser. */
export function localOrderRequests(storage: KeyValueStore, announce: (shopId: string) => void): OrderRequestPort {
  const read = (shopId: string): OrderRequestRecord[] => {
    try {
      const list = JSON.parse(storage.getItem(orderRequestsKey(shopId)) ?? '[]') as unknown;
      return Array.isArray(list) ? list.filter((r): r is OrderRequestRecord => !!r && typeof r === 'object' && typeof (r as { id?: unknown }).id === 'string') : [];
    } catch {
      return [];
    }
  };
  const write = (shopId: string, list: OrderRequestRecord[]) => {
    storage.setItem(orderRequestsKey(shopId), JSON.stringify(list));
    announce(shopId);
  };
  return {
    list: read,
    removeWhere(shopId, pick) {
      const list = read(shopId);
      const kept = list.filter((request) => !pick(request));
      if (kept.length !== list.length) write(shopId, kept);
      return list.length - kept.length;
    },
    updateWhere(shopId, pick, change) {
      let changed = 0;
      const list = read(shopId).map((request) => {
        if (!pick(request)) return request;
        changed++;
        return change(request);
      });
      if (changed) write(shopId, list);
      return changed;
    },
  };
}

/** The page's order requests, announced with the window event. */
export function pageOrderRequests(): OrderRequestPort {
  return localOrderRequests(window.localStorage, (shopId) => window.dispatchEvent(new CustomEvent(ORDER_REQUESTS_CHANGED_EVENT, { detail: { shopId } })));
}
