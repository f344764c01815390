import { expect, test } from 'vitest';
import { customerRepairCount, customerSpend, type SpendRepair, type SpendTransaction } from './customer-spend';

const C = 'cust-1';
const repair = (id: string, fields: Partial<SpendRepair> = {}): SpendRepair => ({ id, customer_id: C, ...fields });
const sale = (id: string, fields: Partial<SpendTransaction> = {}): SpendTransaction => ({ id, type: 'sale', customer_id: C, ...fields });

test.each<[string, SpendRepair[], SpendTransaction[], number]>([
  ['repairs by quote when the final price is 0, plus a linked sale', [repair('r1', { quoted_price: 50, final_price: 0 }), repair('r2', { quoted_price: 80 })], [sale('s1', { total_amount: 20 })], 150],
  ['the final price beats the quote', [repair('r1', { quoted_price: 50, final_price: 65 })], [], 65],
  ['a repair paid at the till counts by its payment, not also by its price', [repair('r1', { quoted_price: 80, final_price: 100 })], [sale('p1', { type: 'repair_payment', repair_id: 'r1', total_amount: 100 })], 100],
  ['a deposit is what the repair has brought in so far', [repair('r1', { final_price: 100 })], [sale('p1', { type: 'repair_payment', repair_id: 'r1', total_amount: 20 })], 20],
  [
    'a payment found through its lines counts once, even without the customer on the sale',
    [repair('r1', { quoted_price: 60 })],
    [sale('p1', { type: 'sale', customer_id: null, repair_id: null, total_amount: 75, items: [{ name: 'Screen', repair_id: 'r1' }, { name: 'Case' }] })],
    75,
  ],
  [
    'refunds, warranty claims, money-back exchanges and other customers do not count',
    [],
    [
      sale('s1', { total_amount: 40 }),
      sale('x1', { type: 'refund', total_amount: -40 }),
      sale('x2', { type: 'refund', total_amount: 40 }),
      sale('x3', { type: 'warranty_claim', total_amount: 30 }),
      sale('x4', { type: 'exchange', total_amount: -5 }),
      sale('e1', { type: 'exchange', total_amount: 5 }),
      sale('o1', { customer_id: 'someone-else', total_amount: 99 }),
    ],
    45,
  ],
  ['another customer paying for this customer’s repair still settles it once', [repair('r1', { quoted_price: 30 })], [sale('p1', { type: 'repair_payment', customer_id: 'other', repair_id: 'r1', total_amount: 30 })], 30],
  ['amounts add up to the penny', [], [sale('a', { total_amount: 0.1 }), sale('b', { total_amount: '0.2' })], 0.3],
])('%s', (_why, repairs, sales, total) => {
  expect(customerSpend(C, repairs, sales)).toBe(total);
});

test('the repair count is the customer’s repairs only', () => {
  expect(customerRepairCount(C, [repair('a'), repair('b'), { id: 'c', customer_id: 'other' }])).toBe(2);
});
