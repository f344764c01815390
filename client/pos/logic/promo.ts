/**
 * Promo codes at the till: reading a typed or scanned code, checking it
 * against the basket, the shop's checkout presets and automatic rules, and the
 * vouchers printed on a receipt for the customer's next visit.
 */
import { formatMoneyIn, currencySymbol } from '../../core/logic/format';
import type { RandomBytes } from '../../core/logic/ids';
import { toPennies } from '../../core/logic/money';
import { sameCategory } from '../../core/logic/shop-settings';
import { basketTotals, isCreditLine, lineAfterDiscount, type BasketLine, type OrderDiscountType } from './basket';

export type VoucherPosition = 'before_items' | 'after_items' | 'after_totals' | 'after_footer';
export const VOUCHER_POSITIONS: readonly VoucherPosition[] = ['before_items', 'after_items', 'after_totals', 'after_footer'];

/** One row of `promo_codes`. */
export interface PromoCode {
  id: string;
  shop_id: string;
  created_at?: string;
  updated_at?: string;
  code: string;
  type: 'fixed' | 'percent' | string;
  value: number;
  min_order_amount?: number | null;
  max_uses?: number | null;
  uses_count?: number | null;
  valid_from?: string | null;
  valid_until?: string | null;
  enabled?: boolean | null;
  generate_unique_per_sale?: boolean | null;
  auto_generate_on_sale?: boolean | null;
  show_on_receipt?: boolean | null;
  receipt_message?: string | null;
  receipt_layout_position?: string | null;
  barcode_format?: 'QR' | 'CODE128' | string | null;
  product_type_filter?: 'all' | 'inventory' | 'service' | 'repair' | string | null;
  applies_to?: string[] | null;
}

/** Generated codes are drawn from these 32 characters (no I, O, 0 or 1 to misread). */
export const PROMO_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
export const PROMO_CODE_LENGTH = 8;
/** Default validity of a voucher, in days. */
export const DEFAULT_VOUCHER_DAYS = 30;
const DAY_MS = 86_400_000;

/** Eight random characters of the promo alphabet. `random` fills bytes (the seam tests pin). */
export function generatePromoCode(random: RandomBytes = (b) => globalThis.crypto.getRandomValues(b)): string {
  // 256 is a multiple of 32, so taking each byte modulo the alphabet size is unbiased.
  const bytes = random(new Uint8Array(PROMO_CODE_LENGTH));
  return Array.from(bytes, (b) => PROMO_ALPHABET[b % PROMO_ALPHABET.length]).join('');
}

const LAST_PATH_PART = /^[A-Za-z0-9_-]{3,40}$/;

/**
 * The code in a typed or scanned text: trimmed, leading "#" removed; from a
 * web address its `code`, `promo` or `coupon` value, else its last path part
 * when that looks like a code; upper-cased. "" when there is none.
 */
