import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { connect, type Db, seedShop, seedUser } from './support';

const SQL_DIR = fileURLToPath(new URL('../../sql/', import.meta.url));

// Everything the migrations define, in a form that compares as text: a second run must
// leave every line of it as it was.
const SNAPSHOT_QUERIES: Record<string, string> = {
  columns: `
    select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, a.attgenerated,
           pg_get_expr(d.adbin, d.adrelid), a.attacl::text
    from pg_attribute a
    join pg_class c on c.oid = a.attrelid
    left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
    where c.relnamespace in ('auth'::regnamespace, 'pos'::regnamespace, 'pos_private'::regnamespace)
      and c.relkind in ('r', 'v') and a.attnum > 0 and not a.attisdropped
    order by 1, 2`,
  tables: `
    select c.relname, c.relkind, c.relrowsecurity, c.relacl::text, pg_get_viewdef(c.oid), c.reloptions::text
    from pg_class c
    where c.relnamespace in ('auth'::regnamespace, 'pos'::regnamespace, 'pos_private'::regnamespace)
      and c.relkind in ('r', 'v')
    order by 1`,
  constraints: `
    select conrelid::regclass::text, conname, pg_get_constraintdef(oid)
    from pg_constraint
    where connamespace in ('auth'::regnamespace, 'pos'::regnamespace, 'pos_private'::regnamespace)
    order by 1, 2`,
  indexes: `
    select schemaname, tablename, indexname, indexdef from pg_indexes
    where schemaname in ('auth', 'pos', 'pos_private') order by 1, 2, 3`,
  policies: `
    select tablename, policyname, permissive, roles::text, cmd, qual, with_check from pg_policies
    where schemaname = 'pos' order by 1, 2`,
  functions: `
    select p.oid::regprocedure::text, p.prosrc, p.prosecdef, p.provolatile, p.proisstrict,
           p.proconfig::text, p.proacl::text
    from pg_proc p
    where p.pronamespace in ('auth'::regnamespace, 'pos'::regnamespace, 'pos_private'::regnamespace)
    order by 1`,
  triggers: `
    select tgrelid::regclass::text, tgname, pg_get_triggerdef(oid) from pg_trigger
    where not tgisinternal order by 1, 2`,
  roles: `
    select r.rolname, r.rolcanlogin, r.rolinherit, r.rolbypassrls,
           array(select g.rolname from pg_auth_members m join pg_roles g on g.oid = m.roleid
                 where m.member = r.oid order by 1)::text
    from pg_roles r where r.rolname in ('anon', 'authenticated', 'service_role', 'authenticator')
    order by 1`,
  schemas: `
    select nspname, nspacl::text from pg_namespace where nspname in ('auth', 'pos', 'pos_private') order by 1`,
  defaultPrivileges: `
    select defaclrole::regrole::text, defaclnamespace::regnamespace::text, defaclobjtype, defaclacl::text
    from pg_default_acl order by 1, 2, 3`,
};

async function snapshot(db: Db): Promise<Record<string, string[]>> {
  const result: Record<string, string[]> = {};
  for (const [name, sql] of Object.entries(SNAPSHOT_QUERIES)) {
    const { rows } = await db.query({ text: sql, rowMode: 'array' });
    result[name] = rows.map((row) => JSON.stringify(row));
  }
  return result;
}

let db: Db;

beforeAll(async () => {
  db = await connect();
});

afterAll(async () => {
  await db?.end();
});

describe('migrations', () => {
  it('are numbered files applied in name order', async () => {
    const files = (await readdir(SQL_DIR)).filter((f) => f.endsWith('.sql'));
    expect(files.length).toBeGreaterThan(0);
    for (const file of files) expect(file).toMatch(/^\d{4}_[a-z0-9_]+\.sql$/);
  });

  it('applied a second time change nothing, raise no error and keep the data', async () => {
    // A shop with settings and a sale, to show that a second run leaves rows alone.
    const owner = await seedUser(db);
    const shop = await seedShop(db, { owner });
    await db.query(
      `insert into pos.shop_settings (shop_id, vat_rate, receipt_show_shop_name, inventory_categories)
       values ($1, 17.5, false, '["Phones"]')`,
      [shop.id],
    );
    await db.query("insert into pos.transactions (shop_id, total_amount, receipt_number) values ($1, 12.34, 'RCP-1')", [shop.id]);
    const rowsOf = async () =>
      (
        await db.query(
          `select to_jsonb(s) - 'id' as settings, (select jsonb_agg(to_jsonb(t)) from pos.transactions t where t.shop_id = $1) as sales
           from pos.shop_settings s where s.shop_id = $1`,
          [shop.id],
        )
      ).rows;
    const before = await snapshot(db);
    const rowsBefore = await rowsOf();

    const files = (await readdir(SQL_DIR)).filter((f) => f.endsWith('.sql')).sort();
    for (const file of files) {
      const sql = await readFile(path.join(SQL_DIR, file), 'utf8');
      await db.query('begin');
      try {
        await db.query(sql);
        await db.query('commit');
      } catch (error) {
        await db.query('rollback');
        throw new Error(`${file} failed on its second run: ${(error as Error).message}`, { cause: error });
      }
    }

    const after = await snapshot(db);
    for (const name of Object.keys(SNAPSHOT_QUERIES)) expect({ [name]: after[name] }).toEqual({ [name]: before[name] });
    expect(await rowsOf()).toEqual(rowsBefore);
  });
});
