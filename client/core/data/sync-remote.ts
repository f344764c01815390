/**
 * The seam between the synchroniser and the backend: the handful of calls it
 * makes, as plain requests. The page's implementation speaks through the one
 * supabase client; unit tests use an in-memory double of the same shape.
 */
import type { BackendClient } from './backend-client';
import type { BackendError } from '../logic/missing-column';

export type Row = Record<string, unknown>;

export interface RemoteResult<T> {
  data: T | null;
  error: BackendError | null;
  count?: number | null;
}

export type FilterOp = 'eq' | 'neq' | 'gt' | 'gte' | 'lt' | 'lte' | 'in';

export interface Filter {
  column: string;
  op: FilterOp;
  value: unknown;
}

/** A read: columns, filters, order, an inclusive row range or a row limit, optionally a count only. */
export interface RowQuery {
  columns?: string;
  filters?: Filter[];
  order?: { column: string; ascending: boolean }[];
  range?: [number, number];
  limit?: number;
  countOnly?: boolean;
}

export interface RowChange {
  eventType: 'INSERT' | 'UPDATE' | 'DELETE';
  new: Row;
  old: Row;
}

export interface SyncRemote {
  select(table: string, query: RowQuery): Promise<RemoteResult<Row[]>>;
  /** Inserts one row; reads it back when asked (`returning`). */
  insert(table: string, row: Row, options?: { returning?: boolean }): Promise<RemoteResult<Row>>;
  /** Updates the matching rows and reads them back. */
  update(table: string, patch: Row, filters: Filter[]): Promise<RemoteResult<Row[]>>;
  upsert(table: string, rows: Row[], onConflict: string): Promise<RemoteResult<Row[]>>;
  /** Deletes the matching rows; with `returning`, answers the deleted rows' ids. */
  remove(table: string, filters: Filter[], options?: { returning?: boolean }): Promise<RemoteResult<Row[] | null>>;
  rpc(name: string, args: Row): Promise<RemoteResult<unknown>>;
  /** Uploads a file (never overwriting) and gives its public address. */
  upload(bucket: string, path: string, body: Blob | ArrayBuffer | Uint8Array, options?: { contentType?: string }): Promise<{ publicUrl: string | null; error: BackendError | null }>;
  /** Deletes stored files. */
  removeFiles(bucket: string, paths: string[]): Promise<{ error: BackendError | null }>;
  /** Follows every change of the shop's sales; returns the stop function. */
  subscribeTransactions(shopId: string, onChange: (change: RowChange) => void): () => void;
  /** Follows every change of one table's rows of a shop on a named channel; returns the stop function. */
  subscribeShopTable(channel: string, table: string, shopId: string, onChange: (change: RowChange) => void): () => void;
}

export const eq = (column: string, value: unknown): Filter => ({ column, op: 'eq', value });

function asError(error: unknown): BackendError {
  if (error && typeof error === 'object' && 'message' in error) {
    const e = error as { message: unknown; code?: unknown; details?: unknown };
    return { message: String(e.message), code: typeof e.code === 'string' ? e.code : undefined, details: typeof e.details === 'string' ? e.details : null };
  }
  return { message: String(error) };
}

/** Adds the filters of a request to a query builder. */
function applyFilters<Q extends { eq: (c: string, v: never) => Q; neq: (c: string, v: never) => Q; gt: (c: string, v: never) => Q; gte: (c: string, v: never) => Q; lt: (c: string, v: never) => Q; lte: (c: string, v: never) => Q; in: (c: string, v: never) => Q }>(query: Q, filters: Filter[] = []): Q {
  let q = query;
  for (const f of filters) q = q[f.op](f.column, f.value as never);
  return q;
}

/** The synchroniser's calls spoken through a supabase client (schema "pos"). */
export function supabaseRemote(client: BackendClient): SyncRemote {
  const subscribeShopTable: SyncRemote['subscribeShopTable'] = (name, table, shopId, onChange) => {
    const channel = client
      .channel(name)
      .on('postgres_changes', { event: '*', schema: 'pos', table, filter: `shop_id=eq.${shopId}` }, (payload) =>
        onChange({ eventType: payload.eventType, new: payload.new as Row, old: payload.old as Row }),
      )
      .subscribe();
    return () => {
      void client.removeChannel(channel);
    };
  };
  return {
    async select(table, query) {
      let q = client.from(table).select(query.columns ?? '*', query.countOnly ? { count: 'exact', head: true } : undefined);
      q = applyFilters(q, query.filters);
      for (const o of query.order ?? []) q = q.order(o.column, { ascending: o.ascending });
      if (query.range) q = q.range(query.range[0], query.range[1]);
      else if (query.limit !== undefined) q = q.limit(query.limit);
      try {
        const { data, error, count } = await q;
        return { data: (data as Row[] | null) ?? null, error: error ? asError(error) : null, count };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async insert(table, row, options = { returning: true }) {
      try {
        if (options.returning === false) {
          const { error } = await client.from(table).insert(row);
          return { data: null, error: error ? asError(error) : null };
        }
        const { data, error } = await client.from(table).insert(row).select().maybeSingle();
        return { data: (data as Row | null) ?? null, error: error ? asError(error) : null };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async update(table, patch, filters) {
      try {
        const { data, error } = await applyFilters(client.from(table).update(patch), filters).select();
        return { data: (data as Row[] | null) ?? null, error: error ? asError(error) : null };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async upsert(table, rows, onConflict) {
      try {
        const { data, error } = await client.from(table).upsert(rows, { onConflict }).select();
        return { data: (data as Row[] | null) ?? null, error: error ? asError(error) : null };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async remove(table, filters, options) {
      try {
        if (options?.returning) {
          const { data, error } = await applyFilters(client.from(table).delete(), filters).select('id');
          return { data: (data as Row[] | null) ?? null, error: error ? asError(error) : null };
        }
        const { error } = await applyFilters(client.from(table).delete(), filters);
        return { data: null, error: error ? asError(error) : null };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async rpc(name, args) {
      try {
        const { data, error } = await client.rpc(name, args);
        return { data: data as unknown, error: error ? asError(error) : null };
      } catch (error) {
        return { data: null, error: asError(error) };
      }
    },
    async upload(bucket, path, body, options) {
      try {
        const { error } = await client.storage.from(bucket).upload(path, body, { cacheControl: '3600', upsert: false, contentType: options?.contentType ?? 'image/png' });
        if (error) return { publicUrl: null, error: asError(error) };
        return { publicUrl: client.storage.from(bucket).getPublicUrl(path).data.publicUrl, error: null };
      } catch (error) {
        return { publicUrl: null, error: asError(error) };
      }
    },
    async removeFiles(bucket, paths) {
      try {
        const { error } = await client.storage.from(bucket).remove(paths);
        return { error: error ? asError(error) : null };
      } catch (error) {
        return { error: asError(error) };
      }
    },
    subscribeTransactions: (shopId, onChange) => subscribeShopTable(`shop-transactions-${shopId}`, 'transactions', shopId, onChange),
    subscribeShopTable,
  };
}
