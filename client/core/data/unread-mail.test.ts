import { expect, test } from 'vitest';
import { fetchUnreadCount } from './unread-mail';

const answering = (status: number, body: unknown): typeof fetch => async () => new Response(JSON.stringify(body), { status });

test.each([
  [200, { count: 7 }, 7],
  [503, { error: 'no mailbox' }, 0],
  [404, {}, 0],
  [500, { error: 'boom' }, null],
  [200, { count: 'x' }, null],
])('HTTP %i %j → %j', async (status, body, expected) => {
  expect(await fetchUnreadCount('s1', { baseUrl: 'http://x.test', headers: async () => ({}), fetchImpl: answering(status, body) })).toBe(expected);
});

test('asks for the shop with the user headers; a network failure keeps the last count', async () => {
  let sent: RequestInit | undefined;
  let url = '';
  const fetchImpl: typeof fetch = async (input, init) => {
    url = String(input);
    sent = init;
    return new Response('{"count":3}', { status: 200 });
  };
  await fetchUnreadCount('s1', { baseUrl: 'http://x.test', headers: async () => ({ Authorization: 'Bearer t' }), fetchImpl });
  expect(url).toBe('http://x.test/api/mailbox');
  expect(sent?.method).toBe('POST');
  expect(JSON.parse(String(sent?.body))).toEqual({ action: 'unreadCount', shopId: 's1' });
  expect(sent?.headers).toEqual({ Authorization: 'Bearer t' });
  const failing: typeof fetch = async () => {
    throw new TypeError('Failed to fetch');
  };
  expect(await fetchUnreadCount('s1', { baseUrl: '', headers: async () => ({}), fetchImpl: failing })).toBeNull();
});
