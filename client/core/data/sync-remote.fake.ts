/**
 * An in-memory backend with the synchroniser's seam, for unit tests of the
 * store's behaviour. It answers the way the real one does where the
 * synchroniser depends on it: duplicate ids (23505), unknown columns (the
 * schema-cache message), missing repairs behind a sale (23503), `updated_at`
 * kept by the server, the two stock procedures.
 */
import type { Filter, RemoteResult, Row, RowChange, RowQuery, SyncRemote } from './sync-remote';

export class FakeRemote implements SyncRemote {
  readonly tables = new Map<string, Map<string, Row>>();
  /** Columns each table knows; a table not listed here knows every column. */
  readonly columns = new Map<string, Set<string>>();
  /** When set, every call fails with this message (the network is gone). */
  offline: string | null = null;
  /** Time every call takes, so that a test can change the store while a push is under way. */
  latencyMs = 0;
  /** Extra time for the next calls, one entry per call in order: an earlier request can arrive after a later one. */
  delaysMs: number[] = [];
  /** Calls sent and not yet answered. */
  inFlight = 0;
  /** How many of the next stock procedure calls are applied but answered with a network error. */
  lostReplies = 0;
  /** Operation ids the stock procedures have applied. */
  private readonly appliedOps = new Set<string>();
  readonly calls: { op: string; table: string }[] = [];
  readonly uploads = new Map<string, unknown>();
  private listeners: { table: string; shopId: string; onChange: (change: RowChange) => void }[] = [];
  private clock = Date.parse('2026-12-15T09:00:00.000Z');

  /** The server's time: moves forward 1 ms per write unless set. */
  now(): string {
    this.clock += 1;
    return new Date(this.clock).toISOString();
  }

  setClock(iso: string): void {
    this.clock = Date.parse(iso);
  }

  rows(table: string): Row[] {
    return [...(this.tables.get(table)?.values() ?? [])];
  }

  seed(table: string, rows: Row[]): void {
    const t = this.table(table);
    for (const row of rows) t.set(String(row.id), { created_at: this.now(), updated_at: this.now(), ...row });
  }

  private table(name: string): Map<string, Row> {
    let t = this.tables.get(name);
    if (!t) this.tables.set(name, (t = new Map()));
    return t;
  }

  private unknownColumn(table: string, row: Row): string | undefined {
    const known = this.columns.get(table);
    return known ? Object.keys(row).find((key) => !known.has(key)) : undefined;
  }

  private async check<T>(op: string, table: string): Promise<RemoteResult<T> | null> {
    this.calls.push({ op, table });
    const wait = this.latencyMs + (this.delaysMs.shift() ?? 0);
    if (wait) {
      this.inFlight += 1;
      await new Promise((resolve) => setTimeout(resolve, wait));
      this.inFlight -= 1;
    }
    return this.offline ? { data: null, error: { message: this.offline } } : null;
  }

  private matches(row: Row, filters: Filter[] = []): boolean {
    return filters.every((f) => {
      const v = row[f.column];
      const cmp = (a: unknown, b: unknown) => {
        const ta = typeof a === 'string' ? Date.parse(a) : NaN;
        const tb = typeof b === 'string' ? Date.parse(b) : NaN;
        if (!Number.isNaN(ta) && !Number.isNaN(tb) && /^\d{4}-/.test(String(a))) return ta - tb;
        return String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0;
      };
      switch (f.op) {
        case 'eq':
          return v !== undefined && v !== null && cmp(v, f.value) === 0;
        case 'neq':
          return cmp(v, f.value) !== 0;
        case 'gt':
          return v != null && cmp(v, f.value) > 0;
        case 'gte':
          return v != null && cmp(v, f.value) >= 0;
        case 'lt':
          return v != null && cmp(v, f.value) < 0;
        case 'lte':
          return v != null && cmp(v, f.value) <= 0;
        case 'in':
          return (f.value as unknown[]).map(String).includes(String(v));
      }
    });
  }

  async select(table: string, query: RowQuery): Promise<RemoteResult<Row[]>> {
    const failed = await this.check<Row[]>('select', table);
    if (failed) return failed;
    let rows = this.rows(table).filter((row) => this.matches(row, query.filters));
    if (query.countOnly) return { data: null, error: null, count: rows.length };
    for (const o of [...(query.order ?? [])].reverse()) {
      rows = [...rows].sort((a, b) => {
        const x = String(a[o.column] ?? '');
        const y = String(b[o.column] ?? '');
        return (x < y ? -1 : x > y ? 1 : 0) * (o.ascending ? 1 : -1);
      });
    }
    if (query.range) rows = rows.slice(query.range[0], query.range[1] + 1);
    else if (query.limit !== undefined) rows = rows.slice(0, query.limit);
    const columns = query.columns && query.columns !== '*' ? query.columns.split(',') : null;
    return { data: rows.map((row) => (columns ? Object.fromEntries(columns.map((c) => [c, row[c]])) : { ...row })), error: null };
  }

