/**
 * Linking e-mailed sales to customers and finding customers by contact, on a
 * till with its own local store against the real backend.
 */
// The local store of the tills below, before anything opens one.
import 'fake-indexeddb/auto';
import { randomUUID } from 'node:crypto';
import type pg from 'pg';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { findCustomerByContact, linkSaleToCustomerByEmail } from '../customers/data/customers';
import { tillCustomerAccess } from './support/customer-access';
import { connectDb, openTill, recordSale, seedShop, seedUser, type TestShop, type TestUser, type Till } from './support/shop-fixture';

let db: pg.Client;
let owner: TestUser;
let shop: TestShop;
const tills: Till[] = [];

beforeAll(async () => {
  db = await connectDb();
  owner = await seedUser(db);
  shop = await seedShop(db, owner);
});
afterAll(async () => {
  for (const till of tills) await till.close();
  await db?.end();
});

async function till(): Promise<Till> {
  const opened = openTill(owner);
  tills.push(opened);
  return opened;
}

async function seedCustomer(fields: Record<string, unknown>): Promise<string> {
  const id = randomUUID();
  const keys = Object.keys(fields);
  await db.query(`insert into pos.customers (id, shop_id, ${keys.join(', ')}) values ($1, $2, ${keys.map((_, i) => `$${i + 3}`).join(', ')})`, [
    id,
    shop.id,
    ...keys.map((key) => (typeof fields[key] === 'object' && fields[key] !== null ? JSON.stringify(fields[key]) : fields[key])),
  ]);
  return id;
}

test('a receipt e-mailed to an address held only as an extra contact links the sale; the repair it pays counts once', async () => {
  const customerId = await seedCustomer({ first_name: 'Priya', last_name: 'Shah', name: 'Priya Shah', contacts: [{ label: 'Work', value: 'priya@work.example', type: 'email' }] });
  const repairId = randomUUID();
  await db.query("insert into pos.repairs (id, shop_id, customer_id, ticket_number, quoted_price, final_price, status) values ($1, $2, $3, 'TKT-261215-aa01', 90, 0, 'ready')", [repairId, shop.id, customerId]);
  const t = await till();
  await t.engine.seedFromSupabase(shop.id);
  const access = tillCustomerAccess(t, owner);

  const saleId = await recordSale(t, shop, { type: 'repair_payment', repair_id: repairId, total_amount: 90, subtotal: 90, items: [{ name: 'Screen', qty: 1, price: 90, repair_id: repairId }] });
  await t.engine.pushSyncQueue(shop.id);
  expect(await linkSaleToCustomerByEmail(shop.id, '  PRIYA@work.EXAMPLE ', [saleId], access)).toEqual({ linked: true, customerName: 'Priya Shah' });

  // Sent at once: the backend has the link and the total without waiting for the queue.
  const sale = (await db.query('select customer_id from pos.transactions where id = $1', [saleId])).rows[0];
  expect(sale.customer_id).toBe(customerId);
  const row = (await db.query('select total_spend::float as spend, last_visit from pos.customers where id = $1', [customerId])).rows[0];
  expect(row.spend).toBe(90);
  expect(row.last_visit).not.toBeNull();
  await t.engine.pushSyncQueue(shop.id);
  expect((await db.query('select count(*)::int as n from pos.transactions where id = $1', [saleId])).rows[0].n).toBe(1);

  expect(await linkSaleToCustomerByEmail(shop.id, 'nobody@example.com', [saleId], access)).toEqual({ linked: false });
});

test('offline, a sale not yet sent is linked on the device and reaches the server once, with its customer', async () => {
  const customerId = await seedCustomer({ first_name: 'Tom', last_name: 'Reed', name: 'Tom Reed', email: 'tom@reed.example', total_spend: 0 });
  const t = await till();
  await t.engine.seedFromSupabase(shop.id);
  const access = tillCustomerAccess(t, owner);
  t.network.online = false;
  const saleId = await recordSale(t, shop, { total_amount: 12.5 });
  expect(await linkSaleToCustomerByEmail(shop.id, 'tom@reed.example', [saleId], access)).toEqual({ linked: true, customerName: 'Tom Reed' });
  expect(await t.db.customers.get(customerId)).toMatchObject({ total_spend: 12.5, _syncStatus: 'pending' });
  expect((await db.query('select count(*)::int as n from pos.transactions where id = $1', [saleId])).rows[0].n).toBe(0);

  t.network.online = true;
  await t.engine.pushSyncQueue(shop.id);
  const sales = (await db.query('select customer_id from pos.transactions where id = $1', [saleId])).rows;
  expect(sales).toEqual([{ customer_id: customerId }]);
  expect((await db.query('select total_spend::float as spend from pos.customers where id = $1', [customerId])).rows[0].spend).toBe(12.5);
});

test('a customer only on the server is found by a number typed in another form, or by e-mail in any case', async () => {
  const byPhone = await seedCustomer({ first_name: 'Ola', last_name: 'Ade', name: 'Ola Ade', mobile: '+44 7700 900456' });
  const byEmail = await seedCustomer({ first_name: 'Kim', last_name: 'Lo', name: 'Kim Lo', email: 'Kim.Lo@Example.com' });
  await seedCustomer({ first_name: 'Wild', last_name: 'Card', name: 'Wild Card', email: 'kim_lo@example.com' });
  const t = await till();
  const access = tillCustomerAccess(t, owner);
  expect((await findCustomerByContact(shop.id, '07700900456', null, access))?.id).toBe(byPhone);
  expect(await t.db.customers.get(byPhone)).toMatchObject({ _syncStatus: 'synced' });
  expect((await findCustomerByContact(shop.id, null, 'kim.lo@example.com', access))?.id).toBe(byEmail);
  // A "_" typed in an address is a letter, not "any character".
  expect(await findCustomerByContact(shop.id, null, 'kim_lo@example.co', access)).toBeNull();
  t.network.online = false;
  expect(await findCustomerByContact(shop.id, '07700 900 999', null, access)).toBeNull();
});
