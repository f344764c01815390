import { describe, expect, test } from 'vitest';
import { backendUrl, LOCAL_BACKEND_URL } from './build-config';

describe('backendUrl', () => {
  test.each([
    { why: 'browser on the server', protocol: 'http:', origin: 'http://127.0.0.1:54321', configured: undefined, expected: 'http://127.0.0.1:54321' },
    { why: 'desktop scheme', protocol: 'tillora:', origin: 'null', configured: undefined, expected: LOCAL_BACKEND_URL },
    { why: 'build setting wins, trailing slash dropped', protocol: 'https:', origin: 'https://shop.example', configured: 'https://api.example/', expected: 'https://api.example' },
    { why: 'empty setting is no setting', protocol: 'https:', origin: 'https://shop.example', configured: '', expected: 'https://shop.example' },
  ])('$why', ({ protocol, origin, configured, expected }) => {
    expect(backendUrl({ protocol, origin }, configured)).toBe(expected);
  });
});
