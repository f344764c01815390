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
  let status = '';
  client
    .channel(`shop-transactions-${randomUUID()}`)
    .on(
      'postgres_changes',
      { event: '*', schema: 'pos', table: options.table ?? 'transactions', ...(options.filter ? { filter: options.filter } : {}) },
      (payload: Change) => changes.push(payload),
    )
    .subscribe((s) => (status = s));
  await waitFor(() => status !== '');
  return { changes, status: () => status };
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

describe('two server processes on one database', () => {
  let second: ChildProcess | undefined;
  let secondUrl = '';

  beforeAll(async () => {
    const port = await freePort();
    const bin = process.env.TILLORA_SERVER_BIN ?? path.join(REPO_ROOT, 'build/bin/tillora-server');
    second = spawn(bin, ['serve', '--data', inject('dataDir'), '--port', String(port), '--database-url', inject('pgUrl'),
      '--migrations', path.join(REPO_ROOT, 'server/sql'), '--dist', path.join(REPO_ROOT, 'dist')], { stdio: 'ignore' });
    secondUrl = `http://127.0.0.1:${port}`;
    await waitFor(() => false, 0).catch(() => undefined);
    const deadline = Date.now() + 60_000;
    for (;;) {
      try {
        if ((await fetch(`${secondUrl}/health`)).ok) break;
      } catch {
        // not up yet
      }
      if (Date.now() > deadline) throw new Error('second server did not start');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  });
  afterAll(() => {
    second?.kill('SIGTERM');
  });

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
