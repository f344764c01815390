import { expect, test } from 'vitest';
import { checkRefundPin, hashRefundPin, isRefundPinRequired, pinDigits } from './refund-pin';

test('a hashed PIN is checked against its hash and stays as it is', async () => {
  const stored = await hashRefundPin('4321');
  expect(await checkRefundPin('4321', stored)).toEqual({ ok: true, rehash: null });
  expect(await checkRefundPin('1234', stored)).toEqual({ ok: false, rehash: null });
});

test('a plain PIN left from earlier is compared once, then handed back as a hash', async () => {
  const check = await checkRefundPin('2468', '2468');
  expect(check.ok).toBe(true);
  expect(check.rehash).toMatch(/^\$2[aby]\$10\$/);
  expect(await checkRefundPin('2468', check.rehash)).toEqual({ ok: true, rehash: null });
  expect(await checkRefundPin('2469', '2468')).toEqual({ ok: false, rehash: null });
});

test.each([
  [{ refund_require_auth_pin: true, refund_auth_pin: '$2a$10$x' }, true],
  [{ refund_require_auth_pin: true, refund_auth_pin: '' }, false],
  [{ refund_require_auth_pin: false, refund_auth_pin: '1234' }, false],
  [null, false],
])('PIN asked for %o: %s', (settings, required) => {
  expect(isRefundPinRequired(settings)).toBe(required);
});

test.each([
  ['12 34', '1234'],
  ['123456789', '12345678'],
  ['a1b2', '12'],
])('typed %s is the PIN %s', (typed, pin) => {
  expect(pinDigits(typed)).toBe(pin);
});
