/**
 * The first full load of a shop ("seed"): at most once per browser session
 * and per 24 hours unless forced. Sales are never pruned.
 */
import { backendTableOf, isFullSeedDue, largestTime, prunableIds, SEED_TABLES, timeOf, type SyncedStore } from '../../logic/sync-rules';
import { eq, type Row } from '../sync-remote';
import { errorText, syncKeys, type SyncContext } from './context';
import type { Puller } from './pull';
import type { RepairSync } from './repairs';

const SEED_PAGE_SIZE = 1000;
const SEED_MAX_PAGES = 50;
const SEED_SINGLE_LIMIT = 2000;

export class Seeder {
  constructor(
    private readonly ctx: SyncContext,
    private readonly puller: Puller,
    private readonly repairs: RepairSync,
  ) {}

  /** The first full load of a shop: at most once per browser session and per 24 hours unless forced. */
  async seedFromSupabase(shopId: string, options: { force?: boolean } = {}): Promise<void> {
    const { local, session, logger } = this.ctx;
    if (!this.ctx.online() || !shopId) return;
    const sessionKey = syncKeys.seedSession(shopId);
    const lastSeed = Number(local.getItem(syncKeys.fullSeed(shopId)) ?? NaN);
    if (!options.force && !isFullSeedDue(session.getItem(sessionKey) === '1', Number.isFinite(lastSeed) ? lastSeed : null, this.ctx.now().getTime())) {
      logger.log('[Seed] Skipping full seed — running incremental sync only');
      await this.repairs.syncRepairsFromServer(shopId);
      await this.puller.pullTables(shopId, undefined, { incrementalOnly: true });
      session.setItem(sessionKey, '1');
      return;
    }
    logger.log('[Seed] Running full seed from Supabase…');
    for (const name of SEED_TABLES) {
      try {
        const count = name === 'repairs' ? await this.repairs.syncRepairsFromServer(shopId) : await this.seedTable(shopId, name);
        this.ctx.notifyLocalDataChanged(name, shopId);
        logger.log(`[Seed] ${count} records from ${name}`);
      } catch (error) {
        logger.warn(`[Seed] Exception ${name}:`, errorText(error));
      }
    }
    local.setItem(syncKeys.fullSeed(shopId), String(this.ctx.now().getTime()));
    session.setItem(sessionKey, '1');
  }

  private async seedTable(shopId: string, name: SyncedStore): Promise<number> {
    const { db, remote, logger } = this.ctx;
    const backend = backendTableOf(name);

    let complete = true;
    if (name === 'transactions' || name === 'customers') {
      // Each page is merged as it arrives: a big shop's sales never sit in memory all at once.
      const seen = new Set<string>();
      let largest: string | null = null;
      for (let page = 0; page < SEED_MAX_PAGES; page++) {
        const { data, error } = await remote.select(backend, {
          filters: [eq('shop_id', shopId)],
          order: [{ column: 'created_at', ascending: false }, { column: 'id', ascending: true }],
          range: [page * SEED_PAGE_SIZE, page * SEED_PAGE_SIZE + SEED_PAGE_SIZE - 1],
        });
        if (error) {
          complete = false;
          break;
        }
        const pageRows = data ?? [];
        await this.puller.mergeServerRows(name, pageRows);
        for (const row of pageRows) seen.add(String(row.id));
        const pageLargest = largestTime(pageRows, 'created_at');
        if (pageLargest && (largest === null || timeOf(pageLargest) > timeOf(largest))) largest = pageLargest;
        if (pageRows.length < SEED_PAGE_SIZE) break;
        if (page === SEED_MAX_PAGES - 1) complete = false;
      }
      if (!seen.size) {
        logger.log(`[Seed] ${name}: no remote records (keeping local)`);
        return 0;
      }
      if (name === 'transactions') logger.log(`[Seed] ${seen.size} transactions cached (prune skipped for sales safety)`);
      else if (!complete) logger.log(`[Seed] ${name}: incomplete fetch — skipped prune`);
      else await this.prune(shopId, name, [...seen].map((id) => ({ id })));
      const meta = await db.syncMeta.get(name);
      if (largest) await db.syncMeta.put({ table: name, lastPulledAt: largest, lastPushedAt: meta?.lastPushedAt ?? null });
      return seen.size;
    }
    const { data, error } = await remote.select(backend, {
      filters: [eq('shop_id', shopId)],
      order: [{ column: 'created_at', ascending: false }],
      limit: SEED_SINGLE_LIMIT,
    });
    if (error) {
      logger.warn(`[Seed] Failed ${name}:`, error.message);
      return 0;
    }
    const rows = data ?? [];
    if (!rows.length) return 0;
    await this.puller.mergeServerRows(name, rows);
    if (rows.length >= SEED_SINGLE_LIMIT) logger.log(`[Seed] ${name}: hit ${SEED_SINGLE_LIMIT}-row limit — skipped prune`);
    else await this.prune(shopId, name, rows);
    return rows.length;
  }

  private async prune(shopId: string, name: string, serverRows: readonly Row[]): Promise<void> {
    const store = this.ctx.store(name);
    const local = await store.where('shop_id').equals(shopId).toArray();
    const ids = prunableIds(local, new Set(serverRows.map((row) => String(row.id))));
    if (!ids.length) return;
    await store.bulkDelete(ids);
    this.ctx.logger.log(`[Seed] Pruned ${ids.length} deleted records from ${name}`);
  }
}
