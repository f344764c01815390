import { describe, expect, test } from 'vitest';
import { line } from './basket-fixture';
import {
  autoRules,
  checkoutPresets,
  extractPromoCode,
  generatePromoCode,
  isKnownPromo,
  matchAutoRule,
  presetMessage,
  promoAddress,
  promoFromRule,
  promoFromTemplate,
  receiptVoucherSource,
  validatePromo,
  voucherPosition,
  PROMO_ALPHABET,
  type PromoCode,
} from './promo';

const NOW = new Date('2026-12-15T12:00:00Z');
const promo = (fields: Partial<PromoCode> = {}): PromoCode => ({ id: `p-${fields.code ?? 'SAVE10'}`, shop_id: 's', code: 'SAVE10', type: 'percent', value: 10, enabled: true, ...fields });

describe('reading a code', () => {
  test.each([
    [' #save10 ', 'SAVE10'],
    ['https://shop.test/promo?promo=summer10', 'SUMMER10'],
    ['https://shop.test/x?coupon=abc&code=first', 'FIRST'],
    ['www.shop.test/vouchers/WINTER-24', 'WINTER-24'],
    ['https://shop.test/vouchers/a', ''],
    ['https://shop.test/vouchers/' + 'x'.repeat(41), ''],
    ['tillora://promo/SPRING_5', 'SPRING_5'],
    ['', ''],
  ])('%j → %j', (text, code) => {
    expect(extractPromoCode(text)).toBe(code);
  });

  test('generated codes use the alphabet without look-alikes; known codes must be enabled', () => {
    const code = generatePromoCode((b) => b.map((_, i) => i * 37) as typeof b);
    expect(code).toMatch(new RegExp(`^[${PROMO_ALPHABET}]{8}$`));
    expect(isKnownPromo('https://x.test/?code=save10', [promo()])).toBe(true);
    expect(isKnownPromo('SAVE10', [promo({ enabled: false })])).toBe(false);
  });
});

describe('validatePromo', () => {
  const basket = [line({ id: 'i1', price: 25, category: 'Accessories' })];
  const check = (code: PromoCode, lines = basket, order = { type: null, value: 0 } as const) => validatePromo(code.code, [code], lines, order, { now: NOW, currency: 'GBP' });

  test.each<[string, Partial<PromoCode>, string]>([
    ['unknown', { code: 'OTHER' }, 'Invalid promo code.'],
    ['disabled', { enabled: false, valid_until: '2020-01-01T00:00:00Z' }, 'This promo code is disabled.'],
    ['expired', { valid_until: '2026-12-15T11:59:59Z' }, 'This promo code has expired.'],
    ['used up', { max_uses: 1, uses_count: 1 }, 'This promo code has reached its usage limit.'],
    ['only for services', { product_type_filter: 'service' }, 'This promo code only applies to services.'],
    ['for a category not in the basket', { applies_to: ['Phone'] }, 'This promo code does not apply to items in your basket.'],
  ])('%s', (_name, fields, error) => {
    const code = promo(fields);
    expect(validatePromo('SAVE10', [code], basket, { type: null, value: 0 }, { now: NOW })).toEqual({ error });
  });

  test('the minimum is checked after the order discount, in the shop currency', () => {
    const code = promo({ min_order_amount: 20 });
    expect(check(code)).toEqual({ promo: code });
    expect(validatePromo('save10', [code], basket, { type: 'fixed', value: 10 }, { now: NOW, currency: 'EUR' })).toEqual({ error: 'Minimum order of €20.00 required.' });
  });

  test('category and product-type filters look at stock lines', () => {
    const services = [line({ id: 'svc', source: 'service', category: 'Phone' })];
    expect(check(promo({ applies_to: ['phone'] }), services)).toEqual({ error: 'This promo code does not apply to items in your basket.' });
    expect(check(promo({ product_type_filter: 'inventory' }), services)).toEqual({ error: 'This promo code only applies to inventory items.' });
    expect('promo' in check(promo({ applies_to: ['accessories'] }))).toBe(true);
    expect('promo' in check(promo({ applies_to: ['i1'] }))).toBe(true);
    expect('promo' in check(promo({ max_uses: 2, uses_count: 1, valid_until: '2026-12-16T00:00:00Z' }))).toBe(true);
  });
});

