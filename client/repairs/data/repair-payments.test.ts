import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import { LocalDb } from '../../core/data/local-db';
import { SyncEngine } from '../../core/data/sync-engine';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { MemoryStorage } from '../../inventory/data/stock-till.fake';
import type { BasketLine } from '../../pos/logic/basket';
import { readTillHandOver } from '../logic/repair-hand-over';
import {
  addDepositLines,
  addRepairBalanceToBasket,
  creditRepairPayment,
  lowerRepairsAfterRefund,
  markIntakePaymentDone,
  reconcileRepairPaid,
  removeRepairItemOfLine,
  sendRepairsToTill,
  takePaidIntake,
  takePendingRepairs,
  updateRepairsAfterSale,
  type PaymentRepair,
  type RepairPaymentDeps,
} from './repair-payments';

const SHOP = '99999999-9999-4999-8999-999999999999';
const R = '11111111-1111-4111-8111-111111111111';
const NOW = new Date('2026-12-15T12:00:00.000Z');
const settings = { currency_code: 'GBP', receipt_repair_display: 'grouped_breakdown', inventory_categories: ['Accessories', 'Repairs'] };

const opened: LocalDb[] = [];
let counter = 0;
afterEach(async () => {
  for (const db of opened.splice(0)) {
    db.close();
    await db.delete();
  }
});

function till(remote = new FakeRemote()) {
  const db = new LocalDb(`TilloraPOSDB-repair-payments-${++counter}`);
  opened.push(db);
  const network = { online: true };
  const warnings: string[] = [];
  const engine = new SyncEngine({ db, remote, local: new MemoryStorage(), session: new MemoryStorage(), isOnline: () => network.online, now: () => NOW, logger: { log: () => {}, warn: () => {}, error: () => {} } });
  const deps: RepairPaymentDeps = { engine, remote, isOnline: () => network.online, now: () => NOW, logger: { warn: (...a) => void warnings.push(a.join(' ')) } };
  return { db, engine, remote, network, deps, warnings };
}

const repairRecord = (fields: Partial<PaymentRepair> = {}): PaymentRepair & { shop_id: string } => ({
  id: R,
  created_at: '2026-12-14T09:00:00.000Z',
  ticket_number: 'TKT-261214-1111',
  device_make: 'Apple',
  device_model: 'iPhone 13',
  quoted_price: 120,
  amount_paid: 0,
  deposit_amount: 0,
  repair_items: [],
  ...fields,
  shop_id: SHOP,
});

/** Saves a sale of the basket lines the way checkout does, with line totals. */
async function sell(t: ReturnType<typeof till>, id: string, lines: BasketLine[], type = 'repair_payment') {
  const items = lines.map((line) => ({ ...line, unit_price: line.price, line_total: line.price * line.qty }));
  const total = items.reduce((sum, item) => sum + item.line_total, 0);
  await t.engine.saveLocal('transactions', 'insert', { id, shop_id: SHOP, type, repair_id: R, receipt_number: 'RCP-261215-1111', created_at: NOW.toISOString(), total_amount: total, items });
  return items;
}

describe('a deposit at booking and the balance at the till', () => {
  test('leave the repair fully paid, with both payments in its history', async () => {
    const t = till();
    t.network.online = false;
    await t.db.repairs.put({ ...repairRecord(), _syncStatus: 'synced' });
    const context = { shopId: SHOP, settings, now: NOW.getTime() };

    const deposit = addDepositLines([], [repairRecord()], 20, context);
    expect(deposit.message).toBe('Added deposit for TKT-261214-1111 to basket');
    const depositItems = await sell(t, 'aaaa0000-0000-4000-8000-000000000001', deposit.lines);
    await updateRepairsAfterSale([R], depositItems, { id: 'st', name: 'Sam' }, t.deps);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 20, deposit_amount: 20, _syncStatus: 'pending' });

    // Same receipt number on the second sale: receipt numbers repeat, ids do not.
    const balance = await addRepairBalanceToBasket([], (await t.db.repairs.get(R)) as PaymentRepair, context, t.deps);
    expect([balance.outcome, balance.balance, balance.lines.map((l) => l.price)]).toEqual(['added', 100, [100]]);
    const balanceItems = await sell(t, 'aaaa0000-0000-4000-8000-000000000002', balance.lines);
    await updateRepairsAfterSale([R], balanceItems, null, t.deps);

    const repair = (await t.db.repairs.get(R)) as PaymentRepair;
    expect(repair).toMatchObject({ amount_paid: 120, deposit_amount: 20 });
    const reconciled = await reconcileRepairPaid(repair, SHOP, t.deps);
    expect([reconciled.paid, reconciled.written, reconciled.transactions.length]).toEqual([120, false, 2]);
    expect(await addRepairBalanceToBasket([], repair, context, t.deps)).toMatchObject({ outcome: 'zero balance' });
  });

  test('a repair already in the basket is not added twice', async () => {
    const t = till();
    const lines = addDepositLines([], [repairRecord()], 10, { shopId: SHOP, settings, now: 1 }).lines;
    expect((await addRepairBalanceToBasket(lines, repairRecord(), { shopId: SHOP, settings, now: 2 }, t.deps)).outcome).toBe('already in basket');
  });
});

