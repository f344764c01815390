import { describe, expect, test } from 'vitest';
import { contactFormEmail, nonJsonAnswerError, sendEmailOutcome, smtpTestOutcome } from './server-answers';
import { pickClientConfig } from './client-config';
import { isDesktopShellIn, isNativeAppIn, isNativeMobileIn, isNativeIosIn, usesProductOriginIn } from './environment-flags';

describe('answers of the product routes', () => {
  test.each([
    [200, {}, { kind: 'sent' }],
    [404, null, { kind: 'queue' }],
    [503, { error: 'down' }, { kind: 'queue' }],
    [500, { error: 'SMTP refused' }, { kind: 'failed', error: 'SMTP refused' }],
    [400, { error: { message: 'Bad address' } }, { kind: 'failed', error: 'Bad address' }],
    [502, null, { kind: 'failed', error: 'Server error 502' }],
  ])('send-email %i %j', (status, body, outcome) => expect(sendEmailOutcome(status, body)).toEqual(outcome));

  test.each([
    [{ redirected: true, status: 0, body: null }, 'Server redirected the request (auth middleware). Deploy the latest API fix or sign in again.'],
    [{ redirected: false, status: 302, body: null }, 'Server redirected the request (auth middleware). Deploy the latest API fix or sign in again.'],
    [{ redirected: false, status: 404, body: null }, 'SMTP test API not deployed yet — push and deploy the latest server build.'],
    [{ redirected: false, status: 401, body: null }, 'Session expired — sign out and sign in again, then retry.'],
    [{ redirected: false, status: 200, body: { verified: false, error: 'Auth failed' } }, 'Auth failed'],
    [{ redirected: false, status: 500, body: null }, 'Connection failed (500)'],
    [{ redirected: false, status: 200, body: { verified: true } }, undefined],
  ])('SMTP test %j', (answer, error) => expect(smtpTestOutcome(answer).error).toBe(error));

  test.each([
    [false, '{"a":1}', 'This feature requires the web dashboard. Please visit https://shop.test for full admin access.'],
    [true, '  <!doctype html>', 'This feature requires the web dashboard. Please visit https://shop.test for full admin access.'],
    [true, 'not json', 'Invalid response from server.'],
  ])('a non-JSON answer (ok %s) reads %j', (ok, text, message) => expect(nonJsonAnswerError(ok, text, 'https://shop.test')).toBe(message));

  test('a queued contact message escapes what the visitor typed', () => {
    const email = contactFormEmail({ name: 'Eve <script>', email: 'e@x.test', category: 'Sales', subject: '', message: 'line 1\nline <b>2</b>' }, 'support@shop.test');
    expect(email).toMatchObject({ to: 'support@shop.test', subject: '[POS] [Sales] Contact Form from Eve <script>', purpose: 'contact_form' });
    expect(email.html).toContain('Eve &lt;script&gt;');
    expect(email.html).toContain('<strong>Subject:</strong> N/A');
    expect(email.html).toContain('line 1<br>line &lt;b&gt;2&lt;/b&gt;');
  });
});

describe('client configuration', () => {
  const injected = { url: 'http://127.0.0.1:54321/', anonKey: 'desktop-key' };
  test.each([
    ['build time wins', { url: 'https://api.shop.test', anonKey: 'hosted' }, injected, { url: 'https://api.shop.test', anonKey: 'hosted' }],
    ['half a build-time setting is ignored', { url: 'https://api.shop.test' }, injected, { url: 'http://127.0.0.1:54321', anonKey: 'desktop-key' }],
    ['the desktop program injects it', {}, injected, { url: 'http://127.0.0.1:54321', anonKey: 'desktop-key' }],
    ['nothing usable: ask the server', {}, { url: 'javascript:alert(1)', anonKey: 'k' }, null],
  ])('%s', (_case, buildTime, fromPage, expected) => expect(pickClientConfig(buildTime, fromPage)).toEqual(expected));
});

describe('environment flags', () => {
  const env = (fields: Partial<{ hasDesktopBridge: boolean; nativePlatform: boolean; userAgent: string }>) => ({ hasDesktopBridge: false, nativePlatform: false, userAgent: 'Mozilla/5.0', ...fields });
  test.each([
    ['browser', env({}), [false, false, false, false, false]],
    ['desktop program', env({ hasDesktopBridge: true }), [true, true, false, false, true]],
    ['app user agent on an iPad', env({ userAgent: 'Mozilla/5.0 (iPad) Tillora POS/3 iPad' }), [false, true, true, true, true]],
    ['app word before the device only', env({ userAgent: 'iPhone Tillora POS' }), [false, true, false, false, false]],
    ['mobile wrapper', env({ nativePlatform: true, userAgent: 'Android' }), [false, true, true, false, true]],
  ])('%s', (_case, e, [desktop, app, mobile, ios, productOrigin]) => {
    expect([isDesktopShellIn(e), isNativeAppIn(e), isNativeMobileIn(e), isNativeIosIn(e), usesProductOriginIn(e)]).toEqual([desktop, app, mobile, ios, productOrigin]);
  });
});
