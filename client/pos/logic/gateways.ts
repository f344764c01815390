/**
 * Card payment gateways as plain data: the adapter contract, the terminal
 * messages, the payment-app addresses and how their answers are read. The
 * adapters that talk to sockets, timers and other apps live in data/.
 */

export type PaymentStatus = 'approved' | 'declined' | 'cancelled' | 'error' | 'processing' | 'unknown';

/** What checkout asks a gateway for. */
export interface PaymentRequest {
  /** Major units. */
  amount: number;
  currency: string;
  /** The caller's reference, kept to cancel the same payment. */
  transactionId: string;
  receiptNumber: string;
  description: string;
}

/** Every answer of a gateway is one of these; failures are results, never exceptions. */
export interface PaymentResult {
  success: boolean;
  status: PaymentStatus;
  externalReference?: string;
  errorMessage?: string;
  receiptData?: unknown;
}

export interface DiscoveredTerminal {
  terminalId: string;
  displayName: string;
  connectionType: string;
  connectionAddress: string;
  status: string;
}

/** One adapter per registered gateway. */
export interface GatewayAdapter {
  initialize(config: Record<string, unknown>): Promise<boolean>;
  isReady(): boolean;
  initiatePayment(request: PaymentRequest): Promise<PaymentResult>;
  checkStatus(reference: string): Promise<PaymentResult>;
  cancelTransaction(reference: string): Promise<PaymentResult>;
  handleCallback(data: Record<string, unknown>): Promise<PaymentResult>;
  discoverTerminals?(): Promise<DiscoveredTerminal[]>;
  dispose(): void;
}

/** A `payment_gateways` row as the till reads it. */
export interface PaymentGatewayRecord {
  id: string;
  shop_id?: string;
  provider: string;
  display_name?: string | null;
  enabled?: boolean | null;
  sort_order?: number | null;
  config?: Record<string, unknown> | null;
}

export const failed = (errorMessage: string, status: PaymentStatus = 'error'): PaymentResult => ({ success: false, status, errorMessage });

export const GATEWAY_NOT_REGISTERED = 'Gateway not registered';

/** The enabled gateways in the till's order. */
export function tillGateways(rows: readonly PaymentGatewayRecord[]): PaymentGatewayRecord[] {
  return rows.filter((g) => g.enabled !== false).sort((a, b) => (Number(a.sort_order) || 0) - (Number(b.sort_order) || 0));
}

/** Providers whose payments this till cannot take: they refuse with this message instead of pretending. */
const UNSUPPORTED_PROVIDERS: Readonly<Record<string, string>> = {
  stripe_terminal: 'Stripe Terminal',
  adyen: 'Adyen',
};

/** The refusal of a provider the till has no working adapter for, or null when it has one. */
export function unsupportedProviderMessage(provider: string): string | null {
  const name = UNSUPPORTED_PROVIDERS[provider];
  return name ? `${name} terminals cannot take payments from this till yet. Take the card on the terminal itself and record the sale without a payment terminal, or choose another method.` : null;
}

/** The text of a caller's payment request: "Sale: " + the basket's names. */
export function paymentDescription(kind: 'Sale' | 'Exchange', names: readonly string[]): string {
  return `${kind}: ${names.join(', ')}`;
}

/** Whole minor units of a major amount (the payment apps speak pennies). */
export function minorUnits(amount: number): number {
  const scaled = Number(Math.abs(amount * 100).toPrecision(15));
  return Math.sign(amount) * Math.round(scaled);
}

// ---------------------------------------------------------------- Nexo terminals

export interface NexoConfig {
  useDirectConnection?: boolean;
  terminalIp?: string;
  terminalPort?: number;
  useCloud?: boolean;
  relayUrl?: string;
  apiKey?: string;
  merchantId?: string;
  terminalId?: string;
}

export const NEXO_DEFAULT_PORT = 8080;
export const NEXO_CONNECT_TIMEOUT_MS = 5_000;
export const NEXO_PAYMENT_TIMEOUT_MS = 120_000;
export const NEXO_MAX_RECONNECTS = 5;
const NEXO_MAX_BACKOFF_MS = 30_000;

