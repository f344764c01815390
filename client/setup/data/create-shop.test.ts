import { expect, test } from 'vitest';
import { createShop } from './create-shop';

const api = (status: number, body: string) => ({
  baseUrl: 'http://x.test',
  headers: async () => ({ 'Content-Type': 'application/json' }),
  fetchImpl: (async () => new Response(body, { status })) as typeof fetch,
});
const input = { shopName: '  Corner Fix ', userId: 'u1', businessType: 'retail' };

test.each([
  [200, '{"shop":{"id":"s1","name":"Corner Fix"}}', { success: true, shop: { id: 's1', name: 'Corner Fix' } }],
  [400, '{"error":"Shop name taken"}', { success: false, error: 'Shop name taken' }],
  [503, 'Service Unavailable', { success: false, error: 'Failed to create shop.' }],
  [404, '{"error":"Not found"}', { success: false, error: 'Failed to create shop.' }],
  [200, '{"shop":{}}', { success: false, error: 'Failed to create shop.' }],
])('HTTP %i %s', async (status, body, expected) => {
  expect(await createShop(input, api(status, body))).toEqual(expected);
});

test('sends the trimmed name, the user and the business type', async () => {
  let sent = '';
  await createShop(input, {
    baseUrl: 'http://x.test',
    headers: async () => ({}),
    fetchImpl: (async (_url: unknown, init?: RequestInit) => {
      sent = String(init?.body);
      return new Response('{}', { status: 500 });
    }) as typeof fetch,
  });
  expect(JSON.parse(sent)).toEqual({ shopName: 'Corner Fix', userId: 'u1', businessType: 'retail' });
});
