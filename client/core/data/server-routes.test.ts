// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { sendEmail, submitContactForm } from './server-routes';

function answer(status: number, body: unknown) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }));
}

function setOnline(online: boolean) {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
}

afterEach(() => {
  vi.unstubAllGlobals();
  setOnline(true);
});

const email = { to: 'customer@shop.test', subject: 'Your repair is ready', html: '<p>Ready</p>', shopId: 'shop-1' };

describe('sendEmail', () => {
  test.each([
    ['a 2xx answer is success', true, 200, {}, { success: true }, false],
    ['a refusal is reported as it stands', true, 500, { error: 'SMTP refused' }, { success: false, error: 'SMTP refused' }, false],
    ['503: queued, never an error', true, 503, { error: 'down' }, { success: true, queued: true, error: 'Email queued. Will send when online.' }, true],
    ['404: queued', true, 404, null, { success: true, queued: true, error: 'Email queued. Will send when online.' }, true],
    ['offline: queued without a request', false, 200, {}, { success: true, queued: true, error: 'Email queued. Will send when online.' }, true],
  ])('%s', async (_case, online, status, body, expected, queued) => {
    setOnline(online);
    const fetchMock = answer(status, body);
    vi.stubGlobal('fetch', fetchMock);
    const queue = vi.fn(async () => undefined);
    expect(await sendEmail(email, queue)).toEqual(expected);
    expect(queue).toHaveBeenCalledTimes(queued ? 1 : 0);
    expect(fetchMock).toHaveBeenCalledTimes(online ? 1 : 0);
  });

  test('a queue that cannot be written says so', async () => {
    setOnline(false);
    const result = await sendEmail(email, async () => {
      throw new Error('QuotaExceededError');
    });
    expect(result).toEqual({ success: false, error: 'Unable to queue email. Please check your connection.' });
  });
});

describe('submitContactForm', () => {
  const contact = { name: 'Eve', email: 'eve@x.test', category: 'Sales', subject: 'Prices', message: 'Hello' };
  test.each([
    ['sent', 200, { message: 'Thanks!' }, { success: true, message: 'Thanks!' }],
    ['sent without a message', 201, {}, { success: true, message: 'Message sent successfully.' }],
    ['refused', 400, { error: 'Please enter your e-mail.' }, { success: false, error: 'Please enter your e-mail.' }],
    ['route unavailable: queued to support', 503, null, { success: true, message: 'Message queued. Will send when online.' }],
  ])('%s', async (_case, status, body, expected) => {
    vi.stubGlobal('fetch', answer(status, body));
    const queue = vi.fn(async () => undefined);
    expect(await submitContactForm(contact, queue)).toEqual(expected);
    if (status === 503) expect(queue).toHaveBeenCalledWith(expect.objectContaining({ subject: '[POS] [Sales] Prices from Eve', purpose: 'contact_form' }));
  });
});
