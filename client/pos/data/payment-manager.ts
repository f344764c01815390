/**
 * The payment manager: one adapter per registered card gateway, chosen by its
 * provider, and what checkout and exchanges talk to. Each pending payment
 * ends exactly once — by its answer, its time-out, a cancel or a dispose.
 */
import {
  APP_DID_NOT_RESPOND,
  APP_SWITCH_TIMEOUT_MS,
  appSwitchReference,
  appSwitchUrl,
  callbackMatches,
  failed,
  GATEWAY_NOT_REGISTERED,
  NEXO_CONNECT_TIMEOUT_MS,
  NEXO_MAX_RECONNECTS,
  NEXO_PAYMENT_TIMEOUT_MS,
  NO_MATCHING_PENDING,
  nexoAbortMessage,
  nexoBackoffMs,
  nexoDirectUrl,
  nexoPaymentMessage,
  parseNexoAnswer,
  readAppCallback,
  unsupportedProviderMessage,
  type AppSwitchConfig,
  type AppSwitchProvider,
  type DiscoveredTerminal,
  type GatewayAdapter,
  type NexoConfig,
  type PaymentRequest,
  type PaymentResult,
} from '../logic/gateways';

/** The smallest WebSocket the Nexo adapter needs (the browser's, or a test terminal). */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
}

const SOCKET_OPEN = 1;

