import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asCaller, connect, type Db, seedShop, seedUser, type Shop, sqlState, type User } from './support';

let db: Db;
let shop: Shop;
let clerk: User;

beforeAll(async () => {
  db = await connect();
  clerk = await seedUser(db);
  shop = await seedShop(db, { members: [clerk] });
});

afterAll(async () => {
  await db?.end();
});

// The tables and the view the client reads and writes, all in schema "pos".
const CATALOGUE = [
  'shops', 'shop_members', 'user_profiles', 'shop_settings', 'payment_gateways', 'payment_terminals', 'promo_codes',
  'transactions', 'repairs', 'repair_drafts', 'repair_photos', 'customers', 'inventory', 'pos_services',
  'inventory_pos_services', 'inventory_photos', 'stock_batches', 'stock_audit_log', 'inventory_audit_log', 'staff',
  'staff_weekly_rest_days', 'staff_leave_requests', 'staff_leave_entitlements', 'staff_metric_configs',
  'platform_email_templates', 'platform_email_routing', 'platform_email_branding', 'platform_receipt_branding',
  'admin_audit_log',
];

describe('the catalogue', () => {
  it('has every table, each under row security, and the daily sales view', async () => {
    const { rows } = await db.query(
      `select relname, relkind, relrowsecurity from pg_class
       where relnamespace = 'pos'::regnamespace and relkind in ('r', 'v') order by relname`,
    );
    const tables = rows.filter((r) => r.relkind === 'r');
    expect(tables.map((r) => r.relname)).toEqual(expect.arrayContaining(CATALOGUE));
    expect(tables.filter((r) => !r.relrowsecurity).map((r) => r.relname)).toEqual([]);
    expect(rows.find((r) => r.relname === 'v_daily_sales')?.relkind).toBe('v');
  });

  it('stores a device-made sale as it was sent, JSON and money included', async () => {
    const id = randomUUID();
    const sale = {
      id,
      shop_id: shop.id,
      created_at: '2026-05-22T09:30:00.000Z',
      type: 'sale',
      receipt_number: 'RCP-260522-' + id.slice(0, 4),
      subtotal: '24.99',
      total_amount: '24.99',
      items: [{ id: 'l1', name: 'Case', qty: 1, unit_price: 24.99, line_total: 24.99 }],
      payment_details: { cash_received: 30, change_due: 5.01 },
      staff_id: 'staff-1',
    };
    await asCaller(db, clerk, () =>
      db.query(
        `insert into pos.transactions select * from jsonb_populate_record(null::pos.transactions, $1)`,
        [JSON.stringify(sale)],
      ),
    );
    const { rows } = await db.query(
      `select created_at, subtotal::text, items, payment_details, staff_id from pos.transactions where id = $1`,
      [id],
    );
    expect(rows[0]).toEqual({
      created_at: new Date(sale.created_at),
      subtotal: '24.99',
      items: sale.items,
      payment_details: sale.payment_details,
      staff_id: 'staff-1',
    });
  });
});

describe('upsert targets', () => {
  it('one settings row per shop, upserted on shop_id', async () => {
    const upsert = (vat: number) =>
      asCaller(db, clerk, () =>
        db.query(
          `insert into pos.shop_settings (shop_id, vat_rate) values ($1, $2)
           on conflict (shop_id) do update set vat_rate = excluded.vat_rate`,
          [shop.id, vat],
        ),
      );
    await upsert(20);
    await upsert(17.5);
    const { rows } = await db.query('select vat_rate::float8 as vat, receipt_show_shop_name from pos.shop_settings where shop_id = $1', [shop.id]);
    expect(rows).toEqual([{ vat: 17.5, receipt_show_shop_name: true }]);
  });

  it('links between a stock item and a till button merge on the pair', async () => {
    const [item, button] = [randomUUID(), randomUUID()];
    const link = (id: string) =>
      asCaller(db, clerk, () =>
        db.query(
          `insert into pos.inventory_pos_services (id, shop_id, inventory_id, pos_service_id) values ($1, $2, $3, $4)
           on conflict (inventory_id, pos_service_id) do update set shop_id = excluded.shop_id`,
          [id, shop.id, item, button],
        ),
      );
    await link(randomUUID());
    await link(randomUUID()); // another device made its own id for the same link
    const { rows } = await db.query('select count(*)::int as n from pos.inventory_pos_services where inventory_id = $1', [item]);
    expect(rows[0].n).toBe(1);
    expect(
      await sqlState(db.query('insert into pos.inventory_pos_services (shop_id, inventory_id, pos_service_id) values ($1, $2, $3)', [shop.id, item, button])),
    ).toBe('23505');
  });
});

