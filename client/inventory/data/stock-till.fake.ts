/**
 * A till for unit tests of the stock functions: its own local store over fake
 * IndexedDB and its synchroniser, talking to an in-memory backend that two
 * tills can share. Background work is collected so a test can wait for it.
 */
import 'fake-indexeddb/auto';
import { LocalDb } from '../../core/data/local-db';
import { SyncEngine, type KeyValueStore } from '../../core/data/sync-engine';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { ledgerDepsOf } from './order-ledger-store';
import { stockDepsOf, type StockDeps } from './stock-deps';

export const SHOP = '11111111-1111-4111-8111-111111111111';
export const MANAGER = { id: 'staff-m', name: 'Morgan Manager', role: 'manager' };
export const SALES = { id: 'staff-s', name: 'Sam Sales', role: 'sales' };

export class MemoryStorage implements KeyValueStore {
  readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
}

let counter = 0;

export function stockTill(remote = new FakeRemote(), options: { clock?: { now: number } } = {}) {
  const db = new LocalDb(`TilloraPOSDB-stock-${++counter}-${Math.random()}`);
  const network = { online: true };
  const warnings: string[] = [];
  const pending: Promise<unknown>[] = [];
  const clock = options.clock ?? { now: Date.parse('2026-12-15T09:00:00.000Z') };
  const now = () => new Date((clock.now += 1000));
  const local = new MemoryStorage();
  const logger = { log: () => {}, warn: (...args: unknown[]) => void warnings.push(args.map(String).join(' ')), error: () => {} };
  const engine = new SyncEngine({ db, remote, local, session: new MemoryStorage(), isOnline: () => network.online, now, logger });
  const deps: StockDeps = stockDepsOf(engine, remote, () => network.online, {
    now,
    logger,
    background: (_label, task) => void pending.push(task().catch(() => undefined)),
  });
  const ledger = ledgerDepsOf(deps, local, (shopId, id) => engine.markTransactionDeleted(shopId, id));
  return {
    db,
    engine,
    remote,
    network,
    deps,
    ledger,
    local,
    warnings,
    /** Waits for the background audit inserts started so far. */
    settle: () => Promise.all(pending.splice(0)),
    /** A stock item on the backend and on this till. */
    async seedItem(fields: Record<string, unknown> = {}) {
      const item = {
        id: `item-${++counter}`,
        shop_id: SHOP,
        item_name: 'Screen protector',
        barcode: null,
        category: 'Accessories',
        cost_price: 0,
        retail_price: 9.99,
        stock_level: 0,
        low_stock_threshold: 5,
        custom_metadata: { stock_tracking: 'counted' },
        updated_at: '2026-12-15T08:00:00.000Z',
        ...fields,
      };
      remote.seed('inventory', [item]);
      await db.inventory.put({ ...item, _syncStatus: 'synced', _localOnly: false });
      return item;
    },
    /** A batch on the backend and on this till. */
    async seedBatch(inventoryId: string, received: string, cost: number, remaining: number, fields: Record<string, unknown> = {}) {
      const batch = { id: `batch-${++counter}`, shop_id: SHOP, inventory_id: inventoryId, received_at: received, created_at: received, cost_price: cost, qty_received: remaining, qty_remaining: remaining, source: 'purchase', supplier_name: null, notes: null, ...fields };
      remote.seed('stock_batches', [batch]);
      await db.stockBatches.put({ ...batch, _syncStatus: 'synced', _localOnly: false });
      return batch;
    },
    close: async () => {
      db.close();
      await db.delete();
    },
  };
}

export type StockTill = ReturnType<typeof stockTill>;