describe('the paid amount never drops because this till has not seen every payment', () => {
  test('offline: the balance offered is what the stored amount leaves, not what local receipts show', async () => {
    const t = till();
    t.network.online = false;
    // Another till took 50 and 20; only the 20 has reached this device, the repair row says 70.
    await t.db.repairs.put({ ...repairRecord({ amount_paid: 70 }), _syncStatus: 'synced' });
    await sell(t, 'bbbb0000-0000-4000-8000-000000000001', [{ ...addDepositLines([], [repairRecord()], 20, { shopId: SHOP, settings, now: 1 }).lines[0]! }]);
    const result = await addRepairBalanceToBasket([], repairRecord({ amount_paid: 70 }), { shopId: SHOP, settings, now: 2 }, t.deps);
    expect(result.balance).toBe(50);
    const reconciled = await reconcileRepairPaid((await t.db.repairs.get(R)) as PaymentRepair, SHOP, t.deps);
    expect([reconciled.paid, reconciled.written]).toEqual([70, false]);
  });

  test('online: the backend\u2019s repair and payments are read before the balance is offered', async () => {
    const remote = new FakeRemote();
    remote.seed('repairs', [{ ...repairRecord({ amount_paid: 120 }), updated_at: '2026-12-15T11:00:00.000Z' }]);
    const t = till(remote);
    await t.db.repairs.put({ ...repairRecord({ amount_paid: 0 }), updated_at: '2026-12-15T10:00:00.000Z', _syncStatus: 'synced' });
    const result = await addRepairBalanceToBasket([], repairRecord(), { shopId: SHOP, settings, now: 2 }, t.deps);
    expect(result.outcome).toBe('zero balance');
  });

  test('a payment this device sees but the repair row lacks raises the stored amount', async () => {
    const t = till();
    await t.db.repairs.put({ ...repairRecord({ amount_paid: 0 }), _syncStatus: 'synced' });
    t.network.online = false;
    await sell(t, 'cccc0000-0000-4000-8000-000000000001', addDepositLines([], [repairRecord()], 30, { shopId: SHOP, settings, now: 1 }).lines);
    const reconciled = await reconcileRepairPaid((await t.db.repairs.get(R)) as PaymentRepair, SHOP, t.deps);
    expect([reconciled.paid, reconciled.written]).toEqual([30, true]);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 30, _syncStatus: 'pending' });
  });
});

describe('writes after refunds and corrections', () => {
  test('a refunded case lowers no repair; a refunded deposit lowers paid and deposit', async () => {
    const t = till();
    await t.db.repairs.put({ ...repairRecord({ amount_paid: 20, deposit_amount: 20 }), _syncStatus: 'synced' });
    const depositLine = { id: `deposit-${R}-1-0`, source: 'service', line_total: 20 };
    const caseLine = { id: 'case', source: 'inventory', line_total: 15 };
    const sale = { repair_id: R, items: [depositLine, caseLine] };
    expect(await lowerRepairsAfterRefund(sale, [{ line: caseLine, amount: 15 }], t.deps)).toEqual([]);
    expect(await lowerRepairsAfterRefund(sale, [{ line: depositLine, amount: 20 }], t.deps)).toEqual([R]);
    expect(await t.db.repairs.get(R)).toMatchObject({ amount_paid: 0, deposit_amount: 0 });
  });

  test('a staff correction is queued, also offline and for a repair this device does not hold', async () => {
    const t = till();
    t.network.online = false;
    const other = '22222222-2222-4222-8222-222222222222';
    await t.db.repairs.put({ ...repairRecord(), _syncStatus: 'synced' });
    const changed = await creditRepairPayment({ id: 't', type: 'sale', items: [{ id: 'j', repair_id: R }, { id: 'k', repair_id: other }] }, { id: 'st-2', name: 'Ana' }, t.deps);
    expect(changed).toEqual([R, other]);
    const queued = await t.db.syncQueue.toArray();
    expect(queued.map((q) => [q.table, q.recordId, q.payload.payment_by_staff_name]).sort()).toEqual([
      ['repairs', R, 'Ana'],
      ['repairs', other, 'Ana'],
    ]);
    expect(await t.db.repairs.get(other)).toBeUndefined();
    expect(await creditRepairPayment({ id: 't', type: 'sale', items: [{ id: 'case' }] }, { id: 'st-2', name: 'Ana' }, t.deps)).toEqual([]);
  });

  test('taking a repair item line out of the basket takes the item off the repair', async () => {
    const t = till();
    const items = [{ inventory_id: 'screen', name: 'Screen', qty: 1, price: 80 }, { inventory_id: 'pos:glass', name: 'Glass', qty: 1, price: 10 }];
    await t.db.repairs.put({ ...repairRecord({ repair_items: items }), _syncStatus: 'synced' });
    const line = { id: 'x', repair_id: R, catalog_service_id: 'glass', line_role: 'repair_component' } as BasketLine;
    await removeRepairItemOfLine(line, t.deps);
    expect(((await t.db.repairs.get(R)) as PaymentRepair).repair_items).toEqual([items[0]]);
  });
});

test('the hand-over travels in session storage and the address, and comes back once paid', () => {
  const session = new MemoryStorage();
  let address = '';
  const second = repairRecord({ id: '22222222-2222-4222-8222-222222222222', ticket_number: 'TKT-261214-2222' });
  sendRepairsToTill([repairRecord(), second], 10.01, 'intake', (to) => (address = to), session);
  const handOver = readTillHandOver(new URL(address, 'http://till').searchParams);
  expect(handOver).toEqual({ repairIds: [R, second.id], tickets: ['TKT-261214-1111', 'TKT-261214-2222'], mode: { kind: 'deposit', amount: 10.01 } });
  expect(takePendingRepairs(session).map((r) => r.id)).toEqual([R, second.id]);
  expect(takePendingRepairs(session)).toEqual([]);
  expect(takePaidIntake(session)).toBeNull();
  markIntakePaymentDone([R], session);
  expect(takePaidIntake(session)).toEqual({ repairId: R, ticketNumber: 'TKT-261214-1111', intent: 'intake', paymentDone: true });
  expect(takePaidIntake(session)).toBeNull();
});