export function extractPromoCode(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim().replace(/^#+/, '').trim();
  if (!trimmed) return '';
  const lower = trimmed.toLowerCase();
  const isAddress = lower.startsWith('http://') || lower.startsWith('https://') || lower.startsWith('www.') || trimmed.includes('://');
  if (!isAddress) return trimmed.toUpperCase();
  let url: URL;
  try {
    url = new URL(lower.startsWith('www.') ? `https://${trimmed}` : trimmed);
  } catch {
    return '';
  }
  for (const key of ['code', 'promo', 'coupon']) {
    const value = url.searchParams.get(key)?.trim();
    if (value) return value.toUpperCase();
  }
  const parts = url.pathname.split('/').filter(Boolean);
  const last = parts.at(-1) ?? (url.protocol.startsWith('http') ? '' : url.hostname);
  let decoded = last;
  try {
    decoded = decodeURIComponent(last);
  } catch {
    // keep it as it stands
  }
  return LAST_PATH_PART.test(decoded) ? decoded.toUpperCase() : '';
}

const codeOf = (promo: Pick<PromoCode, 'code'>) => (promo.code ?? '').trim().toUpperCase();

/** Whether the text names an enabled code of the shop. */
export function isKnownPromo(text: string, codes: readonly PromoCode[]): boolean {
  const code = extractPromoCode(text);
  return code !== '' && codes.some((promo) => promo.enabled !== false && codeOf(promo) === code);
}

/** The order discount of the basket, as checkout holds it. */
export interface OrderDiscount {
  type: OrderDiscountType | null;
  value: number;
}

/** What a stock line is sold as, for category checks: the line and the item's own category. */
export interface PromoLineInfo {
  itemId?: string;
  itemCategory?: string | null;
}

/** The stock item id of a basket line ("<item id>-<ms>" lines name it first). */
export function stockItemIdOf(line: Pick<BasketLine, 'id' | 'source'>): string {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i.exec(line.id)?.[0] ?? line.id;
}

/**
 * The code, or the reason it cannot be used on this basket, checked in this
 * order: unknown, disabled, expired, used up, basket below the minimum (after
 * the order discount), wrong kind of lines, no listed category in the basket.
 */
export function validatePromo(
  text: string,
  codes: readonly PromoCode[],
  lines: readonly BasketLine[],
  orderDiscount: OrderDiscount,
  options: { now: Date; currency?: string | null; vatRate?: number; itemCategories?: ReadonlyMap<string, string | null> },
): { promo: PromoCode } | { error: string } {
  const code = extractPromoCode(text);
  const promo = code ? codes.find((p) => codeOf(p) === code) : undefined;
  if (!promo) return { error: 'Invalid promo code.' };
  if (promo.enabled === false) return { error: 'This promo code is disabled.' };
  if (promo.valid_until && Date.parse(promo.valid_until) < options.now.getTime()) return { error: 'This promo code has expired.' };
  if (promo.max_uses !== null && promo.max_uses !== undefined && (Number(promo.uses_count) || 0) >= Number(promo.max_uses)) {
    return { error: 'This promo code has reached its usage limit.' };
  }
  const minimum = Number(promo.min_order_amount) || 0;
  if (minimum > 0) {
    const totals = basketTotals(lines, orderDiscount.type, orderDiscount.value, null, options.vatRate ?? 20);
    const saleBase = lines.filter((line) => !isCreditLine(line)).reduce((sum, line) => sum + toPennies(lineAfterDiscount(line)), 0);
    const afterOrder = saleBase - toPennies(totals.orderDiscount);
    if (afterOrder < toPennies(minimum)) return { error: `Minimum order of ${formatMoneyIn(minimum, options.currency)} required.` };
  }
  const sale = lines.filter((line) => !isCreditLine(line));
  const filter = promo.product_type_filter ?? 'all';
  if (filter === 'inventory' && !sale.some((line) => line.source === 'inventory')) return { error: 'This promo code only applies to inventory items.' };
  if (filter === 'service' && !sale.some((line) => line.source === 'service')) return { error: 'This promo code only applies to services.' };
  const appliesTo = Array.isArray(promo.applies_to) ? promo.applies_to.map((entry) => String(entry)) : ['all'];
  if (!appliesTo.some((entry) => entry.trim().toLowerCase() === 'all') && lines.length > 0) {
    const listed = (line: BasketLine) => {
      const itemId = stockItemIdOf(line);
      const category = options.itemCategories?.get(itemId) ?? line.category;
      return appliesTo.some((entry) => entry === itemId || sameCategory(entry, category) || sameCategory(entry, line.category));
    };
    if (!sale.some((line) => line.source === 'inventory' && listed(line))) return { error: 'This promo code does not apply to items in your basket.' };
  }
  return { promo };
}

/** A code's (or rule's) position when valid, else the shop's default when valid, else "after_totals". */
export function voucherPosition(source: { receipt_layout_position?: string | null } | null | undefined, shopDefault: unknown): VoucherPosition {
  const own = source?.receipt_layout_position;
  if (own && (VOUCHER_POSITIONS as readonly string[]).includes(own)) return own as VoucherPosition;
  if (typeof shopDefault === 'string' && (VOUCHER_POSITIONS as readonly string[]).includes(shopDefault)) return shopDefault as VoucherPosition;
  return 'after_totals';
}

/** The shop's website without a trailing "/" + "/promo?code=" + the code; the bare code without a website. */
export function promoAddress(website: string | null | undefined, code: string): string {
  const base = (website ?? '').trim().replace(/\/+$/, '');
  return base ? `${base}/promo?code=${encodeURIComponent(code)}` : code;
}

/** "Use code <code> for your next discount!" */
export const defaultVoucherMessage = (code: string) => `Use code ${code} for your next discount!`;

/** A checkout preset: one tap makes a voucher for the customer's next visit. */
export interface PromoPreset {
  id: string;
  label: string;
  type: 'fixed' | 'percent';
  value: number;
  min_order_amount: number;
  expiry_days: number;
  receipt_message: string;
  receipt_layout_position: VoucherPosition;
  barcode_format: 'QR' | 'CODE128';
}

export const BUILT_IN_PRESETS: readonly PromoPreset[] = [
  {
    id: 'preset-10-percent',
    label: '10% off next visit',
    type: 'percent',
    value: 10,
    min_order_amount: 0,
    expiry_days: 30,
    receipt_message: 'Thank you! Scan for 10% off your next visit.',
    receipt_layout_position: 'after_totals',
    barcode_format: 'QR',
  },
  {
    id: 'preset-5-off',
    label: '£5 off next order',
    type: 'fixed',
    value: 5,
    min_order_amount: 20,
    expiry_days: 30,
    receipt_message: 'Thanks for shopping with us — £5 off your next order over £20.',
    receipt_layout_position: 'after_totals',
    barcode_format: 'QR',
  },
];

const asRecord = (value: unknown): Record<string, unknown> | null => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null);
const positiveOr = (value: unknown, fallback: number) => (Number(value) > 0 ? Number(value) : fallback);

