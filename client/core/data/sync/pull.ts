/**
 * Pulling the shop's changes into the local store: incremental pulls by each
 * table's cursor, and the merge of server rows used by the seed, the repairs
 * pull and single-row lookups. A record pending on this device is never
 * overwritten by what the server says.
 */
import { backendTableOf, CURSOR_COLUMN, largestTime, mergeDecision, PULLED_TABLES, pullDecision, timeOf, type SyncedStore } from '../../logic/sync-rules';
import type { StoredRecord } from '../local-db';
import { eq, type Filter, type Row } from '../sync-remote';
import { errorText, readIdList, syncKeys, type SyncContext } from './context';

/** Page sizes and caps of the reads. */
const PULL_PAGE_SIZE = 500;
const PULL_MAX_PAGES_LARGE = 50;
const PULL_MAX_PAGES = 10;

export class Puller {
  constructor(private readonly ctx: SyncContext) {}

  /** Pulls one table or every pulled table of the shop, forward from its cursor. */
  async pullTables(shopId: string, table?: SyncedStore, options: { pageLimit?: number; incrementalOnly?: boolean } = {}): Promise<void> {
    if (!this.ctx.online() || !shopId) return;
    for (const name of table ? [table] : PULLED_TABLES) {
      try {
        await this.pullTable(shopId, name, options.pageLimit ?? PULL_PAGE_SIZE, options.incrementalOnly ?? false);
      } catch (error) {
        this.ctx.logger.warn(`[Sync] Pull exception for ${name}:`, errorText(error));
      }
    }
  }

  private async pullTable(shopId: string, name: SyncedStore, pageLimit: number, incrementalOnly: boolean): Promise<void> {
    const { db } = this.ctx;
    const meta = await db.syncMeta.get(name);
    const cursorColumn = CURSOR_COLUMN[name] ?? null;
    if (incrementalOnly && meta?.lastPulledAt && !cursorColumn) return;
    const pageColumn = cursorColumn ?? 'created_at';
    const maxPages = name === 'transactions' || name === 'customers' ? PULL_MAX_PAGES_LARGE : PULL_MAX_PAGES;
    const backend = backendTableOf(name);
    let cursor: string | null = cursorColumn ? (meta?.lastPulledAt ?? null) : null;
    // Many rows written in one statement share one time. After a full page the
    // next one starts at that time again ("gte") and skips the rows already
    // taken; a full page of nothing new is walked by id within that time.
    let seenAtCursor = new Set<string>();
    const lastIdAtCursor = () => [...seenAtCursor].sort().at(-1) ?? null;
    let nextOp: 'gt' | 'gte' = 'gt';
    // A pull that stopped inside such a group resumes after the last id it took.
    let tieWalkFrom: string | null = cursor !== null ? (meta?.lastPulledId ?? null) : null;
    let finished = false;
    let fetched = 0;
    let skipped = 0;
    const written: string[] = [];
    let pages = 0;
    let largest: string | null = null;
    while (pages < maxPages) {
      const filters: Filter[] = [eq('shop_id', shopId)];
      let order = [{ column: pageColumn, ascending: true }, { column: 'id', ascending: true }];
      if (tieWalkFrom !== null && cursor !== null) {
        filters.push(eq(pageColumn, cursor), { column: 'id', op: 'gt', value: tieWalkFrom });
        order = [{ column: 'id', ascending: true }];
      } else if (cursor !== null) {
        filters.push({ column: pageColumn, op: nextOp, value: cursor });
      }
      const { data, error } = await this.ctx.remote.select(backend, { filters, order, limit: pageLimit });
      if (error) {
        this.ctx.logger.warn(`[Sync] Pull failed for ${name}:`, error.message);
        break;
      }
      const rows = data ?? [];
      pages++;
      const cursorTime = cursor === null ? NaN : timeOf(cursor);
      const fresh = rows.filter((row) => !(timeOf(row[pageColumn]) === cursorTime && seenAtCursor.has(String(row.id))));
      fetched += fresh.length;
      const result = await this.storePulledRows(name, fresh);
      skipped += result.skipped;
      written.push(...result.written);
      const pageLargest = largestTime(rows, pageColumn);
      if (pageLargest !== null) {
        if (timeOf(pageLargest) !== cursorTime) seenAtCursor = new Set();
        for (const row of rows) if (timeOf(row[pageColumn]) === timeOf(pageLargest)) seenAtCursor.add(String(row.id));
        if (largest === null || timeOf(pageLargest) > timeOf(largest)) largest = pageLargest;
        cursor = pageLargest;
      }
      if (tieWalkFrom !== null) {
        if (rows.length < pageLimit) {
          // The whole group at this time is taken: go on strictly after it.
          tieWalkFrom = null;
          nextOp = 'gt';
        } else {
          tieWalkFrom = String(rows[rows.length - 1]!.id);
        }
        continue;
      }
      if (rows.length < pageLimit) {
        finished = true;
        break;
      }
      nextOp = 'gte';
      if (!fresh.length) tieWalkFrom = lastIdAtCursor() ?? '';
    }
    if (largest !== null) {
      // Stopped by the page cap or an error inside a group of rows sharing the cursor's time:
      // "after the cursor" next time would skip the rest of the group for good.
      let midGroup: string | null = null;
      if (!finished) midGroup = tieWalkFrom ?? (nextOp === 'gte' ? lastIdAtCursor() : null);
      await db.syncMeta.put({ table: name, lastPulledAt: largest, lastPushedAt: meta?.lastPushedAt ?? null, ...(midGroup ? { lastPulledId: midGroup } : {}) });
    } else if (!meta && !cursorColumn) {
      // Remember that the table has been pulled once, even when it was empty.
      await db.syncMeta.put({ table: name, lastPulledAt: this.ctx.nowIso(), lastPushedAt: null });
    }
    if (fetched) {
      this.ctx.logger.log(`[Sync] Pulled ${fetched} from ${name} across ${pages} page(s) (${written.length} updated, ${skipped} skipped)`);
      if (written.length) this.ctx.notifyLocalDataChanged(name, shopId, written);
    }
  }

