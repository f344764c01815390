import { afterEach, describe, expect, test } from 'vitest';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { SHOP, stockTill, type StockTill } from '../../inventory/data/stock-till.fake';
import type { RepairPaymentDeps } from '../../repairs/data/repair-payments';
import { hashRefundPin } from '../logic/refund-pin';
import type { RefundSaleItem, RefundSaleRecord } from '../logic/refund-records';
import { findSalesForReceipt, refundSale, refundWithoutReceipt, saveExchange, verifyRefundPin, type RefundDeps } from './refunds';

const STAFF = { id: 'staff-s', name: 'Sam Sales', role: 'sales' };
const R = '44444444-4444-4444-8444-444444444444';
const tills: StockTill[] = [];
afterEach(async () => {
  for (const t of tills.splice(0)) await t.close();
});

let ids = 0;
function refundTill(remote = new FakeRemote()) {
  const t = stockTill(remote);
  tills.push(t);
  const repairs: RepairPaymentDeps = { engine: t.engine, remote, isOnline: t.deps.isOnline, now: t.deps.now, logger: t.deps.logger };
  const deps: RefundDeps = {
    engine: t.engine,
    remote,
    isOnline: t.deps.isOnline,
    now: t.deps.now,
    newId: () => `77777777-7777-4777-8777-${String(++ids).padStart(12, '0')}`,
    logger: t.deps.logger,
    stock: t.deps,
    repairs,
  };
  return { ...t, refunds: deps };
}

/** A sale of the item as checkout stores it (the stock already taken off). */
async function soldSale(t: ReturnType<typeof refundTill>, items: RefundSaleItem[], fields: Partial<RefundSaleRecord> = {}): Promise<RefundSaleRecord> {
  const total = items.reduce((sum, i) => sum + (i.line_total ?? 0), 0);
  const sale = { id: `sale-${++ids}`, shop_id: SHOP, type: 'sale', receipt_number: 'RCP-261215-5555', created_at: '2026-12-15T09:30:00.000Z', total_amount: total, subtotal: total, tax_amount: 0, tax_rate: 20, items, repair_id: null, ...fields } as RefundSaleRecord;
  await t.engine.saveLocal('transactions', 'insert', sale as unknown as Record<string, unknown> & { id: string });
  return sale;
}

const levelOf = async (t: StockTill, id: string) => Number((await t.db.inventory.get(id))?.stock_level);
const auditReasons = async (t: StockTill) => (await t.db.stockAuditLog.orderBy('created_at').toArray()).map((row) => [row.reason, row.adjustment]);

