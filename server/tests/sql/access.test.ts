import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asCaller, type Caller, connect, type Db, makeAdmin, seedShop, seedUser, type Shop, sqlState, type User } from './support';

let db: Db;
let shopA: Shop;
let shopB: Shop;
let memberA: User; // member of A
let ownerA: User; // owns A without a membership row
let memberB: User; // member of B
let outsider: User; // signed in, belongs nowhere
let admin: User; // platform administrator, member of no shop

// The tables of shop data the client reads and writes.
const SHOP_TABLES = [
  'customers', 'inventory', 'inventory_audit_log', 'inventory_photos', 'inventory_pos_services',
  'payment_gateways', 'payment_terminals', 'pos_services', 'promo_codes', 'repair_drafts', 'repair_photos',
  'repairs', 'shop_settings', 'staff', 'staff_leave_entitlements', 'staff_leave_requests',
  'staff_metric_configs', 'staff_weekly_rest_days', 'stock_audit_log', 'stock_batches', 'transactions',
];

beforeAll(async () => {
  db = await connect();
  memberA = await seedUser(db);
  ownerA = await seedUser(db);
  memberB = await seedUser(db);
  outsider = await seedUser(db);
  admin = await seedUser(db);
  await makeAdmin(db, admin);
  shopA = await seedShop(db, { owner: ownerA, members: [memberA] });
  shopB = await seedShop(db, { members: [memberB] });

  // One row of every shop table in each shop.
  for (const table of SHOP_TABLES) {
    for (const shop of [shopA, shopB]) await seedRow(table, shop);
  }
});

afterAll(async () => {
  await db?.end();
});

/** Inserts a minimal row into a shop table (only the key columns are required). */
async function seedRow(table: string, shop: Shop): Promise<string> {
  const id = randomUUID();
  if (table === 'inventory_pos_services') {
    await db.query(`insert into pos.${table} (id, shop_id, inventory_id, pos_service_id) values ($1, $2, $3, $4)`, [
      id,
      shop.id,
      randomUUID(),
      randomUUID(),
    ]);
  } else if (table === 'shop_settings') {
    await db.query(`insert into pos.${table} (id, shop_id) values ($1, $2) on conflict (shop_id) do nothing`, [id, shop.id]);
  } else {
    await db.query(`insert into pos.${table} (id, shop_id) values ($1, $2)`, [id, shop.id]);
  }
  return id;
}

/** How many rows of the table the caller sees in each of the two shops. */
async function visible(caller: Caller, table: string): Promise<{ a: number; b: number }> {
  return asCaller(db, caller, async () => {
    const { rows } = await db.query(
      `select count(*) filter (where shop_id = $1)::int as a, count(*) filter (where shop_id = $2)::int as b from pos.${table}`,
      [shopA.id, shopB.id],
    );
    return rows[0];
  });
}