  /** Stores one pulled page by the pending-wins rule, in one transaction. */
  private async storePulledRows(name: string, rows: readonly Row[]): Promise<{ written: string[]; skipped: number }> {
    if (!rows.length) return { written: [], skipped: 0 };
    const store = this.ctx.store(name);
    return this.ctx.db.transaction('rw', store, async () => {
      const locals = await store.bulkGet(rows.map((row) => String(row.id)));
      const now = this.ctx.nowIso();
      const writes: StoredRecord[] = [];
      rows.forEach((row, i) => {
        const local = locals[i];
        const decision = pullDecision(local, row);
        if (decision === 'skip') return;
        const pending = decision === 'store-pending';
        writes.push({ ...(row as StoredRecord), _syncStatus: pending ? 'pending' : 'synced', _localOnly: pending ? (local?._localOnly ?? false) : false, _modifiedAt: now });
      });
      await store.bulkPut(writes);
      return { written: writes.map((record) => record.id), skipped: rows.length - writes.length };
    });
  }

  /** Writes server rows into a store by the merge rules; returns how many were written. */
  async mergeServerRows(storeName: string, rows: readonly Row[]): Promise<number> {
    const store = this.ctx.store(storeName);
    const tombstones = storeName === 'repairs' ? new Set(readIdList(this.ctx.local, syncKeys.tombstones)) : null;
    let written = 0;
    const candidates = rows.filter((row): row is Row & { id: string } => typeof row.id === 'string' && row.id !== '' && !tombstones?.has(row.id));
    await this.ctx.db.transaction('rw', store, async () => {
      const locals = await store.bulkGet(candidates.map((row) => row.id));
      const now = this.ctx.nowIso();
      const writes = candidates
        .filter((row, i) => mergeDecision(locals[i], row) === 'take')
        .map((row): StoredRecord => ({ ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: now }));
      await store.bulkPut(writes);
      written = writes.length;
    });
    return written;
  }
}
