/**
 * Helpers for the database tests: connections, shops and users made for one test, and
 * running statements as a signed-in user, as anon or as a platform administrator the
 * way the server does for a request (a transaction with the role and the JWT claims).
 */
import { randomUUID } from 'node:crypto';
import pg from 'pg';
import { inject } from 'vitest';

export type Db = pg.Client;

/** A new superuser connection to the test database. */
export async function connect(): Promise<Db> {
  const client = new pg.Client({ connectionString: inject('pgUrl') });
  await client.connect();
  return client;
}

export interface User {
  id: string;
  email: string;
}

/** An account of the auth service (its profile is made by the database). */
export async function seedUser(db: Db, options: { confirmed?: boolean; email?: string } = {}): Promise<User> {
  const id = randomUUID();
  const email = options.email ?? `user-${id}@example.test`;
  await db.query(
    'insert into auth.users (id, email, email_confirmed_at) values ($1, $2, case when $3 then now() end)',
    [id, email, options.confirmed ?? true],
  );
  return { id, email };
}

export interface Shop {
  id: string;
  name: string;
}

/** A shop with an optional owner and members (role "member"). */
export async function seedShop(db: Db, options: { owner?: User; members?: User[] } = {}): Promise<Shop> {
  const id = randomUUID();
  const name = `Shop ${id.slice(0, 8)}`;
  await db.query('insert into pos.shops (id, name, owner_user_id) values ($1, $2, $3)', [
    id,
    name,
    options.owner?.id ?? null,
  ]);
  for (const member of options.members ?? []) {
    await db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [id, member.id]);
  }
  return { id, name };
}

export async function makeAdmin(db: Db, user: User): Promise<void> {
  await db.query('update pos.user_profiles set is_super_admin = true where id = $1', [user.id]);
}

/** Who a request runs as: a signed-in user, or the anonymous key. */
export type Caller = User | 'anon';

function claimsOf(caller: Caller): string {
  return caller === 'anon'
    ? JSON.stringify({ role: 'anon' })
    : JSON.stringify({ sub: caller.id, email: caller.email, role: 'authenticated', aud: 'authenticated' });
}

/**
 * Runs `work` in a transaction as the caller, the way the server runs a request, and
 * commits (or rolls back on error). The work's result is returned.
 */
export async function asCaller<T>(db: Db, caller: Caller, work: () => Promise<T>, options: { rollback?: boolean } = {}): Promise<T> {
  await db.query('begin');
  try {
    await db.query(caller === 'anon' ? 'set local role anon' : 'set local role authenticated');
    await db.query("select set_config('request.jwt.claims', $1, true)", [claimsOf(caller)]);
    const result = await work();
    await db.query(options.rollback ? 'rollback' : 'commit');
    return result;
  } catch (error) {
    await db.query('rollback');
    throw error;
  }
}

/** The SQLSTATE of a failed statement, or "ok" when it succeeded. */
export async function sqlState(work: Promise<unknown>): Promise<string> {
  try {
    await work;
    return 'ok';
  } catch (error) {
    return (error as { code?: string }).code ?? String(error);
  }
}