/** What adapters reach outside themselves: sockets, the network, other apps, time. */
export interface GatewayDeps {
  openSocket: (url: string) => SocketLike;
  fetch: typeof fetch;
  /** Opens a payment app's address. */
  openExternal: (url: string) => void;
  now: () => number;
  random: () => number;
  setTimeout: (task: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  log: (...args: unknown[]) => void;
}

export function browserGatewayDeps(): GatewayDeps {
  return {
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    fetch: (...args) => fetch(...args),
    openExternal: (url) => window.location.assign(url),
    now: () => Date.now(),
    random: () => Math.random(),
    setTimeout: (task, ms) => setTimeout(task, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    log: (...args) => console.warn(...args),
  };
}

/** One payment waiting for its end; `settle` resolves it once and ignores later calls. */
class Pending {
  private done = false;
  private timer: unknown = null;
  readonly promise: Promise<PaymentResult>;
  private resolve!: (result: PaymentResult) => void;

  constructor(
    readonly reference: string,
    readonly amount: number,
    private readonly deps: GatewayDeps,
    /** The reference the caller passed, when the gateway sends the payment under another one. */
    readonly callerReference: string = reference,
  ) {
    this.promise = new Promise((resolve) => (this.resolve = resolve));
  }

  expireAfter(ms: number, result: () => PaymentResult): void {
    this.timer = this.deps.setTimeout(() => this.settle(result()), ms);
  }

  settle(result: PaymentResult): boolean {
    if (this.done) return false;
    this.done = true;
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.resolve(result);
    return true;
  }

  get settled(): boolean {
    return this.done;
  }
}

// ---------------------------------------------------------------- simulator

/** Approves after a delay (declines with probability `failRate`): a shop trying things out. */
export class SimulatorAdapter implements GatewayAdapter {
  private ready = false;
  private delayMs = 2_000;
  private failRate = 0;
  private readonly pending = new Map<string, Pending>();

  constructor(private readonly deps: GatewayDeps) {}

  async initialize(config: Record<string, unknown>): Promise<boolean> {
    this.delayMs = Number(config.approveDelayMs) >= 0 && config.approveDelayMs !== undefined ? Number(config.approveDelayMs) : 2_000;
    this.failRate = Math.min(1, Math.max(0, Number(config.failRate) || 0));
    this.ready = true;
    return true;
  }

  isReady(): boolean {
    return this.ready;
  }

  initiatePayment(request: PaymentRequest): Promise<PaymentResult> {
    const payment = new Pending(request.transactionId, request.amount, this.deps);
    this.pending.set(request.transactionId, payment);
    this.deps.setTimeout(() => {
      payment.settle(this.deps.random() < this.failRate ? failed('Test decline', 'declined') : { success: true, status: 'approved', externalReference: `TEST-${this.deps.now()}` });
    }, this.delayMs);
    return payment.promise.finally(() => this.pending.delete(request.transactionId));
  }

  async checkStatus(reference: string): Promise<PaymentResult> {
    return this.pending.has(reference) ? { success: false, status: 'processing' } : { success: false, status: 'unknown' };
  }

  async cancelTransaction(reference: string): Promise<PaymentResult> {
    const payment = this.pending.get(reference);
    if (!payment) return failed(NO_MATCHING_PENDING, 'unknown');
    payment.settle(failed('Payment cancelled', 'cancelled'));
    return { success: true, status: 'cancelled' };
  }

  async handleCallback(): Promise<PaymentResult> {
    return failed(NO_MATCHING_PENDING, 'unknown');
  }

  async discoverTerminals(): Promise<DiscoveredTerminal[]> {
    return [{ terminalId: 'TEST-TERM-01', displayName: 'Test Terminal 1', connectionType: 'simulated', connectionAddress: 'local', status: 'online' }];
  }

  dispose(): void {
    for (const payment of this.pending.values()) payment.settle(failed('Payment cancelled', 'cancelled'));
    this.pending.clear();
    this.ready = false;
  }
}

// ---------------------------------------------------------------- providers without an adapter

/** Registers so the till can show the gateway, and refuses every payment plainly: nothing unpaid is ever approved. */
export class UnsupportedAdapter implements GatewayAdapter {
  constructor(private readonly message: string) {}
  async initialize(): Promise<boolean> {
    return true;
  }
  isReady(): boolean {
    return false;
  }
  async initiatePayment(): Promise<PaymentResult> {
    return failed(this.message);
  }
  async checkStatus(): Promise<PaymentResult> {
    return failed(this.message, 'unknown');
  }
  async cancelTransaction(): Promise<PaymentResult> {
    return failed(NO_MATCHING_PENDING, 'unknown');
  }
  async handleCallback(): Promise<PaymentResult> {
    return failed(NO_MATCHING_PENDING, 'unknown');
  }
  dispose(): void {}
}

// ---------------------------------------------------------------- Nexo terminals

/** A terminal on the shop network (direct), or behind a relay (cloud WebSocket or HTTP posts). */
export class NexoAdapter implements GatewayAdapter {
  private config: NexoConfig = {};
  private socket: SocketLike | null = null;
  private attempts = 0;
  private disposed = false;
  private readonly pending = new Map<string, Pending>();

  constructor(private readonly deps: GatewayDeps) {}

  async initialize(config: Record<string, unknown>): Promise<boolean> {
    this.config = config as NexoConfig;
    if (this.config.useDirectConnection && this.config.terminalIp) return this.connect(nexoDirectUrl(this.config), true);
    if (this.config.useCloud && this.config.relayUrl) return this.connect(this.config.relayUrl, false);
    return this.isReady();
  }

  isReady(): boolean {
    if (this.socket && this.socket.readyState === SOCKET_OPEN) return true;
    return Boolean(this.config.apiKey && this.config.merchantId);
  }

  private connect(url: string, reconnects: boolean): Promise<boolean> {
    return new Promise((resolve) => {
      let opened = false;
      let socket: SocketLike;
      try {
        socket = this.deps.openSocket(url);
      } catch (error) {
        this.deps.log('[WorldpayNexo] Connection failed:', error);
        resolve(false);
        return;
      }
      this.socket = socket;
      const timer = this.deps.setTimeout(() => {
        if (!opened) {
          this.deps.log('[WorldpayNexo] WS timeout');
          socket.close();
          resolve(false);
        }
      }, NEXO_CONNECT_TIMEOUT_MS);
      socket.onopen = () => {
        opened = true;
        this.attempts = 0;
        this.deps.clearTimeout(timer);
        resolve(true);
      };
      socket.onmessage = (event) => this.onAnswer(typeof event.data === 'string' ? event.data : String(event.data));
      socket.onerror = (event) => this.deps.log('[WorldpayNexo] Socket error:', event);
      socket.onclose = () => {
        this.deps.clearTimeout(timer);
        if (!opened) resolve(false);
        if (this.socket === socket) this.socket = null;
        if (reconnects && !this.disposed) this.scheduleReconnect(url);
      };
    });
  }

  private scheduleReconnect(url: string): void {
    if (this.attempts >= NEXO_MAX_RECONNECTS) {
      this.deps.log('[WorldpayNexo] Max reconnect attempts reached');
      return;
    }
    const wait = nexoBackoffMs(this.attempts);
    this.attempts += 1;
    this.deps.setTimeout(() => {
      if (!this.disposed) void this.connect(url, true);
    }, wait);
  }

  private onAnswer(raw: string): void {
    const answer = parseNexoAnswer(raw);
    if (!answer) return;
    const payment = answer.reference ? this.pending.get(answer.reference) : this.pending.size === 1 ? [...this.pending.values()][0] : undefined;
    payment?.settle(answer.result);
  }

  async initiatePayment(request: PaymentRequest): Promise<PaymentResult> {
    const message = nexoPaymentMessage(this.config, request, new Date(this.deps.now()));
    if (this.socket && this.socket.readyState === SOCKET_OPEN) {
      const payment = new Pending(request.transactionId, request.amount, this.deps);
      this.pending.set(request.transactionId, payment);
      payment.expireAfter(NEXO_PAYMENT_TIMEOUT_MS, () => failed('Timeout waiting for terminal'));
      try {
        this.socket.send(JSON.stringify(message));
      } catch (error) {
        payment.settle(failed(error instanceof Error ? error.message : 'Terminal not connected'));
      }
      return payment.promise.finally(() => this.pending.delete(request.transactionId));
    }
    if (this.config.relayUrl) return this.post(this.config.relayUrl, message);
    return failed('Terminal not connected');
  }

  private async post(url: string, message: Record<string, unknown>): Promise<PaymentResult> {
    try {
      const response = await this.deps.fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...(this.config.apiKey ? { Authorization: `Bearer ${this.config.apiKey}` } : {}) },
        body: JSON.stringify(message),
      });
      const answer = parseNexoAnswer(await response.text());
      return answer ? answer.result : failed('Payment declined', 'declined');
    } catch (error) {
      return failed(error instanceof Error ? error.message : 'Terminal not connected');
    }
  }

  async checkStatus(reference: string): Promise<PaymentResult> {
    if (this.pending.has(reference)) return { success: false, status: 'processing' };
    if (!this.config.relayUrl) return failed('Status check failed', 'unknown');
    try {
      const response = await this.deps.fetch(`${this.config.relayUrl.replace(/\/+$/, '')}/status/${encodeURIComponent(reference)}`, {
        headers: this.config.apiKey ? { Authorization: `Bearer ${this.config.apiKey}` } : {},
      });
      if (!response.ok) return failed('Status check failed', 'unknown');
      return parseNexoAnswer(await response.text())?.result ?? failed('Status check failed', 'unknown');
    } catch {
      return failed('Status check failed', 'unknown');
    }
  }

  async cancelTransaction(reference: string): Promise<PaymentResult> {
    const payment = this.pending.get(reference);
    if (this.socket && this.socket.readyState === SOCKET_OPEN) {
      try {
        this.socket.send(JSON.stringify(nexoAbortMessage(this.config, reference, `abort-${this.deps.now()}`)));
      } catch (error) {
        this.deps.log('[WorldpayNexo] Abort could not be sent:', error);
      }
    }
    if (!payment) return failed(NO_MATCHING_PENDING, 'unknown');
    payment.settle(failed('Cancelled by operator', 'cancelled'));
    return { success: true, status: 'cancelled' };
  }

  async handleCallback(data: Record<string, unknown>): Promise<PaymentResult> {
    const answer = parseNexoAnswer(data);
    const payment = answer?.reference ? this.pending.get(answer.reference) : undefined;
    if (!answer || !payment) return failed(NO_MATCHING_PENDING, 'unknown');
    payment.settle(answer.result);
    return answer.result;
  }

  dispose(): void {
    this.disposed = true;
    for (const payment of this.pending.values()) payment.settle(failed('Gateway disposed', 'cancelled'));
    this.pending.clear();
    this.socket?.close();
    this.socket = null;
  }
}