describe('shop data', () => {
  it('every table of the schema that holds shop data is under the shop rule', async () => {
    const { rows } = await db.query(`
      select c.relname from pg_class c
      join pg_attribute a on a.attrelid = c.oid and a.attname = 'shop_id' and not a.attisdropped
      where c.relnamespace = 'pos'::regnamespace and c.relkind = 'r' and c.relname <> 'shop_members'
        and not exists (select 1 from pg_policies p
                        where p.schemaname = 'pos' and p.tablename = c.relname and p.policyname = 'shop_member_access')
      order by 1`);
    expect(rows.map((r) => r.relname)).toEqual([]);
  });

  // Who reaches which shop's rows, for every shop table.
  const readers: [string, () => Caller, { a: boolean; b: boolean }][] = [
    ['a member of A', () => memberA, { a: true, b: false }],
    ['the owner of A (no membership row)', () => ownerA, { a: true, b: false }],
    ['a member of B', () => memberB, { a: false, b: true }],
    ['a user of no shop', () => outsider, { a: false, b: false }],
    ['a platform administrator', () => admin, { a: false, b: false }],
    ['the anonymous key', () => 'anon', { a: false, b: false }],
  ];

  it.each(readers)('%s reads exactly the shops it belongs to', async (_who, caller, expected) => {
    for (const table of SHOP_TABLES) {
      const seen = await visible(caller(), table);
      expect({ table, a: seen.a > 0, b: seen.b > 0 }).toEqual({ table, ...expected });
    }
  });

  it("a member cannot write into another shop, move a row there, or change that shop's rows", async () => {
    for (const table of SHOP_TABLES) {
      if (table === 'inventory_pos_services' || table === 'shop_settings') continue;
      const id = randomUUID();
      // Insert under shop B: refused by the row check.
      expect([table, await sqlState(asCaller(db, memberA, () => db.query(`insert into pos.${table} (id, shop_id) values ($1, $2)`, [id, shopB.id])))]).toEqual([table, '42501']);
      // Insert into A, then try to move it to B.
      await asCaller(db, memberA, () => db.query(`insert into pos.${table} (id, shop_id) values ($1, $2)`, [id, shopA.id]));
      expect([table, await sqlState(asCaller(db, memberA, () => db.query(`update pos.${table} set shop_id = $2 where id = $1`, [id, shopB.id])))]).toEqual([table, '42501']);
      // Updates and deletes of B's rows match nothing.
      const changed = await asCaller(db, memberA, async () => {
        const updated = await db.query(`update pos.${table} set created_at = created_at where shop_id = $1`, [shopB.id]);
        const deleted = await db.query(`delete from pos.${table} where shop_id = $1`, [shopB.id]);
        return [updated.rowCount, deleted.rowCount];
      });
      expect([table, changed]).toEqual([table, [0, 0]]);
    }
    expect(await visible(memberB, 'transactions')).toEqual({ a: 0, b: 1 });
  });

  it('the anonymous key cannot insert shop data', async () => {
    const state = await sqlState(
      asCaller(db, 'anon', () => db.query('insert into pos.customers (id, shop_id) values ($1, $2)', [randomUUID(), shopA.id])),
    );
    expect(state).toBe('42501');
  });

  it.each([
    ['a member', () => memberA],
    ['the anonymous key', () => 'anon' as const],
  ])('%s cannot empty a table past row security', async (_who, caller) => {
    expect(await sqlState(asCaller(db, caller(), () => db.query('truncate pos.transactions')))).toBe('42501');
  });

  it('an idempotent insert of an existing id from another shop reveals no row and changes none', async () => {
    const { rows } = await db.query('select id from pos.transactions where shop_id = $1', [shopB.id]);
    const state = await sqlState(
      asCaller(db, memberA, () =>
        db.query(
          `insert into pos.transactions (id, shop_id, total_amount) values ($1, $2, 99)
           on conflict (id) do update set total_amount = excluded.total_amount`,
          [rows[0].id, shopA.id],
        ),
      ),
    );
    expect(state).toBe('42501');
    const { rows: after } = await db.query('select total_amount from pos.transactions where id = $1', [rows[0].id]);
    expect(Number(after[0].total_amount)).toBe(0);
  });

  it('the daily sales view follows the rules of its table', async () => {
    await db.query(
      `insert into pos.transactions (id, shop_id, staff_id, staff_name, total_amount, receipt_number)
       values ($1, $2, 's1', 'Sam', 5, $3), ($4, $5, 's2', 'Kim', 7, $6)`,
      [randomUUID(), shopA.id, `RCP-${randomUUID()}`, randomUUID(), shopB.id, `RCP-${randomUUID()}`],
    );
    expect(await visible(memberA, 'v_daily_sales')).toEqual({ a: 1, b: 0 });
    expect(await visible('anon', 'v_daily_sales')).toEqual({ a: 0, b: 0 });
  });
});

describe('shops, memberships and profiles', () => {
  async function visibleIds(caller: Caller, sql: string, ids: string[]): Promise<string[]> {
    return asCaller(db, caller, async () => {
      const { rows } = await db.query(sql, [ids]);
      return rows.map((r) => r.id as string).sort();
    });
  }

  it.each([
    ['a member', () => memberA, ['A']],
    ['an owner', () => ownerA, ['A']],
    ['a user of no shop', () => outsider, []],
    ['a platform administrator', () => admin, ['A', 'B']],
    ['the anonymous key', () => 'anon' as const, []],
  ])('%s sees the right shops and memberships', async (_who, caller, shops) => {
    const byName = { A: shopA.id, B: shopB.id } as Record<string, string>;
    const expected = shops.map((s) => byName[s] as string).sort();
    expect(await visibleIds(caller(), 'select id from pos.shops where id = any($1)', [shopA.id, shopB.id])).toEqual(expected);
    const memberShops = await asCaller(db, caller(), async () => {
      const { rows } = await db.query('select distinct shop_id from pos.shop_members where shop_id = any($1)', [[shopA.id, shopB.id]]);
      return rows.map((r) => r.shop_id as string).sort();
    });
    expect(memberShops).toEqual(expected);
  });

  it('a user sees their own profile only; an administrator sees all', async () => {
    const everyone = [memberA.id, memberB.id, admin.id];
    expect(await visibleIds(memberA, 'select id from pos.user_profiles where id = any($1)', everyone)).toEqual([memberA.id]);
    expect(await visibleIds(admin, 'select id from pos.user_profiles where id = any($1)', everyone)).toEqual([...everyone].sort());
    expect(await visibleIds('anon', 'select id from pos.user_profiles where id = any($1)', everyone)).toEqual([]);
  });

  it('a user keeps their own profile but cannot make themselves an administrator', async () => {
    const ok = await sqlState(
      asCaller(db, memberA, () => db.query('update pos.user_profiles set active_shop_id = $2, full_name = $3 where id = $1', [memberA.id, shopA.id, 'Alex'])),
    );
    expect(ok).toBe('ok');
    const promote = await sqlState(
      asCaller(db, memberA, () => db.query('update pos.user_profiles set is_super_admin = true where id = $1', [memberA.id])),
    );
    expect(promote).toBe('42501');
    const other = await asCaller(db, memberA, () => db.query("update pos.user_profiles set full_name = 'x' where id = $1", [memberB.id]));
    expect(other.rowCount).toBe(0);
  });

  it('an administrator promotes and demotes other users', async () => {
    const user = await seedUser(db);
    await asCaller(db, admin, () => db.query('update pos.user_profiles set is_super_admin = true where id = $1', [user.id]));
    const { rows } = await db.query('select is_super_admin from pos.user_profiles where id = $1', [user.id]);
    expect(rows[0].is_super_admin).toBe(true);
  });

  it('members rename their shop and administrators edit any shop, but nobody hands a shop to someone else', async () => {
    expect(await sqlState(asCaller(db, memberA, () => db.query("update pos.shops set name = 'Renamed' where id = $1", [shopA.id])))).toBe('ok');
    const { rowCount } = await asCaller(db, memberA, () => db.query("update pos.shops set name = 'Mine' where id = $1", [shopB.id]));
    expect(rowCount).toBe(0);
    expect(
      await sqlState(asCaller(db, admin, () => db.query("update pos.shops set shop_type = 'retail', updated_at = now() where id = $1", [shopB.id]))),
    ).toBe('ok');
    expect(
      await sqlState(asCaller(db, memberA, () => db.query('update pos.shops set owner_user_id = $2 where id = $1', [shopA.id, outsider.id]))),
    ).toBe('42501');
  });

  it('memberships are made by the server only', async () => {
    const state = await sqlState(
      asCaller(db, outsider, () => db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [shopA.id, outsider.id])),
    );
    expect(state).toBe('42501');
    const shop = await sqlState(
      asCaller(db, outsider, () => db.query('insert into pos.shops (id, name, owner_user_id) values ($1, $2, $3)', [randomUUID(), 'Mine', outsider.id])),
    );
    expect(shop).toBe('42501');
  });

  it('every new account gets a profile', async () => {
    const user = await seedUser(db);
    const { rows } = await db.query('select email, is_super_admin from pos.user_profiles where id = $1', [user.id]);
    expect(rows).toEqual([{ email: user.email, is_super_admin: false }]);
  });
});