/** The shop's presets; entries without a label or a positive value are dropped; none gives the two built-in ones. */
export function checkoutPresets(setting: unknown): PromoPreset[] {
  const list = Array.isArray(setting) ? setting : [];
  const presets: PromoPreset[] = [];
  list.forEach((entry, i) => {
    const raw = asRecord(entry);
    const label = typeof raw?.label === 'string' ? raw.label.trim() : '';
    const value = Number(raw?.value);
    if (!raw || !label || !(value > 0)) return;
    presets.push({
      id: typeof raw.id === 'string' && raw.id ? raw.id : `preset-${i + 1}`,
      label,
      type: raw.type === 'fixed' ? 'fixed' : 'percent',
      value,
      min_order_amount: Math.max(0, Number(raw.min_order_amount) || 0),
      expiry_days: Math.max(1, Math.floor(positiveOr(raw.expiry_days, DEFAULT_VOUCHER_DAYS))),
      receipt_message: typeof raw.receipt_message === 'string' ? raw.receipt_message : '',
      receipt_layout_position: voucherPosition({ receipt_layout_position: raw.receipt_layout_position as string }, 'after_totals'),
      barcode_format: raw.barcode_format === 'CODE128' ? 'CODE128' : 'QR',
    });
  });
  return presets.length > 0 ? presets : BUILT_IN_PRESETS.map((p) => ({ ...p }));
}

/** A preset's message, or "Thank you! Use code <code> for <value> off your next order." */
export function presetMessage(preset: Pick<PromoPreset, 'type' | 'value' | 'receipt_message'>, code: string, currency?: string | null): string {
  if (preset.receipt_message.trim()) return preset.receipt_message;
  const amount = preset.type === 'percent' ? `${preset.value}%` : `${currencySymbol(currency)}${Number(preset.value).toFixed(2)}`;
  return `Thank you! Use code ${code} for ${amount} off your next order.`;
}

/** An automatic rule of the shop's setting `promo_auto_rules`. */
export interface AutoRule {
  id: string;
  label: string;
  enabled: boolean;
  priority: number;
  trigger_scope: 'product' | 'category';
  trigger_categories: string[];
  trigger_product_ids: string[];
  trigger_min_qty: number;
  trigger_min_amount: number;
  effect: 'basket_discount' | 'receipt_promo';
  promo_type: 'fixed' | 'percent';
  promo_value: number;
  expiry_days: number;
  receipt_message: string;
  receipt_layout_position?: string;
  barcode_format: 'QR' | 'CODE128';
  min_order_amount: number;
  discount_applies_to_categories: string[];
  discount_applies_to_product_ids: string[];
  discount_product_type_filter: 'inventory' | 'service' | 'repair' | 'all';
}

const stringList = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : []);

