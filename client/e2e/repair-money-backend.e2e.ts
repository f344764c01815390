/**
 * A repair's money and a sale's returns against the real backend, with the
 * till's own functions on a till of its own store: what reaches the server is
 * what staff would reconcile afterwards.
 */
import 'fake-indexeddb/auto';
import { randomUUID } from 'node:crypto';
import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { recordSaleStock } from '../inventory/data/stock-movements';
import { stockDepsOf } from '../inventory/data/stock-deps';
import { completeSale, saleStockLines } from '../pos/data/complete-sale';
import { refundSale, refundsOf, saveExchange, type RefundDeps } from '../pos/data/refunds';
import type { BasketLine } from '../pos/logic/basket';
import { addStockItem, type TillStockItem } from '../pos/logic/basket-lines';
import type { RefundSaleItem, RefundSaleRecord } from '../pos/logic/refund-records';
import type { TransactionRecord } from '../pos/logic/sale-record';
import { addDepositLines, addRepairBalanceToBasket, repairTransactions, updateRepairsAfterSale, type PaymentRepair, type RepairPaymentDeps } from '../repairs/data/repair-payments';
import { repairBalance, repairShareOfTransaction, uniqueTransactions } from '../repairs/logic/repair-money';
import { connectDb, openTill, seedShop, seedUser, type TestShop, type TestUser, type Till } from './support/shop-fixture';

const STAFF = { id: 'staff-m', name: 'Morgan Manager', role: 'manager' };
const quiet = { log: () => {}, warn: () => {} };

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
  for (const t of tills) await t.close();
  await db?.end();
});

/** A till with the sale, stock, repair and refund functions wired to its own store and the real backend. */
function moneyTill() {
  const t = openTill(owner);
  tills.push(t);
  const online = () => t.network.online;
  const remote = t.engine.context.remote;
  const background: Promise<unknown>[] = [];
  const stock = stockDepsOf(t.engine, remote, online, { logger: quiet, background: (_label, task) => void background.push(task().catch(() => undefined)) });
  const repairs: RepairPaymentDeps = { engine: t.engine, remote, isOnline: online, now: () => new Date(), logger: quiet };
  const refunds: RefundDeps = { engine: t.engine, remote, isOnline: online, now: () => new Date(), newId: randomUUID, logger: quiet, stock, repairs };
  /** Everything the till still has to send, sent. */
  const flush = async () => {
    while (background.length) await Promise.all(background.splice(0));
    await t.engine.pushSyncQueue(shop.id);
  };
  /** A cash sale of the basket, its stock taken and its repairs paid, as checkout does it. */
  const sell = async (lines: BasketLine[]): Promise<TransactionRecord[]> => {
    const result = await completeSale(
      {
        lines,
        orderDiscount: { type: null, value: 0 },
        promo: null,
        context: { shopId: shop.id, staff: STAFF, vatRate: 20, currency: 'GBP', method: 'cash', cashTyped: '', splits: [], linkedRepairId: null, order: null },
        terminal: null,
        currency: 'GBP',
      },
      { engine: t.engine, now: () => new Date(), newId: randomUUID, beginPosSale: () => {}, endPosSale: () => {}, log: quiet.warn },
    );
    if (result.status !== 'saved') throw new Error(result.message);
    for (const line of saleStockLines(lines)) await recordSaleStock(shop.id, { ...line, staff: STAFF }, { push: false }, stock);
    const items = result.records.flatMap((record) => record.items);
    const repairIds = [...new Set(items.map((item) => item.repair_id).filter((id): id is string => Boolean(id)))];
    await updateRepairsAfterSale(repairIds, items, STAFF, repairs);
    return result.records;
  };
  return { ...t, stock, repairs, refunds, flush, sell };
}

const context = { shopId: '', settings: { receipt_repair_display: 'grouped_breakdown' }, now: Date.now() };

async function serverRepair(id: string) {
  return (await db.query('select amount_paid, deposit_amount, repair_items from pos.repairs where id = $1', [id])).rows[0] as { amount_paid: string; deposit_amount: string };
}

async function serverLevel(id: string): Promise<number> {
  return Number((await db.query('select stock_level from pos.inventory where id = $1', [id])).rows[0].stock_level);
}

async function seedStock(name: string, price: number, level: number): Promise<string> {
  const id = randomUUID();
  await db.query(
    "insert into pos.inventory (id, shop_id, item_name, category, retail_price, cost_price, stock_level, tax_included, custom_metadata) values ($1, $2, $3, 'Accessories', $4, 3, $5, true, '{\"stock_tracking\":\"counted\"}')",
    [id, shop.id, name, price, level],
  );
  await db.query("insert into pos.stock_batches (shop_id, inventory_id, cost_price, qty_received, qty_remaining, source) values ($1, $2, 3, $3, $3, 'purchase')", [shop.id, id, level]);
  return id;
}