/** The terminal's address in direct mode. */
export function nexoDirectUrl(config: NexoConfig): string {
  return `ws://${config.terminalIp}:${Number(config.terminalPort) || NEXO_DEFAULT_PORT}/nexo`;
}

/** Wait before reconnect attempt n (0-based): 1 s, 2 s, 4 s … at most 30 s. */
export function nexoBackoffMs(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, NEXO_MAX_BACKOFF_MS);
}

function nexoHeader(config: NexoConfig, serviceId: string, category: 'Payment' | 'Abort') {
  return {
    MessageClass: 'Service',
    MessageCategory: category,
    MessageType: 'Request',
    ServiceID: serviceId,
    SaleID: config.merchantId || 'POS001',
    POIID: config.terminalId || 'DEFAULT',
  };
}

/** The payment request sent to the terminal. */
export function nexoPaymentMessage(config: NexoConfig, request: PaymentRequest, now: Date): Record<string, unknown> {
  return {
    MessageHeader: nexoHeader(config, request.transactionId, 'Payment'),
    PaymentRequest: {
      SaleData: { SaleTransactionID: { TransactionID: request.transactionId, TimeStamp: now.toISOString() } },
      PaymentTransaction: { AmountsReq: { Currency: request.currency, RequestedAmount: request.amount } },
    },
  };
}

/** The abort request naming the payment's ServiceID. */
export function nexoAbortMessage(config: NexoConfig, serviceId: string, abortId: string): Record<string, unknown> {
  return {
    MessageHeader: nexoHeader(config, abortId, 'Abort'),
    AbortRequest: { MessageReference: { MessageCategory: 'Payment', ServiceID: serviceId }, AbortReason: 'Cancelled by operator' },
  };
}

/** A terminal's answer: which payment it is about and how it ended. */
export interface NexoAnswer {
  reference: string | null;
  result: PaymentResult;
}

function xmlValue(xml: string, element: string): string | null {
  const match = new RegExp(`<(?:\\w+:)?${element}(?:\\s[^>]*)?>([^<]*)</(?:\\w+:)?${element}>`, 'i').exec(xml);
  if (match) return match[1]!.trim();
  const attribute = new RegExp(`\\b${element}="([^"]*)"`, 'i').exec(xml);
  return attribute ? attribute[1]!.trim() : null;
}

function resultOf(outcome: string, reference: string | null, detail: string | null): PaymentResult {
  const text = outcome.toLowerCase();
  if (text === 'success' || text === 'approved') return { success: true, status: 'approved', ...(reference ? { externalReference: reference } : {}) };
  if (text === 'cancelled' || text === 'canceled') return failed(detail || 'Payment cancelled', 'cancelled');
  if (text === 'declined') return failed(detail || 'Card declined', 'declined');
  return failed(detail || 'Payment declined', 'declined');
}

/** Reads a JSON or XML answer of a terminal or relay; null when it says nothing about a payment. */
export function parseNexoAnswer(raw: string | Record<string, unknown>): NexoAnswer | null {
  if (typeof raw === 'string') {
    const text = raw.trim();
    if (text.startsWith('<')) {
      const reference = xmlValue(text, 'ServiceID');
      const outcome = xmlValue(text, 'Result');
      if (!outcome) return null;
      return { reference, result: resultOf(outcome, reference, xmlValue(text, 'ErrorCondition') ?? xmlValue(text, 'AdditionalResponse')) };
    }
    try {
      return parseNexoAnswer(JSON.parse(text) as Record<string, unknown>);
    } catch {
      return null;
    }
  }
  const header = (raw.MessageHeader ?? {}) as Record<string, unknown>;
  const response = ((raw.PaymentResponse as Record<string, unknown> | undefined)?.Response ?? raw.Response ?? {}) as Record<string, unknown>;
  const reference = [raw.transactionReference, raw.ServiceID, header.ServiceID].find((v): v is string => typeof v === 'string' && v !== '') ?? null;
  const outcome = [raw.result, raw.status, response.Result].find((v): v is string => typeof v === 'string' && v !== '');
  if (!outcome) return null;
  const detail = [raw.errorDetail, response.ErrorCondition, response.AdditionalResponse].find((v): v is string => typeof v === 'string' && v !== '') ?? null;
  return { reference, result: resultOf(outcome, reference, detail) };
}

