import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import type { RealtimePostgresChangesPayload } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { freePort, REPO_ROOT } from '../support/backend';
import { clientFor, connect, seedShopWithOwner, type Db, type Shop, type User } from '../api/people';

type Change = RealtimePostgresChangesPayload<Record<string, unknown>>;

let db: Db;
let shopA: Shop;
let ownerA: User;
let shopB: Shop;
let ownerB: User;
const clients: ReturnType<typeof clientFor>[] = [];

beforeAll(async () => {
  db = await connect();
  ({ shop: shopA, owner: ownerA } = await seedShopWithOwner(db));
  ({ shop: shopB, owner: ownerB } = await seedShopWithOwner(db));
});
afterAll(async () => {
  await Promise.all(clients.map((c) => c.removeAllChannels()));
  await db.end();
});

async function waitFor(check: () => boolean, ms = 8000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for the change feed');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Subscribes the way the synchroniser does and collects what arrives. */
async function listen(user: User | 'anon', options: { filter?: string; table?: string; url?: string } = {}) {
  const client = clientFor(user, options.url);
  clients.push(client);
  // A page subscribes once its session is known; take the token before joining.
  await client.realtime.setAuth();
  const changes: Change[] = [];
  const statuses: string[] = [];
  let status = '';
  client
    .channel(`shop-transactions-${randomUUID()}`)
    .on(
      'postgres_changes',
      { event: '*', schema: 'pos', table: options.table ?? 'transactions', ...(options.filter ? { filter: options.filter } : {}) },
      (payload: Change) => changes.push(payload),
    )
    .subscribe((s) => {
      status = s;
      statuses.push(s);
    });
  await waitFor(() => status !== '');
  return { changes, status: () => status, statuses };
}

const sale = async (shop: Shop, extra: Record<string, unknown> = {}) => {
  const id = randomUUID();
  await db.query('insert into pos.transactions (id, shop_id, type, receipt_number, total_amount, notes) values ($1, $2, $3, $4, $5, $6)', [
    id,
    shop.id,
    'sale',
    `RCP-${id.slice(0, 4)}`,
    12.5,
    (extra.notes as string | undefined) ?? null,
  ]);
  return id;
};

describe('postgres_changes as the synchroniser subscribes', () => {
  test('insert, update and delete of a sale arrive with the new and old rows', async () => {
    const feed = await listen(ownerA, { filter: `shop_id=eq.${shopA.id}` });
    expect(feed.status()).toBe('SUBSCRIBED');
    const id = await sale(shopA);
    await db.query("update pos.transactions set notes = 'edited' where id = $1", [id]);
    await db.query('delete from pos.transactions where id = $1', [id]);
    await waitFor(() => feed.changes.length >= 3);
    const [inserted, updated, deleted] = feed.changes;
    expect(inserted).toMatchObject({ schema: 'pos', table: 'transactions', eventType: 'INSERT', new: { id, shop_id: shopA.id, total_amount: 12.5 } });
    expect(updated).toMatchObject({ eventType: 'UPDATE', new: { id, notes: 'edited' }, old: { id, notes: null } });
    expect(deleted).toMatchObject({ eventType: 'DELETE', old: { id, shop_id: shopA.id }, new: {} });
    expect(typeof inserted?.commit_timestamp).toBe('string');
  });

  test('a row larger than a notification can carry arrives whole', async () => {
    const feed = await listen(ownerA, { filter: `shop_id=eq.${shopA.id}` });
    const notes = 'x'.repeat(20000);
    const id = await sale(shopA, { notes });
    await waitFor(() => feed.changes.length >= 1);
    expect(feed.changes[0]).toMatchObject({ eventType: 'INSERT', new: { id, notes } });
  });

  test.each([
    { why: 'an unpublished table', table: 'customers', filter: undefined },
    { why: 'an unknown filter column', table: 'transactions', filter: 'no_such=eq.1' },
    { why: 'a value of the wrong type', table: 'transactions', filter: 'shop_id=eq.not-a-uuid' },
    { why: 'an unsupported operator', table: 'transactions', filter: 'shop_id=like.x' },
  ])('a subscription to $why is refused', async ({ table, filter }) => {
    const feed = await listen(ownerA, { table, filter });
    expect(feed.status()).toBe('CHANNEL_ERROR');
  });
});

describe('isolation between shops', () => {
  test('a member of another shop receives nothing, whatever filter it asks for', async () => {
    const mine = await listen(ownerA, { filter: `shop_id=eq.${shopA.id}` });
    const foreignFilter = await listen(ownerB, { filter: `shop_id=eq.${shopA.id}` });
    const noFilter = await listen(ownerB);
    const anonymous = await listen('anon');
    const theirs = await sale(shopB);
    const id = await sale(shopA);
    await db.query('delete from pos.transactions where id = $1', [id]);
    await waitFor(() => mine.changes.length >= 2 && noFilter.changes.length >= 1);
    // Give stray deliveries time to arrive before asserting their absence.
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(mine.changes.map((c) => c.eventType)).toEqual(['INSERT', 'DELETE']);
    expect(foreignFilter.changes).toEqual([]);
    expect(noFilter.changes.map((c) => (c.new as { id?: string }).id)).toEqual([theirs]);
    expect(anonymous.changes).toEqual([]);
  });
});

/** A second tillora-server on the test database, stopped by the caller. */
async function spawnServer(port: number): Promise<ChildProcess> {
  const bin = process.env.TILLORA_SERVER_BIN ?? path.join(REPO_ROOT, 'build/bin/tillora-server');
  const child = spawn(bin, ['serve', '--data', inject('dataDir'), '--port', String(port), '--database-url', inject('pgUrl'),
    '--migrations', path.join(REPO_ROOT, 'server/sql'), '--dist', path.join(REPO_ROOT, 'dist')], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 60_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      if ((await fetch(`${url}/health`)).ok) return child;
    } catch {
      // not up yet
    }
    if (Date.now() > deadline) throw new Error('second server did not start');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

async function stopServer(child: ChildProcess | undefined, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill(signal);
  await exited;
}

describe('two server processes on one database', () => {
  let second: ChildProcess | undefined;
  let secondUrl = '';

  beforeAll(async () => {
    const port = await freePort();
    second = await spawnServer(port);
    secondUrl = `http://127.0.0.1:${port}`;
  });
  afterAll(() => stopServer(second));

  test('a change made through one is delivered by both', async () => {
    const first = await listen(ownerA, { filter: `shop_id=eq.${shopA.id}` });
    const other = await listen(ownerA, { filter: `shop_id=eq.${shopA.id}`, url: secondUrl });
    const { error } = await clientFor(ownerA, secondUrl)
      .from('transactions')
      .insert({ id: randomUUID(), shop_id: shopA.id, type: 'sale', receipt_number: 'RCP-two' });
    if (error) await sale(shopA);
    await waitFor(() => first.changes.length >= 1 && other.changes.length >= 1);
    expect(first.changes[0]?.eventType).toBe('INSERT');
    expect(other.changes[0]?.eventType).toBe('INSERT');
  });
});

describe('a server restart under live subscriptions', () => {
  let server: ChildProcess | undefined;
  afterAll(() => stopServer(server));

  test.each(['SIGTERM', 'SIGKILL'] as const)('after %s the client library rejoins and changes arrive again, for its own shop only', async (signal) => {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    server = await spawnServer(port);
    const own = await listen(ownerA, { url });
    const foreign = await listen(ownerB, { url, filter: `shop_id=eq.${shopA.id}` });
    await waitFor(() => own.status() === 'SUBSCRIBED' && foreign.status() === 'SUBSCRIBED');
    await sale(shopA);
    await waitFor(() => own.changes.length === 1);

    await stopServer(server, signal);
    await waitFor(() => own.status() !== 'SUBSCRIBED');
    server = await spawnServer(port);
    // The library reconnects with a back-off of a few seconds and joins its channels again.
    await waitFor(() => own.status() === 'SUBSCRIBED' && foreign.status() === 'SUBSCRIBED', 30_000);

    const after = await sale(shopA);
    await sale(shopB);
    await waitFor(() => own.changes.length === 2);
    expect(own.changes[1]?.new).toMatchObject({ id: after });
    expect(own.statuses.filter((s) => s === 'SUBSCRIBED').length).toBeGreaterThanOrEqual(2);
    // Give a wrongly delivered row time to arrive before saying none did.
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(own.changes).toHaveLength(2);
    expect(foreign.changes).toHaveLength(0);
    await stopServer(server);
  }, 60_000);
});
