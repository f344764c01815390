import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { appSwitchUrl, callbackMatches, parseNexoAnswer, type PaymentRequest } from '../logic/gateways';
import { PaymentManager, type GatewayDeps, type SocketLike } from './payment-manager';

/** A card terminal on the shop network, as far as a test can have one. */
class TerminalSocket implements SocketLike {
  readyState = 0;
  sent: Array<Record<string, unknown>> = [];
  onopen: SocketLike['onopen'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  onmessage: SocketLike['onmessage'] = null;
  constructor(readonly url: string) {}
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  send(data: string) {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  answer(data: string) {
    this.onmessage?.({ data });
  }
  close() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

let sockets: TerminalSocket[];
let opened: string[];
let logs: string[];
let manager: PaymentManager;
const deps = (): GatewayDeps => ({
  openSocket: (url) => {
    const socket = new TerminalSocket(url);
    sockets.push(socket);
    return socket;
  },
  fetch: vi.fn() as unknown as typeof fetch,
  openExternal: (url) => opened.push(url),
  now: () => Date.now(),
  random: () => 0.5,
  setTimeout: (task, ms) => setTimeout(task, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  log: (...args) => logs.push(args.map(String).join(' ')),
});

const request = (fields: Partial<PaymentRequest> = {}): PaymentRequest => ({
  amount: 12.5,
  currency: 'GBP',
  transactionId: 'pending-1765800000000',
  receiptNumber: 'PENDING',
  description: 'Sale: Case',
  ...fields,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_765_800_000_000);
  sockets = [];
  opened = [];
  logs = [];
  manager = new PaymentManager(deps());
});
afterEach(() => {
  manager.clear();
  vi.useRealTimers();
});

describe('the manager', () => {
  test('unknown providers are refused; unregistered gateways answer "Gateway not registered"', async () => {
    expect(await manager.registerGateway('g1', 'carrier-pigeon')).toBe(false);
    expect(logs).toContain('[PaymentManager] No adapter for provider: carrier-pigeon');
    expect(await manager.initiatePayment('g1', request())).toEqual({ success: false, status: 'error', errorMessage: 'Gateway not registered' });
  });

  test('a provider without a working adapter never approves', async () => {
    await manager.registerGateway('g1', 'stripe_terminal');
    const result = await manager.initiatePayment('g1', request());
    expect(result.success).toBe(false);
    expect(result.errorMessage).toMatch(/^Stripe Terminal terminals cannot take payments from this till yet\./);
  });
});

describe('simulator', () => {
  test('approves after its delay with a TEST reference, or declines at its fail rate', async () => {
    await manager.registerGateway('sim', 'test', { approveDelayMs: 500 });
    const payment = manager.initiatePayment('sim', request());
    await vi.advanceTimersByTimeAsync(499);
    expect(await manager.checkStatus('sim', request().transactionId)).toMatchObject({ status: 'processing' });
    await vi.advanceTimersByTimeAsync(1);
    expect(await payment).toEqual({ success: true, status: 'approved', externalReference: `TEST-${1_765_800_000_500}` });
    await manager.registerGateway('sim', 'test', { approveDelayMs: 10, failRate: 1 });
    const declined = manager.initiatePayment('sim', request());
    await vi.advanceTimersByTimeAsync(10);
    expect(await declined).toMatchObject({ success: false, status: 'declined', errorMessage: 'Test decline' });
  });

  test('cancelling cancels the payment that is waiting, not a new one', async () => {
    await manager.registerGateway('sim', 'test', { approveDelayMs: 1000 });
    const first = manager.initiatePayment('sim', request({ transactionId: 'pending-1' }));
    const second = manager.initiatePayment('sim', request({ transactionId: 'pending-2' }));
    expect(await manager.cancelTransaction('sim', 'pending-1')).toMatchObject({ success: true, status: 'cancelled' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await first).toMatchObject({ status: 'cancelled' });
    expect(await second).toMatchObject({ status: 'approved' });
  });
});

describe('Nexo terminal', () => {
  async function directTerminal() {
    const ready = manager.registerGateway('nexo', 'worldpay_nexo', { useDirectConnection: true, terminalIp: '10.0.0.9', terminalId: 'T1' });
    sockets[0]!.open();
    expect(await ready).toBe(true);
    return sockets[0]!;
  }

  test.each([
    ['an XML Success for the pending ServiceID approves', '<SaleToPOIResponse><MessageHeader ServiceID="pending-1765800000000"/><Response Result="Success"/></SaleToPOIResponse>', { success: true, status: 'approved' }],
    ['an XML Failure declines', '<x><ServiceID>pending-1765800000000</ServiceID><Result>Failure</Result></x>', { success: false, errorMessage: 'Payment declined' }],
    ['a JSON decline', JSON.stringify({ transactionReference: 'pending-1765800000000', result: 'Declined' }), { status: 'declined', errorMessage: 'Card declined' }],
    ['a JSON cancel', JSON.stringify({ ServiceID: 'pending-1765800000000', status: 'cancelled', errorDetail: 'Customer left' }), { status: 'cancelled', errorMessage: 'Customer left' }],
  ])('%s', async (_name, answer, expected) => {
    const terminal = await directTerminal();
    expect(terminal.url).toBe('ws://10.0.0.9:8080/nexo');
    const payment = manager.initiatePayment('nexo', request());
    expect(terminal.sent[0]).toMatchObject({
      MessageHeader: { MessageCategory: 'Payment', ServiceID: 'pending-1765800000000', SaleID: 'POS001', POIID: 'T1' },
      PaymentRequest: { PaymentTransaction: { AmountsReq: { Currency: 'GBP', RequestedAmount: 12.5 } } },
    });
    terminal.answer('{"unrelated": true}');
    terminal.answer(answer);
    expect(await payment).toMatchObject(expected);
  });

  test('cancelling sends an Abort naming the payment and ends the wait; silence times out; dispose ends the rest', async () => {
    const terminal = await directTerminal();
    const cancelled = manager.initiatePayment('nexo', request({ transactionId: 'a' }));
    await manager.cancelTransaction('nexo', 'a');
    expect(terminal.sent[1]).toMatchObject({ MessageHeader: { MessageCategory: 'Abort' }, AbortRequest: { MessageReference: { ServiceID: 'a' } } });
    expect(await cancelled).toMatchObject({ status: 'cancelled', errorMessage: 'Cancelled by operator' });
    const silent = manager.initiatePayment('nexo', request({ transactionId: 'b' }));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await silent).toMatchObject({ errorMessage: 'Timeout waiting for terminal' });
    const disposed = manager.initiatePayment('nexo', request({ transactionId: 'c' }));
    manager.unregisterGateway('nexo');
    expect(await disposed).toMatchObject({ errorMessage: 'Gateway disposed' });
  });

  test('a lost connection is retried with growing waits, five times at most', async () => {
    const terminal = await directTerminal();
    terminal.close();
    for (const wait of [1000, 2000, 4000, 8000, 16000]) {
      await vi.advanceTimersByTimeAsync(wait);
      sockets.at(-1)!.close();
    }
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets).toHaveLength(6);
    expect(logs).toContain('[WorldpayNexo] Max reconnect attempts reached');
    expect(await manager.initiatePayment('nexo', request())).toMatchObject({ errorMessage: 'Terminal not connected' });
  });

  test('no answer to the connection within 5 s', async () => {
    const ready = manager.registerGateway('nexo', 'worldpay_nexo', { useDirectConnection: true, terminalIp: '10.0.0.9' });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await ready).toBe(false);
    expect(logs).toContain('[WorldpayNexo] WS timeout');
  });
});

describe('payment apps', () => {
  test('a callback whose reference only contains the pending one is refused and the payment keeps waiting', async () => {
    await manager.registerGateway('z', 'zettle', {});
    const payment = manager.initiatePayment('z', request());
    expect(opened[0]).toBe('zettle://payment/charge?amount=1250&currency=GBP&reference=TL-pending-1765800000000&redirect=tillora%3A%2F%2Fzettle%2Fcallback');
    expect(await manager.handleCallback('z', { reference: 'TL-pending-1765800000000-extra', success: 'true' })).toMatchObject({ errorMessage: 'No matching pending transaction' });
    expect(await manager.handleCallback('z', { reference: 'TL-pending-1765800000000', success: 'true', amount: '1200' })).toMatchObject({ errorMessage: 'No matching pending transaction' });
    expect(await manager.deliverCallback('zettle', { reference: 'TL-pending-1765800000000', success: 'true', amount: '1250' })).toMatchObject({ success: true });
    expect(await payment).toMatchObject({ success: true, status: 'approved', externalReference: 'TL-pending-1765800000000' });
  });

  test.each([
    ['zettle', 'Zettle app did not respond. Make sure the Zettle app is installed.'],
    ['sumup', 'SumUp app did not respond. Make sure the SumUp app is installed.'],
  ])('%s: no answer within 300 000 ms fails the payment', async (provider, message) => {
    await manager.registerGateway('app', provider, {});
    const payment = manager.initiatePayment('app', request());
    await vi.advanceTimersByTimeAsync(299_999);
    expect(await manager.checkStatus('app', request().transactionId)).toMatchObject({ status: 'processing' });
    await vi.advanceTimersByTimeAsync(1);
    expect(await payment).toMatchObject({ success: false, errorMessage: message });
  });

  test('Square and SumUp addresses; a declined answer declines', async () => {
    expect(appSwitchUrl('square', { applicationId: 'sq-app' }, request(), 'n1')).toBe(
      'square-commerce-v1://payment/create?client_id=sq-app&version=1.3&nonce=n1&amount_money_amount=1250&amount_money_currency_code=GBP&callback_url=tillora%3A%2F%2Fsquare%2Fcallback&notes=Sale%3A%20Case',
    );
    expect(appSwitchUrl('sumup', { affiliateKey: 'k', redirectUrl: 'tillora://pos' }, request({ description: '' }), 'n1')).toBe(
      'sumupmerchant://pay/1.0?affiliate-key=k&amount=12.50&currency=GBP&title=Sale&transaction-id=pending-1765800000000&callback=tillora%3A%2F%2Fpos',
    );
    await manager.registerGateway('s', 'sumup', {});
    const payment = manager.initiatePayment('s', request());
    await manager.handleCallback('s', { transaction_id: 'pending-1765800000000', status: 'failed' });
    expect(await payment).toMatchObject({ success: false, status: 'declined' });
    expect(callbackMatches('r', 10, { reference: 'r', amount: 10.001 })).toBe(true);
    expect(parseNexoAnswer('not json')).toBeNull();
  });
});