  async insert(table: string, row: Row, options: { returning?: boolean } = { returning: true }): Promise<RemoteResult<Row>> {
    const failed = await this.check<Row>('insert', table);
    if (failed) return failed;
    const unknown = this.unknownColumn(table, row);
    if (unknown) return { data: null, error: { message: `Could not find the '${unknown}' column of '${table}' in the schema cache`, code: 'PGRST204' } };
    const t = this.table(table);
    if (t.has(String(row.id))) return { data: null, error: { message: 'duplicate key value violates unique constraint', code: '23505' } };
    if (table === 'transactions' && row.repair_id != null && !this.table('repairs').has(String(row.repair_id))) {
      return { data: null, error: { message: 'insert or update on table "transactions" violates foreign key constraint', code: '23503' } };
    }
    const now = this.now();
    const stored = { ...row, created_at: row.created_at ?? now, updated_at: row.updated_at ?? now };
    t.set(String(row.id), stored);
    this.broadcast(table, { eventType: 'INSERT', new: stored, old: {} });
    return { data: options.returning === false ? null : { ...stored }, error: null };
  }

  async update(table: string, patch: Row, filters: Filter[]): Promise<RemoteResult<Row[]>> {
    const failed = await this.check<Row[]>('update', table);
    if (failed) return failed;
    const unknown = this.unknownColumn(table, patch);
    if (unknown) return { data: null, error: { message: `Could not find the '${unknown}' column of '${table}' in the schema cache`, code: 'PGRST204' } };
    const out: Row[] = [];
    for (const [id, row] of this.table(table)) {
      if (!this.matches(row, filters)) continue;
      const next = { ...row, ...patch };
      if (patch.updated_at === undefined || patch.updated_at === row.updated_at) next.updated_at = this.now();
      this.table(table).set(id, next);
      this.broadcast(table, { eventType: 'UPDATE', new: next, old: row });
      out.push({ ...next });
    }
    return { data: out, error: null };
  }

  async upsert(table: string, rows: Row[], onConflict: string): Promise<RemoteResult<Row[]>> {
    const failed = await this.check<Row[]>('upsert', table);
    if (failed) return failed;
    const keys = onConflict.split(',');
    const t = this.table(table);
    for (const row of rows) {
      const existing = [...t.values()].find((r) => keys.every((k) => r[k] === row[k]));
      const id = String(existing?.id ?? row.id);
      t.set(id, { ...(existing ?? { created_at: this.now() }), ...row, id, updated_at: this.now() });
    }
    return { data: rows, error: null };
  }

  async remove(table: string, filters: Filter[], options?: { returning?: boolean }): Promise<RemoteResult<Row[] | null>> {
    const failed = await this.check<null>('delete', table);
    if (failed) return failed;
    const removed: Row[] = [];
    for (const [id, row] of this.table(table)) {
      if (this.matches(row, filters)) {
        this.table(table).delete(id);
        removed.push({ id: row.id });
        this.broadcast(table, { eventType: 'DELETE', new: {}, old: row });
      }
    }
    return { data: options?.returning ? removed : null, error: null };
  }

  async rpc(name: string, args: Row): Promise<RemoteResult<unknown>> {
    const failed = await this.check<unknown>('rpc', name);
    if (failed) return failed;
    const [table, column] = name === 'adjust_inventory_stock' ? ['inventory', 'stock_level'] : ['stock_batches', 'qty_remaining'];
    const row = this.table(table).get(String(args.p_id));
    if (!row || (name === 'adjust_inventory_stock' && row.shop_id !== args.p_shop_id)) return { data: null, error: null };
    const op = typeof args.p_op_id === 'string' ? args.p_op_id : null;
    let value = Number(row[column] ?? 0);
    if (!op || !this.appliedOps.has(op)) {
      if (op) this.appliedOps.add(op);
      value += Number(args.p_delta);
      if (column === 'qty_remaining') value = Math.max(0, value);
      this.table(table).set(String(args.p_id), { ...row, [column]: value, updated_at: this.now() });
    }
    if (this.lostReplies > 0) {
      this.lostReplies -= 1;
      return { data: null, error: { message: 'TypeError: Failed to fetch' } };
    }
    return { data: value, error: null };
  }

  async removeFiles(bucket: string, paths: string[]) {
    const failed = await this.check<null>('remove-files', bucket);
    if (failed) return { error: failed.error };
    for (const path of paths) this.uploads.delete(`${bucket}/${path}`);
    return { error: null };
  }

  async upload(bucket: string, path: string, body: unknown) {
    const failed = await this.check<null>('upload', bucket);
    if (failed) return { publicUrl: null, error: failed.error };
    const key = `${bucket}/${path}`;
    if (this.uploads.has(key)) return { publicUrl: null, error: { message: 'The resource already exists' } };
    this.uploads.set(key, body);
    return { publicUrl: `https://files.test/${key}`, error: null };
  }

  subscribeTransactions(shopId: string, onChange: (change: RowChange) => void): () => void {
    return this.subscribeShopTable(`shop-transactions-${shopId}`, 'transactions', shopId, onChange);
  }

  subscribeShopTable(_channel: string, table: string, shopId: string, onChange: (change: RowChange) => void): () => void {
    const entry = { table, shopId, onChange };
    this.listeners.push(entry);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== entry);
    };
  }

  private broadcast(table: string, change: RowChange): void {
    const shop = change.new.shop_id ?? change.old.shop_id;
    for (const l of this.listeners) if (l.table === table && l.shopId === shop) l.onChange(change);
  }
}
