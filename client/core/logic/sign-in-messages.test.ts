import { describe, expect, test } from 'vitest';
import { inviteStaffError, loginAddressError, newPasswordError, readVerifyParams, resendCountdown, verifyErrorMessage, verifyTitle } from './sign-in-messages';

describe('errors passed back to the sign-in page', () => {
  test.each([
    ['', null],
    ['error=email_already_exists&email=a%40b.c&existing=google&provider=azure', 'a@b.c is already registered with google. Please sign in with your existing method first, then link azure in Settings > Security.'],
    ['error=email_already_exists', 'This email is already registered with another method. Please sign in with your existing method first, then link this provider in Settings > Security.'],
    ['error=microsoft_config', 'Microsoft authentication failed due to a configuration issue.'],
    ['error=provider_error&provider=azure&error_description=denied', 'Microsoft returned an error: denied. Please check your OAuth provider configuration and try again.'],
    ['error=provider_error', 'OAuth provider returned an error: Unknown error. Please check your OAuth provider configuration and try again.'],
    ['error=no_code', 'Sign-in was cancelled or interrupted. Please try again.'],
    ['error=exchange_failed&error_description=Code%20used', 'Code used'],
    ['error=guard_failed', 'A security check failed during sign-in. Please try again or contact support.'],
    ['error=auth_callback_failed&error_description=ignored', 'Authentication failed. Please try again.'],
    ['error_description=Error%20getting%20user%20email%20from%20external%20provider', 'Microsoft could not provide your email address. This usually means your Azure app registration is missing required API permissions.'],
    ['error_description=bad%20state', 'Authentication error: bad state. Please check your OAuth configuration and try again.'],
  ])('%j', (query, message) => {
    expect(loginAddressError(new URLSearchParams(query))?.message ?? null).toBe(message);
  });

  test('the e-mail of an already registered address goes into the field', () => {
    expect(loginAddressError(new URLSearchParams('error=email_already_exists&email=a%40b.c'))?.email).toBe('a@b.c');
  });
});

test.each([
  [120, 'Resend in 2:00'],
  [65, 'Resend in 1:05'],
  [9, 'Resend in 0:09'],
])('countdown %i s reads %j', (seconds, text) => expect(resendCountdown(seconds)).toBe(text));

describe('the verification link', () => {
  test('the fragment wins over the query; defaults for type and redirect', () => {
    expect(readVerifyParams('#token=abc&type=recovery', '?token=zzz&email=a%40b.c')).toEqual({ token: 'abc', type: 'recovery', redirect: '/dashboard', email: 'a@b.c', code: null });
    expect(readVerifyParams('', '?code=c1')).toMatchObject({ token: null, type: 'magiclink', code: 'c1' });
  });

  test.each([
    ['magiclink', 'Signing you in'],
    ['recovery', 'Verifying your reset link'],
    ['email_change', 'Confirming your email change'],
    ['signup', 'Confirming your email'],
    ['invite', 'Accepting your invitation'],
  ])('type %s is titled %j', (type, title) => expect(verifyTitle(type)).toBe(title));

  test.each([
    ['Email link is invalid or has expired', 'This link has expired. Please request a new one.'],
    ['Token not found', 'Invalid or expired link. Please request a new one.'],
    ['Something else', 'Something else'],
  ])('failure %j shows %j', (message, shown) => expect(verifyErrorMessage(message)).toBe(shown));
});

test.each([
  [{ firstName: '', lastName: 'Lee', pin: '1234' }, 'First and last name are required.'],
  [{ firstName: 'Ann', lastName: ' ', pin: '1234' }, 'First and last name are required.'],
  [{ firstName: 'Ann', lastName: 'Lee', pin: '123' }, 'PIN must be exactly 4 digits.'],
  [{ firstName: 'Ann', lastName: 'Lee', pin: '12a4' }, 'PIN must be exactly 4 digits.'],
  [{ firstName: 'Ann', lastName: 'Lee', pin: '12345' }, 'PIN must be exactly 4 digits.'],
  [{ firstName: 'Ann', lastName: 'Lee', pin: '1234' }, null],
])('invite %j → %j', (entry, error) => expect(inviteStaffError(entry)).toBe(error));

test.each([
  ['12345', '12345', 'Password must be at least 6 characters.'],
  ['123456', '123457', 'Passwords do not match.'],
  ['123456', '123456', null],
])('new password %j / %j → %j', (a, b, error) => expect(newPasswordError(a, b)).toBe(error));
