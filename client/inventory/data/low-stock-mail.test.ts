import 'fake-indexeddb/auto';
import { afterEach, expect, test } from 'vitest';
import type { OutgoingEmail } from '../../core/data/server-routes';
import { EMAIL_QUEUED_MESSAGE } from '../../core/logic/server-answers';
import { NO_LOW_ITEMS_MESSAGE, NO_RECIPIENT_SENDER_MESSAGE } from '../logic/low-stock-email';
import { sendLowStockList, type MailSender } from './low-stock-mail';
import { SHOP, stockTill, type StockTill } from './stock-till.fake';

const tills: StockTill[] = [];
afterEach(async () => {
  await Promise.all(tills.splice(0).map((t) => t.close()));
});

async function shopWithStock() {
  const t = stockTill();
  tills.push(t);
  await t.seedItem({ item_name: 'Screen <OLED> & frame', supplier_name: 'Parts Ltd', stock_level: 1, low_stock_threshold: 5 });
  await t.seedItem({ item_name: 'Battery', stock_level: 0, low_stock_threshold: 2, custom_metadata: { stock_tracking: 'counted', reorder: { on_order: true, ordered_qty: 4 } } });
  await t.seedItem({ item_name: 'Plenty', stock_level: 50 });
  await t.seedItem({ item_name: 'Gift wrap', stock_level: 0, custom_metadata: { stock_tracking: 'untracked' } });
  return t;
}

const settings = { low_stock_email: 'Owner <owner@shop.test>; OWNER@shop.test, buyer@shop.test', shop_name: 'Fix-It Phones', shop_email: 'hello@shop.test' };

test('the list goes to each low-stock recipient once, with the tracked low items, their texts escaped', async () => {
  const t = await shopWithStock();
  const sent: OutgoingEmail[] = [];
  const send: MailSender = async (email) => (sent.push(email), { success: true });
  expect(await sendLowStockList({ shopId: SHOP, shopName: 'Fix-It Phones', settings }, send, t.deps)).toEqual({ ok: true, message: 'Low-stock list emailed to owner@shop.test, buyer@shop.test.' });
  expect(sent).toHaveLength(1);
  expect(sent[0]).toMatchObject({ to: 'owner@shop.test, buyer@shop.test', subject: 'Low stock — 1 item to order (Fix-It Phones)', purpose: 'low_stock_reminder', fromName: 'Fix-It Phones', fromAddress: 'hello@shop.test' });
  expect(sent[0]!.html).toContain('Screen &lt;OLED&gt; &amp; frame');
  expect(sent[0]!.html).toContain('4 on order');
  expect(sent[0]!.html).not.toContain('Plenty');
  expect(sent[0]!.html).not.toContain('Gift wrap');
});

test.each([
  ['a server without mail queues it', { success: true, queued: true }, { ok: true, message: EMAIL_QUEUED_MESSAGE }],
  ['a refusal says why', { success: false, error: 'Mailbox full' }, { ok: false, message: 'Mailbox full' }],
])('%s', async (_why, answer, expected) => {
  const t = await shopWithStock();
  expect(await sendLowStockList({ shopId: SHOP, shopName: null, settings }, async () => answer, t.deps)).toEqual(expected);
});

test('nothing is sent without a recipient or without low items', async () => {
  const t = await shopWithStock();
  let calls = 0;
  const send: MailSender = async () => (calls++, { success: true });
  expect(await sendLowStockList({ shopId: SHOP, shopName: null, settings: { low_stock_email: 'nobody' } }, send, t.deps)).toEqual({ ok: false, message: NO_RECIPIENT_SENDER_MESSAGE });
  expect(await sendLowStockList({ shopId: 'another-shop', shopName: null, settings }, send, t.deps)).toEqual({ ok: false, message: NO_LOW_ITEMS_MESSAGE });
  expect(calls).toBe(0);
});