describe('presets, rules and vouchers', () => {
  test('presets: invalid entries dropped, none gives the two built-in ones', () => {
    expect(checkoutPresets(null).map((p) => p.label)).toEqual(['10% off next visit', '£5 off next order']);
    const presets = checkoutPresets([{ label: 'Half', type: 'percent', value: 50, expiry_days: 0 }, { label: '', value: 5 }, { label: 'Zero', value: 0 }]);
    expect(presets).toMatchObject([{ label: 'Half', value: 50, expiry_days: 30, receipt_layout_position: 'after_totals', barcode_format: 'QR' }]);
    expect(presetMessage({ type: 'fixed', value: 5, receipt_message: '' }, 'AB12CD34', 'GBP')).toBe('Thank you! Use code AB12CD34 for £5.00 off your next order.');
    expect(presetMessage({ type: 'percent', value: 10, receipt_message: ' ' }, 'X', 'GBP')).toBe('Thank you! Use code X for 10% off your next order.');
  });

  test('a rule with a minimum quantity of 2 matches two qualifying lines of 1, not one', () => {
    const rules = autoRules([
      { id: 'late', priority: 5, trigger_categories: ['cases'], promo_value: 1 },
      { id: 'cases', priority: 1, trigger_categories: ['Cases'], trigger_min_qty: 2, promo_value: 10 },
      { id: 'dropped', priority: 0, trigger_categories: ['Cases'], promo_value: 0 },
    ]);
    expect(rules.map((r) => r.id)).toEqual(['cases', 'late']);
    const one = [line({ id: 'a', category: 'Cases ' })];
    const two = [...one, line({ id: 'b', category: 'cases' })];
    expect(matchAutoRule(rules, one)?.id).toBe('late');
    expect(matchAutoRule(rules, two)?.id).toBe('cases');
    expect(matchAutoRule(autoRules([{ trigger_scope: 'product', trigger_product_ids: ['zzz'], trigger_min_amount: 30, promo_value: 5 }]), [line({ id: 'zzz', price: 29.99 })])).toBeNull();
  });

  test('codes made by rules and templates', () => {
    const [rule] = autoRules([{ effect: 'basket_discount', promo_type: 'fixed', promo_value: 5, trigger_categories: ['x'], discount_applies_to_categories: ['Cases'], expiry_days: 7, receipt_layout_position: 'bogus' }]);
    expect(promoFromRule(rule!, 'CODE', NOW, 'before_items')).toMatchObject({ max_uses: 1, show_on_receipt: false, applies_to: ['Cases'], receipt_layout_position: 'before_items', valid_until: '2026-12-22T12:00:00.000Z' });
    const template = promo({ auto_generate_on_sale: true, valid_until: '2026-12-20T00:00:00Z' });
    expect(promoFromTemplate(template, 'NEW', NOW)).toMatchObject({ code: 'NEW', max_uses: 1, generate_unique_per_sale: true, auto_generate_on_sale: false, valid_until: '2026-12-19T12:00:00.000Z' });
    expect(promoFromTemplate({ ...template, valid_until: '2026-12-15T13:00:00Z' }, 'NEW', NOW).valid_until).toBe('2026-12-16T12:00:00.000Z');
    expect(receiptVoucherSource(null, null, [template])).toEqual({ kind: 'template', template });
    expect(receiptVoucherSource(null, promo(), [template])).toBeNull();
  });

  test('positions and addresses', () => {
    expect([voucherPosition({ receipt_layout_position: 'after_items' }, 'before_items'), voucherPosition(null, 'nonsense'), voucherPosition({}, 'after_footer')]).toEqual(['after_items', 'after_totals', 'after_footer']);
    expect(promoAddress('https://shop.test/', 'A B')).toBe('https://shop.test/promo?code=A%20B');
    expect(promoAddress('', 'AB')).toBe('AB');
  });
});