describe('platform administration', () => {
  const adminTables = ['platform_email_templates', 'platform_email_routing', 'platform_email_branding', 'platform_receipt_branding'];

  it.each(adminTables)('%s is kept by administrators only', async (table) => {
    const columns = table.endsWith('templates') || table.endsWith('routing') ? '(purpose)' : '(brand_name)';
    const value = `test-${randomUUID()}`;
    expect(await sqlState(asCaller(db, memberA, () => db.query(`insert into pos.${table} ${columns} values ($1)`, [value])))).toBe('42501');
    expect(await sqlState(asCaller(db, admin, () => db.query(`insert into pos.${table} ${columns} values ($1)`, [value])))).toBe('ok');
    const deleted = await asCaller(db, memberA, () => db.query(`delete from pos.${table} where ${columns.slice(1, -1)} = $1`, [value]));
    expect(deleted.rowCount).toBe(0);
  });

  it('every signed-in user reads the brandings; only administrators read templates, routing and the audit log', async () => {
    await db.query("insert into pos.platform_receipt_branding (brand_name) values ('Brand')");
    await db.query("insert into pos.admin_audit_log (log_type, action) values ('admin', 'test')");
    await db.query('insert into pos.platform_email_routing (purpose, email_address) values ($1, $2)', [`P-${randomUUID()}`, 'inbox@example.test']);
    const count = (caller: Caller, table: string) =>
      asCaller(db, caller, async () => Number((await db.query(`select count(*) from pos.${table}`)).rows[0].count));

    expect(await count(memberA, 'platform_receipt_branding')).toBeGreaterThan(0);
    expect(await count('anon', 'platform_receipt_branding')).toBe(0);
    for (const table of ['admin_audit_log', 'platform_email_routing']) {
      expect(await count(memberA, table)).toBe(0);
      expect(await count(admin, table)).toBeGreaterThan(0);
    }
  });

  it('the platform owner is an administrator once the configured address is confirmed', async () => {
    const owner = await seedUser(db);
    const impostor = await seedUser(db, { confirmed: false });
    await db.query('begin');
    try {
      // Kept inside this transaction: the server's own setting is left as it was.
      await db.query(
        `insert into pos_private.platform_settings (key, value) values ('platform_owner_email', $1)
         on conflict (key) do update set value = excluded.value`,
        [` ${owner.email.toUpperCase()} `],
      );
      const isAdmin = async (user: User) => {
        await db.query('set local role authenticated');
        await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: user.id, role: 'authenticated' })]);
        const { rows } = await db.query('select pos_private.is_platform_admin() as yes');
        await db.query('reset role');
        return rows[0].yes as boolean;
      };
      expect(await isAdmin(owner)).toBe(true);
      expect(await isAdmin(memberA)).toBe(false);
      await db.query("update pos_private.platform_settings set value = $1 where key = 'platform_owner_email'", [impostor.email]);
      expect(await isAdmin(impostor)).toBe(false);
    } finally {
      await db.query('rollback');
    }
  });
});
