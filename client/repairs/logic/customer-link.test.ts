import { describe, expect, test } from 'vitest';
import { customerContactsOf, customerTotals, findMatchingCustomer, previousContactChoices } from './customer-link';

const customers = [{ id: 'c1', first_name: 'Ada', last_name: 'Lovelace', mobile: '07700 900123', email: 'ada@example.com' }];
const form = (fields: Record<string, string>) => ({ customer_first_name: 'ada ', customer_last_name: 'LOVELACE', mobile: '', email: '', ...fields });

describe('finding the customer of an intake', () => {
  test.each([
    ['names and mobile', form({ mobile: '07700 900123' }), 'c1'],
    ['names and e-mail in another case', form({ email: 'ADA@example.com' }), 'c1'],
    ['equal names but other mobile and e-mail: a second customer', form({ mobile: '07000 111222', email: 'other@example.com' }), null],
    ['a surname alone never matches', form({ customer_first_name: '', mobile: '07700 900123' }), null],
  ])('%s', (_why, f, id) => {
    expect(findMatchingCustomer(customers, f)?.id ?? null).toBe(id);
  });
});

describe('extra contacts', () => {
  test('rows without a label or repeating the main mobile or e-mail are not kept; e-mails are lower-cased', () => {
    const rows = [
      { type: 'phone' as const, label: 'Work', value: '020 7946 0000' },
      { type: 'phone' as const, label: 'Same', value: '07700900123' },
      { type: 'email' as const, label: 'Home', value: 'ADA@Example.com' },
      { type: 'email' as const, label: 'Office', value: 'Office@Example.com' },
      { type: 'phone' as const, label: '', value: '0800' },
    ];
    expect(customerContactsOf(rows, '07700 900123', 'ada@example.com')).toEqual([
      { type: 'phone', label: 'Work', value: '020 7946 0000' },
      { type: 'email', label: 'Office', value: 'office@example.com' },
    ]);
  });

  test('previous contacts come from the customer and the other repairs, once each and never the main ones', () => {
    const customer = { id: 'c1', contacts: [{ type: 'phone', label: 'Work', value: '020 7946 0000' }] };
    const choices = previousContactChoices(customer, [{ mobile: '0207946 0000', email: 'A@x.test' }, { mobile: '07700 900123' }, { mobile: '07111 222333' }], '07700900123', '');
    expect(choices.map((c) => `${c.label}:${c.value}`)).toEqual(['Work:020 7946 0000', 'Email (from repair):a@x.test', 'Mobile (from repair):07111 222333']);
  });

  test('the customer\'s totals count repairs and positive sales of the kinds that are spend', () => {
    const totals = customerTotals(
      'c1',
      [{ customer_id: 'c1', final_price: 80 }, { customer_id: 'c1', final_price: 0, quoted_price: 20.1 }, { customer_id: 'c2', final_price: 99 }],
      [{ customer_id: 'c1', type: 'sale', total_amount: 9.9 }, { customer_id: 'c1', type: 'refund', total_amount: -9.9 }, { customer_id: 'c1', type: 'repair_payment', total_amount: 50 }],
    );
    expect(totals).toEqual({ repair_count: 2, total_spend: 160 });
  });
});
