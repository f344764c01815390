import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { buildOrderLedger, readOrderLedger, withBalancePayment } from '../logic/order-ledger';
import { afterSaleTransactionDeletedForOrders, cancelOrder, reconcileGhostOpenSupplierOrders, setOrderCollected } from './order-ledger-store';
import { orderRequestsKey } from './order-requests';
import { SHOP, stockTill, type StockTill } from './stock-till.fake';

const tills: StockTill[] = [];
afterEach(async () => {
  await Promise.all(tills.splice(0).map((t) => t.close()));
});

const openLedger = () => buildOrderLedger([{ name: 'Pixel case', qty: 1, full_total: 100 }], 30);

async function orderSale(t: StockTill, id: string, fields: Record<string, unknown> = {}, status: 'synced' | 'pending' = 'synced') {
  const sale = { id, shop_id: SHOP, type: 'sale', receipt_number: `RCP-261215-${id.slice(0, 4)}`, total_amount: 30, created_at: '2026-12-10T10:00:00Z', payment_details: { supplier_order: openLedger() }, ...fields };
  await t.db.transactions.put({ ...sale, _syncStatus: status, _localOnly: false });
  return sale;
}

function requests(t: StockTill) {
  return JSON.parse(t.local.getItem(orderRequestsKey(SHOP)) ?? '[]') as Record<string, unknown>[];
}

describe('cleaning up orders whose sale the backend lost', () => {
  test.each([
    { name: 'an error', setup: (t: StockTill) => void (t.remote.offline = 'connection reset'), removed: 0 },
    // Row security answers "nothing" for a shop the user cannot see: that proves nothing.
    { name: 'an empty answer for a shop not visible', setup: () => {}, removed: 0 },
    { name: 'an answer from a visible shop without the sale', setup: (t: StockTill) => t.remote.seed('shops', [{ id: SHOP }]), removed: 1 },
  ])('$name removes $removed', async ({ setup, removed }) => {
    const t = stockTill();
    tills.push(t);
    const sale = await orderSale(t, 'aaaa0000-0000-4000-8000-000000000001');
    t.local.setItem(orderRequestsKey(SHOP), JSON.stringify([{ id: 'ord_tx_1', transactionId: sale.id, status: 'to_order' }]));
    setup(t);
    expect(await reconcileGhostOpenSupplierOrders(SHOP, t.ledger)).toBe(removed);
    expect(!!(await t.db.transactions.get(sale.id))).toBe(removed === 0);
    expect(t.engine.isTransactionDeleted(SHOP, sale.id)).toBe(removed === 1);
    expect(requests(t).length).toBe(1 - removed);
  });

  test('an order settled on the backend takes the backend details; pending and local-only sales are left alone', async () => {
    const t = stockTill();
    tills.push(t);
    t.remote.seed('shops', [{ id: SHOP }]);
    const settled = await orderSale(t, 'bbbb0000-0000-4000-8000-000000000001');
    const serverDetails = { supplier_order: withBalancePayment(openLedger(), 70) };
    t.remote.seed('transactions', [{ ...settled, payment_details: serverDetails }]);
    await orderSale(t, 'cccc0000-0000-4000-8000-000000000001', {}, 'pending');
    const localOnly = await orderSale(t, 'dddd0000-0000-4000-8000-000000000001');
    await t.db.transactions.update(localOnly.id, { _localOnly: true });

    expect(await reconcileGhostOpenSupplierOrders(SHOP, t.ledger)).toBe(0);
    expect(readOrderLedger(await t.db.transactions.get(settled.id))?.status).toBe('settled');
    expect(await t.db.transactions.count()).toBe(3);
  });
});

test('collecting moves the request; undoing it sends a paid-up order back to "ordered"', async () => {
  const t = stockTill();
  tills.push(t);
  const sale = await orderSale(t, 'eeee0000-0000-4000-8000-000000000001', { payment_details: { supplier_order: withBalancePayment(openLedger(), 70) } });
  t.local.setItem(orderRequestsKey(SHOP), JSON.stringify([{ id: 'ord_tx_e', transactionId: sale.id, status: 'ordered', title: 'Pixel case' }]));
  await setOrderCollected(SHOP, sale.id, { id: 's1', name: 'Sam' }, true, t.ledger);
  expect(readOrderLedger(await t.db.transactions.get(sale.id))).toMatchObject({ collected_by_staff_name: 'Sam' });
  expect(requests(t)[0]).toMatchObject({ status: 'collected', collectedByStaffName: 'Sam', title: 'Pixel case' });
  await setOrderCollected(SHOP, sale.id, null, false, t.ledger);
  expect(requests(t)[0]).toEqual({ id: 'ord_tx_e', transactionId: sale.id, status: 'ordered', title: 'Pixel case' });
  expect(await t.db.syncQueue.where('recordId').equals(sale.id).count()).toBe(1);
});

test('deleting a balance payment reopens the order it paid; deleting the order sale drops its requests', async () => {
  const t = stockTill();
  tills.push(t);
  t.network.online = false;
  const order = await orderSale(t, 'ffff0000-0000-4000-8000-000000000001', { payment_details: { supplier_order: { ...withBalancePayment(openLedger(), 70), collected_at: '2026-12-12T10:00:00Z' } } });
  const payment = { id: 'ffff0000-0000-4000-8000-000000000002', shop_id: SHOP, total_amount: 70, payment_details: { order_balance_of: { transaction_id: order.id, receipt_number: order.receipt_number } } };
  await afterSaleTransactionDeletedForOrders(SHOP, payment, t.ledger);
  const reopened = readOrderLedger(await t.db.transactions.get(order.id));
  expect(reopened).toMatchObject({ status: 'open', deposit_paid: 30, balance_due: 70 });
  expect(reopened?.collected_at).toBeUndefined();
  expect((await t.db.transactions.get(order.id))?._syncStatus).toBe('pending');

  t.local.setItem(orderRequestsKey(SHOP), JSON.stringify([
    { id: 'ord_tx_f', transactionId: order.id },
    { id: 'ord_x', source: 'pos', receiptNumber: order.receipt_number },
    { id: 'ord_repair', source: 'repair', receiptNumber: order.receipt_number },
  ]));
  await afterSaleTransactionDeletedForOrders(SHOP, order, t.ledger);
  expect(requests(t).map((r) => r.id)).toEqual(['ord_repair']);
});

test('cancelling an order owes nothing and is sent at once', async () => {
  const t = stockTill();
  tills.push(t);
  const sale = await orderSale(t, '99990000-0000-4000-8000-000000000001');
  t.remote.seed('transactions', [sale]);
  expect(await cancelOrder(SHOP, sale.id, t.ledger)).toBe(true);
  const server = t.remote.rows('transactions').find((r) => r.id === sale.id);
  expect(readOrderLedger(server as never)).toMatchObject({ status: 'cancelled', balance_due: 0, cancelled_by: 'user' });
  expect(await cancelOrder(SHOP, sale.id, t.ledger)).toBe(false);
});