// ---------------------------------------------------------------- payment apps

/** Hands the payment to the provider's app and waits for the app to call back. */
export class AppSwitchAdapter implements GatewayAdapter {
  private config: AppSwitchConfig = {};
  private pending: Pending | null = null;

  constructor(
    private readonly provider: AppSwitchProvider,
    private readonly deps: GatewayDeps,
  ) {}

  async initialize(config: Record<string, unknown>): Promise<boolean> {
    this.config = config as AppSwitchConfig;
    return true;
  }

  isReady(): boolean {
    return true;
  }

  initiatePayment(request: PaymentRequest): Promise<PaymentResult> {
    // One payment at a time: a new one ends the one before it.
    this.pending?.settle(failed('Payment cancelled', 'cancelled'));
    const nonce = `${request.transactionId}-${Math.floor(this.deps.random() * 1e9).toString(36)}`;
    const reference = appSwitchReference(this.provider, request, nonce);
    const payment = new Pending(reference, request.amount, this.deps, request.transactionId);
    this.pending = payment;
    payment.expireAfter(APP_SWITCH_TIMEOUT_MS, () => failed(APP_DID_NOT_RESPOND[this.provider]));
    try {
      this.deps.openExternal(appSwitchUrl(this.provider, this.config, request, nonce));
    } catch (error) {
      payment.settle(failed(error instanceof Error ? error.message : APP_DID_NOT_RESPOND[this.provider]));
    }
    return payment.promise.finally(() => {
      if (this.pending === payment) this.pending = null;
    });
  }

  async checkStatus(reference: string): Promise<PaymentResult> {
    return this.pending?.callerReference === reference ? { success: false, status: 'processing' } : { success: false, status: 'unknown' };
  }

  async cancelTransaction(reference: string): Promise<PaymentResult> {
    const payment = this.pending;
    if (!payment || payment.callerReference !== reference) return failed(NO_MATCHING_PENDING, 'unknown');
    payment.settle(failed('Payment cancelled', 'cancelled'));
    return { success: true, status: 'cancelled' };
  }

