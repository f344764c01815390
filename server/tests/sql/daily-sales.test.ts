import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asCaller, connect, type Db, seedShop, seedUser, type Shop, type User } from './support';

let db: Db;
let shop: Shop;
let clerk: User;

interface Sale {
  staff?: string | null;
  type?: string;
  day?: string;
  at?: string;
  total?: number;
  items?: unknown;
  repair?: string;
  receipt?: string;
}

const STAFF_NAMES: Record<string, string> = { ana: 'Ana Smith', ben: 'Ben Jones' };

async function sell(sale: Sale): Promise<void> {
  await db.query(
    `insert into pos.transactions (id, shop_id, created_at, type, total_amount, items, repair_id, staff_id, staff_name, receipt_number)
     values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
    [
      randomUUID(),
      shop.id,
      `${sale.day ?? '2026-03-02'}T${sale.at ?? '12:00'}:00Z`,
      sale.type ?? 'sale',
      sale.total ?? 0,
      JSON.stringify(sale.items ?? []),
      sale.repair ?? null,
      sale.staff === undefined ? 'ana' : sale.staff,
      sale.staff ? STAFF_NAMES[sale.staff] : sale.staff === undefined ? STAFF_NAMES.ana : null,
      sale.receipt ?? `RCP-${randomUUID().slice(0, 8)}`,
    ],
  );
}

beforeAll(async () => {
  db = await connect();
  await db.query("set timezone = 'UTC'");
  clerk = await seedUser(db);
  shop = await seedShop(db, { members: [clerk] });
  const repair = randomUUID();
  await db.query('insert into pos.repairs (id, shop_id) values ($1, $2)', [repair, shop.id]);

  // Ana, 2 March
  await sell({ items: [{ line_total: 10 }, { unit_price: 2.5, qty: 2 }] }); // retail 15
  await sell({ type: 'repair_payment', total: 60 }); // repair 60 (no lines)
  await sell({ items: [{ line_total: 40, repair_id: repair }, { line_total: 5 }] }); // a line pays a repair: repair 45
  await sell({ items: [{ id: `deposit-${repair}-1`, source: 'service', line_total: 25 }] }); // repair deposit line: repair 25
  await sell({ type: 'refund', total: -10, items: [{ line_total: 10 }] }); // retail -10
  await sell({ items: [{ line_total: 20 }, { line_kind: 'trade_in', line_total: -50 }], total: -30 }); // trade-in skipped: retail 20
  await sell({ items: JSON.stringify([{ line_total: 7 }]) }); // lines kept as text: retail 7
  await sell({ receipt: `RCP-DUP-${shop.id}`, at: '10:00', items: [{ line_total: 1 }] }); // replaced by the later copy
  await sell({ receipt: `RCP-DUP-${shop.id}`, at: '11:00', items: [{ line_total: 3 }] }); // retail 3
  await sell({ type: 'warranty_claim', total: 100 }); // left out
  await sell({ staff: null, total: 30 }); // no staff member: left out
  await sell({ staff: '', total: 30 }); // no staff member: left out
  // Ben, 2 March
  await sell({ staff: 'ben', total: 12 }); // retail 12 (no lines)
  await sell({ staff: 'ben', type: 'refund', total: 8, repair }); // repair refund: repair -8
  await sell({ staff: 'ben', type: 'exchange', total: 5 }); // total only
  // Ana, 3 March
  await sell({ day: '2026-03-03', items: [{ line_total: 4 }] });
});

afterAll(async () => {
  await db?.end();
});

describe('v_daily_sales', () => {
  it('gives one row per day and staff member with the revenue split', async () => {
    const { rows } = await asCaller(db, clerk, () =>
      db.query(
        `select to_char(sale_date, 'YYYY-MM-DD') as day, staff_id, staff_name, transaction_count,
                total_revenue::float8 as total, repair_revenue::float8 as repair, retail_revenue::float8 as retail
         from pos.v_daily_sales where shop_id = $1 order by sale_date desc, staff_id`,
        [shop.id],
      ),
    );
    expect(rows).toEqual([
      { day: '2026-03-03', staff_id: 'ana', staff_name: 'Ana Smith', transaction_count: 1, total: 4, repair: 0, retail: 4 },
      { day: '2026-03-02', staff_id: 'ana', staff_name: 'Ana Smith', transaction_count: 8, total: 165, repair: 130, retail: 35 },
      { day: '2026-03-02', staff_id: 'ben', staff_name: 'Ben Jones', transaction_count: 3, total: 9, repair: -8, retail: 12 },
    ]);
  });
});