// ---------------------------------------------------------------- payment apps

export type AppSwitchProvider = 'zettle' | 'square' | 'sumup';

export interface AppSwitchConfig {
  redirectUrl?: string;
  applicationId?: string;
  affiliateKey?: string;
}

export const APP_SWITCH_TIMEOUT_MS = 300_000;

export const APP_DID_NOT_RESPOND: Readonly<Record<AppSwitchProvider, string>> = {
  zettle: 'Zettle app did not respond. Make sure the Zettle app is installed.',
  square: 'Square app did not respond. Make sure the Square Point of Sale app is installed.',
  sumup: 'SumUp app did not respond. Make sure the SumUp app is installed.',
};

export const NO_MATCHING_PENDING = 'No matching pending transaction';

/** The callback address the app returns to. */
export function appSwitchCallback(provider: AppSwitchProvider, config: AppSwitchConfig): string {
  return config.redirectUrl || `tillora://${provider}/callback`;
}

/** The reference a payment goes to the app under (Zettle gets "TL-" in front). */
export function appSwitchReference(provider: AppSwitchProvider, request: PaymentRequest, nonce: string): string {
  if (provider === 'zettle') return `TL-${request.transactionId}`;
  if (provider === 'square') return nonce;
  return request.transactionId;
}

/** The address that opens the provider's app for a payment. */
export function appSwitchUrl(provider: AppSwitchProvider, config: AppSwitchConfig, request: PaymentRequest, nonce: string): string {
  const callback = appSwitchCallback(provider, config);
  const minor = String(minorUnits(request.amount));
  const query = (pairs: Array<[string, string]>) => pairs.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join('&');
  if (provider === 'zettle') {
    return `zettle://payment/charge?${query([
      ['amount', minor],
      ['currency', request.currency],
      ['reference', appSwitchReference(provider, request, nonce)],
      ['redirect', callback],
    ])}`;
  }
  if (provider === 'square') {
    return `square-commerce-v1://payment/create?${query([
      ['client_id', config.applicationId ?? ''],
      ['version', '1.3'],
      ['nonce', nonce],
      ['amount_money_amount', minor],
      ['amount_money_currency_code', request.currency],
      ['callback_url', callback],
      ['notes', request.description],
    ])}`;
  }
  return `sumupmerchant://pay/1.0?${query([
    ['affiliate-key', config.affiliateKey ?? ''],
    ['amount', request.amount.toFixed(2)],
    ['currency', request.currency],
    ['title', request.description || 'Sale'],
    ['transaction-id', request.transactionId],
    ['callback', callback],
  ])}`;
}

/** What an app's callback says: its reference, whether it approved, and the amount when it names one (major units). */
export function readAppCallback(provider: AppSwitchProvider, data: Record<string, unknown>): { reference: string; approved: boolean; amount: number | null } {
  const text = (key: string) => (data[key] === undefined || data[key] === null ? '' : String(data[key]).trim());
  const amountOf = (key: string, minor: boolean) => {
    const value = text(key);
    if (value === '' || !Number.isFinite(Number(value))) return null;
    return minor ? Number(value) / 100 : Number(value);
  };
  if (provider === 'zettle') {
    const flag = (text('success') || text('result')).toLowerCase();
    return { reference: text('reference'), approved: ['true', '1', 'success', 'approved', 'ok'].includes(flag), amount: amountOf('amount', true) };
  }
  if (provider === 'square') {
    return { reference: text('nonce'), approved: text('status').toLowerCase() === 'ok', amount: amountOf('amount_money_amount', true) };
  }
  return { reference: text('transaction_id') || text('transaction-id'), approved: text('status').toLowerCase() === 'success', amount: amountOf('amount', false) };
}

/**
 * Whether a callback answers the pending payment: its reference must be the
 * pending one exactly, and where the app names an amount it must be the
 * amount asked for. A reference that merely contains the pending one is not
 * enough: it could answer another payment.
 */
export function callbackMatches(pendingReference: string, pendingAmount: number, callback: { reference: string; amount: number | null }): boolean {
  if (callback.reference === '' || callback.reference !== pendingReference) return false;
  return callback.amount === null || minorUnits(callback.amount) === minorUnits(pendingAmount);
}
