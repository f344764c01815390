import { describe, expect, test } from 'vitest';
import { cachedShopsFor, chooseActiveShop, findCachedSessionUser, isPlatformOwnerEmail, isSafeNextPath, mergeShopLists, shopTypeLabel } from './session-rules';

const shop = (id: string) => ({ id });

describe('the shop list', () => {
  test('member shops in membership order, then owned shops that are not memberships', () => {
    const list = mergeShopLists(['b', 'a'], [shop('a'), shop('b')], [shop('c'), shop('a')]);
    expect(list.map((s) => s.id)).toEqual(['b', 'a', 'c']);
  });

  test.each([
    ['two shops, no stored choice: none', ['a', 'b'], null, null, null],
    ['one shop: that shop', ['a'], null, null, 'a'],
    ['stored choice in the list', ['a', 'b'], 'b', null, 'b'],
    ['stored choice no longer in the list', ['a', 'b'], 'gone', null, null],
    ['profile choice wins', ['a', 'b'], 'a', 'b', 'b'],
    ['profile naming a shop the user left is ignored', ['a', 'b'], 'a', 'left', 'a'],
    ['no shops', [], 'a', 'a', null],
  ])('active shop: %s', (_case, ids, stored, profile, expected) => {
    expect(chooseActiveShop(ids.map(shop), stored, profile)?.id ?? null).toBe(expected);
  });
});

test.each([
  [JSON.stringify({ userId: 'u1', shops: [shop('a')], savedAt: 'x' }), 'u1', ['a']],
  [JSON.stringify({ userId: 'u2', shops: [shop('a')], savedAt: 'x' }), 'u1', []],
  ['{broken', 'u1', []],
  [null, 'u1', []],
])('the shops cache belongs to its user only (%#)', (text, userId, ids) => {
  expect(cachedShopsFor<{ id: string }>(text, userId).map((s) => s.id)).toEqual(ids);
});

test('the cached session entry is found under "sb-…-auth-token", with the user at either place', () => {
  expect(findCachedSessionUser([['other', '{}'], ['sb-x-auth-token', '{broken']])).toBeNull();
  expect(findCachedSessionUser([['sb-127-auth-token', JSON.stringify({ user: { id: 'u1', email: 'a@b.c' } })]])).toEqual({ id: 'u1', email: 'a@b.c' });
  expect(findCachedSessionUser([['sb-127-auth-token', JSON.stringify({ session: { user: { id: 'u2' } } })]])).toEqual({ id: 'u2', email: null });
});

test.each([
  ['/dashboard', true],
  ['/repairs?x=1', true],
  ['//evil.example/login', false],
  ['/\\evil.example', false],
  ['https://evil.example', false],
  ['', false],
  [null, false],
])('next address %j is followed: %j', (next, safe) => {
  expect(isSafeNextPath(next)).toBe(safe);
});

test.each([
  ['owner@shop.test', 'owner@shop.test', true],
  [' Owner@Shop.test ', 'owner@shop.test', true],
  ['owner@shop.test', '', false],
  ['', '', false],
  ['someone@shop.test', 'owner@shop.test', false],
])('platform owner %j against %j: %j', (email, owner, expected) => {
  expect(isPlatformOwnerEmail(email, owner)).toBe(expected);
});

test.each([
  ['phone_repair', 'Phone Repair'],
  ['general', 'General Business'],
  [null, 'Shop'],
  ['bakery', 'Shop'],
])('shop type %j is labelled %j', (type, label) => expect(shopTypeLabel(type)).toBe(label));