/** The shop's rules, cleaned; a rule without a positive value is dropped. Sorted by ascending priority. */
export function autoRules(setting: unknown): AutoRule[] {
  const list = Array.isArray(setting) ? setting : [];
  const rules: AutoRule[] = [];
  list.forEach((entry, i) => {
    const raw = asRecord(entry);
    const value = Number(raw?.promo_value);
    if (!raw || !(value > 0)) return;
    const filter = raw.discount_product_type_filter;
    rules.push({
      id: typeof raw.id === 'string' && raw.id ? raw.id : `rule-${i + 1}`,
      label: typeof raw.label === 'string' ? raw.label : '',
      enabled: raw.enabled !== false,
      priority: Number(raw.priority) || 0,
      trigger_scope: raw.trigger_scope === 'product' ? 'product' : 'category',
      trigger_categories: stringList(raw.trigger_categories),
      trigger_product_ids: stringList(raw.trigger_product_ids),
      trigger_min_qty: Math.max(0, Number(raw.trigger_min_qty) || 0),
      trigger_min_amount: Math.max(0, Number(raw.trigger_min_amount) || 0),
      effect: raw.effect === 'basket_discount' ? 'basket_discount' : 'receipt_promo',
      promo_type: raw.promo_type === 'fixed' ? 'fixed' : 'percent',
      promo_value: value,
      expiry_days: Math.max(1, Math.floor(positiveOr(raw.expiry_days, DEFAULT_VOUCHER_DAYS))),
      receipt_message: typeof raw.receipt_message === 'string' ? raw.receipt_message : '',
      receipt_layout_position: typeof raw.receipt_layout_position === 'string' ? raw.receipt_layout_position : undefined,
      barcode_format: raw.barcode_format === 'CODE128' ? 'CODE128' : 'QR',
      min_order_amount: Math.max(0, Number(raw.min_order_amount) || 0),
      discount_applies_to_categories: stringList(raw.discount_applies_to_categories),
      discount_applies_to_product_ids: stringList(raw.discount_applies_to_product_ids),
      discount_product_type_filter: filter === 'inventory' || filter === 'service' || filter === 'repair' ? filter : 'all',
    });
  });
  return rules.sort((a, b) => a.priority - b.priority);
}

const sameText = (a: string | null | undefined, b: string | null | undefined) => {
  const x = (a ?? '').trim().toLowerCase();
  return x !== '' && x === (b ?? '').trim().toLowerCase();
};

/**
 * The first enabled rule (by priority) the basket triggers: its qualifying
 * sale lines — by product id, or by the item's or line's category — reach
 * every threshold above 0 and hold a positive quantity or amount.
 */
export function matchAutoRule(rules: readonly AutoRule[], lines: readonly BasketLine[], itemCategories: ReadonlyMap<string, string | null> = new Map()): AutoRule | null {
  for (const rule of rules) {
    if (!rule.enabled) continue;
    const qualifying = lines.filter((line) => {
      if (isCreditLine(line)) return false;
      const itemId = stockItemIdOf(line);
      if (rule.trigger_scope === 'product') return rule.trigger_product_ids.includes(itemId) || rule.trigger_product_ids.includes(line.id);
      const category = itemCategories.get(itemId) ?? null;
      return rule.trigger_categories.some((c) => sameText(c, category) || sameText(c, line.category));
    });
    const qty = qualifying.reduce((sum, line) => sum + (Number(line.qty) || 0), 0);
    const amount = qualifying.reduce((sum, line) => sum + toPennies(lineAfterDiscount(line)), 0);
    if (qty <= 0 && amount <= 0) continue;
    if (rule.trigger_min_qty > 0 && qty < rule.trigger_min_qty) continue;
    if (rule.trigger_min_amount > 0 && amount < toPennies(rule.trigger_min_amount)) continue;
    return rule;
  }
  return null;
}

/** The fields of a new promo code, before the store gives it an id and times. */
export type PromoFields = Omit<PromoCode, 'id' | 'shop_id' | 'created_at' | 'updated_at' | 'valid_from'>;

const daysFrom = (now: Date, days: number) => new Date(now.getTime() + days * DAY_MS).toISOString();

/** A single-use code made by an automatic rule. */
export function promoFromRule(rule: AutoRule, code: string, now: Date, shopDefaultPosition?: unknown): PromoFields {
  const appliesTo =
    rule.effect === 'basket_discount' && rule.discount_applies_to_categories.length > 0
      ? rule.discount_applies_to_categories
      : rule.discount_applies_to_product_ids.length > 0
        ? rule.discount_applies_to_product_ids
        : ['all'];
  return {
    code,
    type: rule.promo_type,
    value: rule.promo_value,
    min_order_amount: rule.min_order_amount,
    max_uses: 1,
    uses_count: 0,
    valid_until: daysFrom(now, rule.expiry_days),
    enabled: true,
    show_on_receipt: rule.effect === 'receipt_promo',
    receipt_message: rule.receipt_message || null,
    receipt_layout_position: voucherPosition(rule, shopDefaultPosition),
    barcode_format: rule.barcode_format,
    product_type_filter: rule.discount_product_type_filter,
    applies_to: appliesTo,
    generate_unique_per_sale: false,
    auto_generate_on_sale: false,
  };
}

