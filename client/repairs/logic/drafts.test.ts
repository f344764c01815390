import { describe, expect, test } from 'vitest';
import { draftUserName, isDraftStale, type RepairDraft } from './drafts';

const savedAt = '2026-12-15T10:00:00.000Z';
const hoursLater = (h: number) => new Date(Date.parse(savedAt) + h * 3_600_000).toISOString();
const draft = (data: Record<string, unknown>, id = 'd1'): RepairDraft => ({
  id, shop_id: 's', user_id: 'u', user_name: 'Maya', staff_id: null, staff_name: null, draft_data: data, created_at: savedAt, updated_at: savedAt,
});
const ada = { customer_first_name: 'Ada', customer_last_name: 'Lovelace', mobile: '07700 900123', device_make: 'Apple', device_model: 'iPhone 13' };
const saved = (fields: Record<string, unknown>) => ({ id: 'r9', customer_first_name: 'ada ', customer_last_name: 'LOVELACE', mobile: '07700900123', device_make: 'Apple', device_model: 'iPhone 13 Pro', created_at: hoursLater(2), ...fields });

describe('stale drafts', () => {
  test.each([
    ['a draft with only a colour is kept', draft({ colour: 'Black' }), [], false],
    ['a draft without content goes', draft({ colour: '' }), [], true],
    ['a repair with the draft\'s id makes it stale', draft(ada, 'r9'), [saved({ customer_first_name: 'Someone' })], true],
    ['a repair with its ticket number makes it stale', draft({ ...ada, ticket_number: 'TKT-1' }), [saved({ customer_first_name: 'X', ticket_number: 'TKT-1' })], true],
    ['the same job saved two hours later', draft(ada), [saved({})], true],
    ['the same job saved seven hours later is another visit', draft(ada), [saved({ created_at: hoursLater(7) })], false],
    ['another mobile is another customer', draft(ada), [saved({ mobile: '07000 000000' })], false],
    ['an empty make on either side is compatible', draft({ ...ada, device_make: '' }), [saved({})], true],
    ['another device is another job', draft(ada), [saved({ device_make: 'Samsung', device_model: 'Galaxy S21' })], false],
    ['a draft without names never matches by job', draft({ mobile: '07700 900123', device_make: 'Apple' }), [saved({ customer_first_name: '', customer_last_name: '' })], false],
  ])('%s', (_why, d, repairs, stale) => {
    expect(isDraftStale(d, repairs)).toBe(stale);
  });

  test.each([
    ['Sam', 'Maya Smith', 'm@x.test', 'Sam'],
    [null, 'Maya Smith', 'm@x.test', 'Maya Smith'],
    [' ', null, 'm@x.test', 'm@x.test'],
    [null, null, null, 'Unknown'],
  ])('a draft by staff %s, user %s, e-mail %s shows %s', (staff, full, email, shown) => {
    expect(draftUserName(staff, full, email)).toBe(shown);
  });
});