describe('refunds and exchanges move exactly the stock sold', () => {
  test('a partial refund then an exchange of the same sale: 3 sold, 1 refunded, 2 exchanged → level back by 3, replacements out', async () => {
    const t = refundTill();
    t.network.online = false;
    const cable = await t.seedItem({ id: '55555555-5555-4555-8555-000000000001', item_name: 'USB-C cable', stock_level: 7, cost_price: 4 });
    const earbuds = await t.seedItem({ id: '55555555-5555-4555-8555-000000000002', item_name: 'Earbuds', stock_level: 5, cost_price: 9 });
    const line: RefundSaleItem = { id: `${cable.id}-1765800000000`, name: 'USB-C cable', qty: 3, unit_price: 10, line_total: 30, source: 'inventory', cost_price: 4 };
    const sale = await soldSale(t, [line]);

    const refund = await refundSale({ shopId: SHOP, sale, selections: [{ item: line, qty: 1 }], reason: 'Changed mind', faulty: false, method: 'cash', staff: STAFF, shopVatRate: 20 }, t.refunds);
    expect(refund).toMatchObject({ success: true, refundTotal: 10, offline: true });
    expect(await levelOf(t, cable.id)).toBe(8);

    // Three units were sold and one came back: only two can be exchanged.
    const tooMany = await saveExchange({ shopId: SHOP, sale, returns: [{ item: line, qty: 3 }], replacements: [{ id: earbuds.id, name: 'Earbuds', qty: 1, unit_price: 25, line_total: 25, source: 'inventory' }], earlier: [], reason: 'Wrong type', faulty: false, method: 'cash', staff: STAFF }, t.refunds);
    expect(tooMany).toEqual({ success: false, error: 'Cannot exchange qty 3 for "USB-C cable" — only 2 remains.' });

    const exchange = await saveExchange({ shopId: SHOP, sale, returns: [{ item: line, qty: 2 }], replacements: [{ id: earbuds.id, name: 'Earbuds', qty: 1, unit_price: 25, line_total: 25, source: 'inventory' }], earlier: [], reason: 'Wrong type', faulty: false, method: 'cash', staff: STAFF }, t.refunds);
    expect(exchange).toMatchObject({ success: true, difference: 500 });
    expect([await levelOf(t, cable.id), await levelOf(t, earbuds.id)]).toEqual([10, 4]);
    expect(await auditReasons(t)).toEqual([
      ['Refund - Changed mind (batch @ £4.00)', 1],
      ['Exchange Return - Wrong type (batch @ £4.00)', 2],
      ['POS Exchange - 1 sold', -1],
    ]);
    const again = await refundSale({ shopId: SHOP, sale, selections: [{ item: line, qty: 1 }], reason: 'Changed mind', faulty: false, method: 'cash', staff: STAFF }, t.refunds);
    expect(again).toEqual({ success: false, error: '"USB-C cable" has already been fully refunded.' });
  });

  test('a refund whose save fails moves no stock and lowers no repair', async () => {
    const t = refundTill();
    const cable = await t.seedItem({ stock_level: 4, cost_price: 4 });
    await t.db.repairs.put({ id: R, shop_id: SHOP, amount_paid: 20, deposit_amount: 20, _syncStatus: 'synced' });
    const line: RefundSaleItem = { id: cable.id, name: 'Cable', qty: 1, unit_price: 10, line_total: 10, source: 'inventory', cost_price: 4, repair_id: R };
    const sale = await soldSale(t, [line]);
    const failing: RefundDeps = {
      ...t.refunds,
      engine: { ...t.refunds.engine, saveLocal: async () => Promise.reject(new Error('QuotaExceededError')), schedulePushTransactions: () => {}, db: t.db },
    };
    const result = await refundSale({ shopId: SHOP, sale, selections: [{ item: line, qty: 1 }], reason: 'Changed mind', faulty: false, method: 'cash', staff: STAFF }, failing);
    expect(result.success).toBe(false);
    expect(await levelOf(t, cable.id)).toBe(4);
    expect(await t.db.stockBatches.count()).toBe(0);
    expect(await t.db.stockAuditLog.count()).toBe(0);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 20 });
    expect(await t.db.transactions.where('type').equals('refund').count()).toBe(0);
  });

  test('faulty goods and returns to the supplier are recorded, never restocked', async () => {
    const t = refundTill();
    const cable = await t.seedItem({ stock_level: 4, cost_price: 4 });
    const line: RefundSaleItem = { id: cable.id, name: 'Cable', qty: 2, unit_price: 10, line_total: 20, source: 'inventory', cost_price: 4 };
    const sale = await soldSale(t, [line]);
    await refundSale({ shopId: SHOP, sale, selections: [{ item: line, qty: 1 }], reason: 'Faulty - DOA', faulty: true, method: 'card', staff: STAFF }, t.refunds);
    const manual = await refundWithoutReceipt(
      { shopId: SHOP, lines: [{ id: cable.id, name: 'Cable', qty: 1, unit_price: 10, cost_price: 4, source: 'inventory', stock_disposition: 'supplier' }], reason: 'Not as described', method: 'cash', staff: STAFF },
      t.refunds,
    );
    expect(manual).toMatchObject({ success: true, refundTotal: 10 });
    expect(await levelOf(t, cable.id)).toBe(4);
    expect(await auditReasons(t)).toEqual([
      ['Faulty Return - Faulty - DOA', 0],
      ['Return to supplier - Not as described', 0],
    ]);
  });

  test('refunding the deposit line of a repair sale lowers that repair; the case sold with it does not', async () => {
    const t = refundTill();
    await t.db.repairs.put({ id: R, shop_id: SHOP, amount_paid: 20, deposit_amount: 20, _syncStatus: 'synced' });
    const deposit: RefundSaleItem = { id: `deposit-${R}-1765800000000-0`, name: 'Deposit for Repair #TKT-1', qty: 1, unit_price: 20, line_total: 20, source: 'service', repair_id: R };
    const phoneCase: RefundSaleItem = { id: 'case-1', name: 'Case', qty: 1, unit_price: 15, line_total: 15, source: 'service' };
    const sale = await soldSale(t, [deposit, phoneCase], { repair_id: R });
    await refundSale({ shopId: SHOP, sale, selections: [{ item: phoneCase, qty: 1 }], reason: 'Changed mind', faulty: false, method: 'cash', staff: STAFF }, t.refunds);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 20, deposit_amount: 20 });
    const result = await refundSale({ shopId: SHOP, sale, selections: [{ item: deposit, qty: 1 }], reason: 'Job not completed', faulty: false, method: 'cash', staff: STAFF }, t.refunds);
    expect(result.success && result.refundTx.repair_id).toBe(R);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 0, deposit_amount: 0 });
  });
});

test('a receipt number two sales share finds both, and the backend\u2019s copy too', async () => {
  const remote = new FakeRemote();
  const t = refundTill(remote);
  const first = await soldSale(t, [{ id: 'a', name: 'A', qty: 1, unit_price: 5, line_total: 5 }], { created_at: '2026-12-15T09:00:00.000Z' });
  const second = await soldSale(t, [{ id: 'b', name: 'B', qty: 1, unit_price: 7, line_total: 7 }], { created_at: '2026-12-15T15:00:00.000Z' });
  remote.seed('transactions', [{ id: 'server-only', shop_id: SHOP, type: 'sale', receipt_number: 'RCP-261215-5555', created_at: '2026-12-15T12:00:00.000Z', total_amount: 9, items: [] }]);
  const found = await findSalesForReceipt('rcp 261215 5555', SHOP, [], t.refunds);
  expect(found.map((s) => s.id)).toEqual([second.id, 'server-only', first.id]);
});

test('a plain refund PIN is checked once and then kept as its hash', async () => {
  const t = refundTill();
  await t.db.shopSettings.put({ id: 'settings-1', shop_id: SHOP, refund_auth_pin: '2468', _syncStatus: 'synced' });
  expect(await verifyRefundPin('1111', SHOP, '2468', t.refunds)).toBe(false);
  expect(await verifyRefundPin('2468', SHOP, '2468', t.refunds)).toBe(true);
  const stored = String((await t.db.shopSettings.get('settings-1'))?.refund_auth_pin);
  expect(stored).toMatch(/^\$2[aby]\$10\$/);
  expect(await verifyRefundPin('2468', SHOP, stored, t.refunds)).toBe(true);
  expect(await verifyRefundPin('2468', SHOP, await hashRefundPin('9999'), t.refunds)).toBe(false);
});