describe('timestamps', () => {
  async function customer(id: string) {
    const { rows } = await db.query('select created_at, updated_at from pos.customers where id = $1', [id]);
    return rows[0] as { created_at: Date; updated_at: Date };
  }

  it("keep a device's own edit times, and stamp changes that carry none", async () => {
    const id = randomUUID();
    const edited = '2026-01-10T08:00:00.000Z';
    await asCaller(db, clerk, () =>
      db.query('insert into pos.customers (id, shop_id, name, created_at, updated_at) values ($1, $2, $3, $4, $4)', [id, shop.id, 'Ann', edited]),
    );
    expect((await customer(id)).updated_at).toEqual(new Date(edited));

    const later = '2026-01-11T09:00:00.000Z';
    await asCaller(db, clerk, () => db.query("update pos.customers set name = 'Ann B', updated_at = $2 where id = $1", [id, later]));
    expect((await customer(id)).updated_at).toEqual(new Date(later));

    await asCaller(db, clerk, () => db.query("update pos.customers set name = 'Ann C', created_at = null where id = $1", [id]));
    const after = await customer(id);
    expect(after.updated_at.getTime()).toBeGreaterThan(Date.now() - 60_000);
    expect(after.created_at).toEqual(new Date(edited));
  });

  it('fills both on an insert without them', async () => {
    const id = randomUUID();
    await db.query('insert into pos.customers (id, shop_id, created_at, updated_at) values ($1, $2, null, null)', [id, shop.id]);
    const row = await customer(id);
    expect(row.created_at).toBeInstanceOf(Date);
    expect(row.updated_at).toBeInstanceOf(Date);
  });
});

describe('records kept by the database', () => {
  it.each([
    ['Ana', 'Smith', 'Ana Smith'],
    [' Ana ', '', 'Ana'],
    ['Ana', null, 'Ana'],
  ])('a staff member named %j %j is shown as %j whatever name the device sends', async (first, last, name) => {
    const id = randomUUID();
    await asCaller(db, clerk, () =>
      db.query("insert into pos.staff (id, shop_id, first_name, last_name, name) values ($1, $2, $3, $4, 'stale')", [id, shop.id, first, last]),
    );
    const { rows } = await db.query('select name from pos.staff where id = $1', [id]);
    expect(rows[0].name).toBe(name);
  });

  it('a sale pointing at a missing repair is refused with 23503 and kept once the link is dropped', async () => {
    const id = randomUUID();
    const insert = (repairId: string | null) =>
      asCaller(db, clerk, () =>
        db.query('insert into pos.transactions (id, shop_id, repair_id, total_amount) values ($1, $2, $3, 10)', [id, shop.id, repairId]),
      );
    expect(await sqlState(insert(randomUUID()))).toBe('23503');
    expect(await sqlState(insert(null))).toBe('ok');
  });

  it("deleting a repair keeps its payments, without the link", async () => {
    const [repair, payment] = [randomUUID(), randomUUID()];
    await db.query('insert into pos.repairs (id, shop_id) values ($1, $2)', [repair, shop.id]);
    await db.query("insert into pos.transactions (id, shop_id, type, repair_id, total_amount) values ($1, $2, 'repair_payment', $3, 60)", [
      payment,
      shop.id,
      repair,
    ]);
    await asCaller(db, clerk, () => db.query('delete from pos.repairs where id = $1', [repair]));
    const { rows } = await db.query('select repair_id, total_amount::float8 as total from pos.transactions where id = $1', [payment]);
    expect(rows).toEqual([{ repair_id: null, total: 60 }]);
  });
});