describe('money that flows back and forth, on the server', { timeout: 120_000 }, () => {
  test('a deposit at booking and the balance at the till leave the repair fully paid, with both payments in its history', async () => {
    const front = moneyTill();
    const at = { ...context, shopId: shop.id };
    // Booked in on the till, online: the repair reaches the server with nothing paid.
    const { repair } = await front.engine.repairStorage.createRepair(shop.id, { device_make: 'Apple', device_model: 'iPhone 12', status: 'intake', quoted_price: 120, customer_first_name: 'Grace' });
    const booked = repair as unknown as PaymentRepair;

    const deposit = await front.sell(addDepositLines([], [booked], 40, at).lines);
    expect(deposit.map((r) => [r.type, r.total_amount, r.repair_id])).toEqual([['repair_payment', 40, booked.id]]);
    await front.flush();
    expect(await serverRepair(booked.id)).toMatchObject({ amount_paid: '40', deposit_amount: '40' });

    // The collection is rung up on another till: it reads the repair and its payments from the server first.
    const back = moneyTill();
    await back.engine.seedFromSupabase(shop.id, { force: true });
    const stored = (await back.db.repairs.get(booked.id)) as PaymentRepair;
    const balance = await addRepairBalanceToBasket([], stored, at, back.repairs);
    expect(balance).toMatchObject({ outcome: 'added', balance: 80 });
    const paid = await back.sell(balance.lines);
    expect(paid.map((r) => [r.type, r.total_amount])).toEqual([['repair_payment', 80]]);
    await back.flush();
    expect(await serverRepair(booked.id)).toMatchObject({ amount_paid: '120', deposit_amount: '40' });

    // Nothing more is offered, and the history seen from a third till holds both payments.
    expect((await addRepairBalanceToBasket([], stored, at, back.repairs)).outcome).toBe('zero balance');
    const third = moneyTill();
    const fresh = (await back.db.repairs.get(booked.id)) as PaymentRepair;
    const history = uniqueTransactions(await repairTransactions(fresh, shop.id, third.repairs));
    expect(history.map((t) => [t.receipt_number, repairShareOfTransaction(t, booked.id)]).sort()).toEqual(
      [
        [deposit[0]!.receipt_number, 40],
        [paid[0]!.receipt_number, 80],
      ].sort(),
    );
    expect(repairBalance(fresh, history)).toEqual({ total: 120, paid: 120, balanceDue: 0 });
  });

  test('a partial refund then an exchange of the same sale put back exactly the stock sold', async () => {
    const cable = await seedStock('USB-C cable', 10, 7);
    const earbuds = await seedStock('Earbuds', 25, 5);
    const t = moneyTill();
    await t.engine.seedFromSupabase(shop.id, { force: true });
    const item = (await t.db.inventory.get(cable)) as unknown as TillStockItem;
    const [sale] = await t.sell(addStockItem([], item, { qty: 3, now: Date.now() }).lines);
    await t.flush();
    expect(await serverLevel(cable)).toBe(4);

    const record = sale as unknown as RefundSaleRecord;
    const line = record.items?.[0] as RefundSaleItem;
    const refund = await refundSale({ shopId: shop.id, sale: record, selections: [{ item: line, qty: 1 }], reason: 'Changed mind', faulty: false, method: 'cash', staff: STAFF, shopVatRate: 20 }, t.refunds);
    expect(refund).toMatchObject({ success: true, refundTotal: 10 });

    // What was refunded counts against the exchange: three cannot come back again.
    const earlier = await refundsOf(record.id, shop.id, t.refunds);
    const replacement = { id: earbuds, name: 'Earbuds', qty: 1, unit_price: 25, line_total: 25, source: 'inventory' as const, cost_price: 3 };
    const common = { shopId: shop.id, sale: record, replacements: [replacement], earlier, reason: 'Wrong type', faulty: false, method: 'cash' as const, staff: STAFF };
    expect(await saveExchange({ ...common, returns: [{ item: line, qty: 3 }] }, t.refunds)).toEqual({ success: false, error: `Cannot exchange qty 3 for "${line.name}" — only 2 remains.` });
    const exchange = await saveExchange({ ...common, returns: [{ item: line, qty: 2 }] }, t.refunds);
    expect(exchange).toMatchObject({ success: true, difference: 500 });
    await t.flush();

    // Three sold, one refunded, two exchanged: the cable is back where it was; one pair of earbuds went out.
    expect(await serverLevel(cable)).toBe(7);
    expect(await serverLevel(earbuds)).toBe(4);
    const rows = (await db.query('select type, total_amount from pos.transactions where shop_id = $1 and (id = $2 or original_transaction_id = $2) order by created_at', [shop.id, record.id])).rows;
    expect(rows.map((r) => [r.type, Number(r.total_amount)])).toEqual([
      ['sale', 30],
      ['refund', -10],
      ['exchange', 5],
    ]);
  });
});
