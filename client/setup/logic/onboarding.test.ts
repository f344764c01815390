import { describe, expect, test } from 'vitest';
import { appPinSetupError, draftFor, existingShopsRedirect, finishDestination, openingStep, parseDraft, shopNameError, signUpError } from './onboarding';

describe('draft', () => {
  test.each([
    ['signup', null],
    ['set-pin', null],
    ['business-type', { step: 'business-type', businessType: 'retail', shopName: 'Corner' }],
    ['create-shop', { step: 'create-shop', businessType: 'retail', shopName: 'Corner' }],
  ] as const)('kept at %s', (step, expected) => {
    expect(draftFor(step, 'retail', 'Corner')).toEqual(expected);
  });
  test('a draft saved at create-shop with a name restores both', () => {
    const stored = JSON.stringify(draftFor('create-shop', 'vehicle_garage', 'Bay 4 Motors'));
    expect(parseDraft(stored)).toEqual({ step: 'create-shop', businessType: 'vehicle_garage', shopName: 'Bay 4 Motors' });
  });
  test.each([null, '', '{', '{"step":"set-pin"}', 'null'])('%j is no draft', (text) => expect(parseDraft(text)).toBeNull());
  test('an unknown business type falls back to phone repair', () => {
    expect(parseDraft('{"step":"business-type","businessType":"zoo"}')).toEqual({ step: 'business-type', businessType: 'phone_repair', shopName: '' });
  });
});

describe('opening the page', () => {
  const draft = { step: 'create-shop' as const, businessType: 'retail', shopName: 'X' };
  test.each([
    [{ signedIn: false, isPlatformStaff: false, createShop: false, draft }, { step: 'signup' }],
    [{ signedIn: true, isPlatformStaff: true, createShop: true, draft }, { redirect: '/admin' }],
    [{ signedIn: true, isPlatformStaff: false, createShop: true, draft }, { step: 'business-type' }],
    [{ signedIn: true, isPlatformStaff: false, createShop: false, draft }, { step: 'create-shop' }],
    [{ signedIn: true, isPlatformStaff: false, createShop: false, draft: null }, { step: 'business-type' }],
  ])('%j', (input, expected) => expect(openingStep(input)).toEqual(expected));

  test.each([
    [{ createShop: true, shopCount: 2, hasActiveShop: false }, null],
    [{ createShop: false, shopCount: 0, hasActiveShop: false }, null],
    [{ createShop: false, shopCount: 2, hasActiveShop: false }, '/select-shop'],
    [{ createShop: false, shopCount: 2, hasActiveShop: true }, '/dashboard'],
    [{ createShop: false, shopCount: 1, hasActiveShop: true }, '/dashboard'],
  ])('existing shops %j → %s', (input, expected) => expect(existingShopsRedirect(input)).toBe(expected));

  test('after the PIN step', () => {
    expect([finishDestination(1), finishDestination(2)]).toEqual(['/dashboard', '/select-shop']);
  });
});

test.each([
  ['', 'secret1', 'secret1', 'Please enter a valid email and password (min 6 characters).'],
  ['a@b.test', '12345', '12345', 'Please enter a valid email and password (min 6 characters).'],
  ['a@b.test', '123456', '123457', 'Passwords do not match.'],
  ['a@b.test', '123456', '123456', null],
])('sign-up %j / %j / %j', (email, password, confirm, error) => expect(signUpError(email, password, confirm)).toBe(error));

test.each([
  ['  ', 'u1', 'Please enter your shop name.'],
  ['Corner Fix', null, 'User not authenticated.'],
  ['Corner Fix', 'u1', null],
])('shop name %j', (name, user, error) => expect(shopNameError(name, user)).toBe(error));

test.each([
  ['123', '123', 'u1', 'PIN must be 4–8 digits.'],
  ['123456789', '123456789', 'u1', 'PIN must be 4–8 digits.'],
  ['1234', '1234', 'u1', null],
  ['12345678', '12345678', 'u1', null],
  ['1234', '4321', 'u1', 'PINs do not match.'],
  ['1234', '1234', null, 'User ID missing. Please try again.'],
])('app PIN %s / %s', (pin, confirm, user, error) => expect(appPinSetupError(pin, confirm, user)).toBe(error));
