import { expect, test } from 'vitest';
import { enabledOAuthProviders } from './auth-providers';

test.each([
  [{ external: { google: false, azure: false, email: true } }, { google: false, azure: false }],
  [{ external: { google: true, azure: false } }, { google: true, azure: false }],
  [{ external: { google: 'true', azure: true } }, { google: false, azure: true }],
  [{ disable_signup: false }, { google: false, azure: false }],
  [null, { google: false, azure: false }],
  ['<html>', { google: false, azure: false }],
])('settings %j offer %j', (settings, providers) => {
  expect(enabledOAuthProviders(settings)).toEqual(providers);
});