/** What "Create promo?" asks for. */
export interface VoucherForm {
  type: 'fixed' | 'percent';
  value: string | number;
  minOrder: string | number;
  expiryDays: string | number;
  message: string;
  position: string;
}

/** The default form: percent, minimum order 50, 30 days. */
export const DEFAULT_VOUCHER_FORM: VoucherForm = { type: 'percent', value: '', minOrder: 50, expiryDays: 30, message: '', position: 'after_totals' };

/** The single-use voucher of the "Create promo?" form, or why it cannot be made. */
export function promoFromForm(form: VoucherForm, code: string, now: Date, defaultMessage: unknown): PromoFields | { error: string } {
  const value = Number(form.value);
  if (!(value > 0)) return { error: 'Enter a discount value greater than zero.' };
  const typed = form.message.trim();
  const message = typed || (typeof defaultMessage === 'string' && defaultMessage.trim() ? defaultMessage.trim() : defaultVoucherMessage(code));
  return {
    code,
    type: form.type,
    value: form.type === 'percent' ? Math.min(100, value) : value,
    min_order_amount: Math.max(0, Number(form.minOrder) || 0),
    max_uses: 1,
    uses_count: 0,
    valid_until: daysFrom(now, Math.max(1, Math.floor(Number(form.expiryDays) || DEFAULT_VOUCHER_DAYS))),
    enabled: true,
    show_on_receipt: true,
    receipt_message: message,
    receipt_layout_position: voucherPosition({ receipt_layout_position: form.position }, 'after_totals'),
    barcode_format: 'QR',
    product_type_filter: 'all',
    applies_to: ['all'],
    generate_unique_per_sale: false,
    auto_generate_on_sale: false,
  };
}

/** The voucher of a preset. */
export function promoFromPreset(preset: PromoPreset, code: string, now: Date, currency?: string | null): PromoFields {
  return {
    code,
    type: preset.type,
    value: preset.type === 'percent' ? Math.min(100, preset.value) : preset.value,
    min_order_amount: preset.min_order_amount,
    max_uses: 1,
    uses_count: 0,
    valid_until: daysFrom(now, preset.expiry_days),
    enabled: true,
    show_on_receipt: true,
    receipt_message: presetMessage(preset, code, currency),
    receipt_layout_position: preset.receipt_layout_position,
    barcode_format: preset.barcode_format,
    product_type_filter: 'all',
    applies_to: ['all'],
    generate_unique_per_sale: false,
    auto_generate_on_sale: false,
  };
}

/**
 * A new single-use code made from a template code for one sale: its fields,
 * valid for the template's remaining whole days (at least 1), else 30 days.
 */
export function promoFromTemplate(template: PromoCode, code: string, now: Date): PromoFields {
  let days = DEFAULT_VOUCHER_DAYS;
  if (template.valid_until) {
    const left = Math.floor((Date.parse(template.valid_until) - now.getTime()) / DAY_MS);
    if (Number.isFinite(left)) days = Math.max(1, left);
  }
  return {
    code,
    type: template.type,
    value: template.value,
    min_order_amount: template.min_order_amount ?? 0,
    max_uses: 1,
    uses_count: 0,
    valid_until: daysFrom(now, days),
    enabled: true,
    show_on_receipt: true,
    receipt_message: template.receipt_message ?? null,
    receipt_layout_position: template.receipt_layout_position ?? null,
    barcode_format: template.barcode_format ?? 'QR',
    product_type_filter: template.product_type_filter ?? 'all',
    applies_to: template.applies_to ?? ['all'],
    generate_unique_per_sale: true,
    auto_generate_on_sale: false,
  };
}

/** Which voucher the receipt carries: the one made at checkout, else the applied code when it shows on receipts, else a template makes one. */
export function receiptVoucherSource(
  created: PromoCode | null,
  applied: PromoCode | null,
  codes: readonly PromoCode[],
): { kind: 'created' | 'applied'; promo: PromoCode } | { kind: 'template'; template: PromoCode } | null {
  if (created) return { kind: 'created', promo: created };
  if (applied?.show_on_receipt) return { kind: 'applied', promo: applied };
  if (applied) return null;
  const template = codes.find((p) => p.enabled !== false && p.auto_generate_on_sale);
  return template ? { kind: 'template', template } : null;
}