  async handleCallback(data: Record<string, unknown>): Promise<PaymentResult> {
    const payment = this.pending;
    const callback = readAppCallback(this.provider, data);
    if (!payment || payment.settled || !callbackMatches(payment.reference, payment.amount, callback)) return failed(NO_MATCHING_PENDING, 'unknown');
    const result: PaymentResult = callback.approved ? { success: true, status: 'approved', externalReference: callback.reference } : failed('Payment declined', 'declined');
    payment.settle(result);
    return result;
  }

  dispose(): void {
    this.pending?.settle(failed('Payment cancelled', 'cancelled'));
    this.pending = null;
  }
}

// ---------------------------------------------------------------- the manager

function adapterFor(provider: string, deps: GatewayDeps): GatewayAdapter | null {
  if (provider === 'test') return new SimulatorAdapter(deps);
  if (provider === 'worldpay_nexo') return new NexoAdapter(deps);
  if (provider === 'zettle' || provider === 'square' || provider === 'sumup') return new AppSwitchAdapter(provider, deps);
  const refusal = unsupportedProviderMessage(provider);
  return refusal ? new UnsupportedAdapter(refusal) : null;
}

/** One adapter per registered gateway, for as long as the page lives. */
export class PaymentManager {
  private readonly adapters = new Map<string, { provider: string; adapter: GatewayAdapter }>();

  constructor(private readonly deps: GatewayDeps = browserGatewayDeps()) {}

  /** Registers (or re-registers) a gateway with the adapter of its provider; an unknown provider is refused. */
  async registerGateway(gatewayId: string, provider: string, config: Record<string, unknown> = {}): Promise<boolean> {
    const adapter = adapterFor(provider, this.deps);
    if (!adapter) {
      this.deps.log(`[PaymentManager] No adapter for provider: ${provider}`);
      return false;
    }
    this.unregisterGateway(gatewayId);
    this.adapters.set(gatewayId, { provider, adapter });
    try {
      return await adapter.initialize(config);
    } catch (error) {
      this.deps.log('[PaymentManager] Gateway start failed:', error);
      return false;
    }
  }

  unregisterGateway(gatewayId: string): void {
    this.adapters.get(gatewayId)?.adapter.dispose();
    this.adapters.delete(gatewayId);
  }

  getGateway(gatewayId: string): GatewayAdapter | null {
    return this.adapters.get(gatewayId)?.adapter ?? null;
  }

  isReady(gatewayId: string): boolean {
    return this.getGateway(gatewayId)?.isReady() ?? false;
  }

  private call(gatewayId: string, run: (adapter: GatewayAdapter) => Promise<PaymentResult>): Promise<PaymentResult> {
    const adapter = this.getGateway(gatewayId);
    if (!adapter) return Promise.resolve(failed(GATEWAY_NOT_REGISTERED));
    return run(adapter).catch((error: unknown) => failed(error instanceof Error ? error.message : 'Payment failed'));
  }

  initiatePayment(gatewayId: string, request: PaymentRequest): Promise<PaymentResult> {
    return this.call(gatewayId, (a) => a.initiatePayment(request));
  }

  checkStatus(gatewayId: string, reference: string): Promise<PaymentResult> {
    return this.call(gatewayId, (a) => a.checkStatus(reference));
  }

  cancelTransaction(gatewayId: string, reference: string): Promise<PaymentResult> {
    return this.call(gatewayId, (a) => a.cancelTransaction(reference));
  }

  handleCallback(gatewayId: string, data: Record<string, unknown>): Promise<PaymentResult> {
    return this.call(gatewayId, (a) => a.handleCallback(data));
  }

  /** Offers a payment app's callback to every app-switch gateway of that provider. */
  async deliverCallback(provider: string, data: Record<string, unknown>): Promise<PaymentResult> {
    for (const [id, entry] of this.adapters) {
      if (entry.provider !== provider) continue;
      const result = await this.handleCallback(id, data);
      if (result.status !== 'unknown') return result;
    }
    return failed(NO_MATCHING_PENDING, 'unknown');
  }

  async discoverTerminals(gatewayId: string): Promise<DiscoveredTerminal[]> {
    const adapter = this.getGateway(gatewayId);
    try {
      return (await adapter?.discoverTerminals?.()) ?? [];
    } catch {
      return [];
    }
  }

  listRegistered(): Array<{ gatewayId: string; provider: string }> {
    return [...this.adapters].map(([gatewayId, entry]) => ({ gatewayId, provider: entry.provider }));
  }

  clear(): void {
    for (const id of [...this.adapters.keys()]) this.unregisterGateway(id);
  }
}
