import { describe, expect, test } from 'vitest';
import { toPennies } from '../../core/logic/money';
import { basketTotals, hasMixedVat, lineAfterDiscount, lineBreakdown, vatLabel } from './basket';
import { line, tradeIn } from './basket-fixture';

describe('lineAfterDiscount', () => {
  test.each([
    ['no discount', line({ price: 10, qty: 3 }), 30],
    ['fixed off the whole line, not per unit', line({ price: 10, qty: 3, line_discount_type: 'fixed', line_discount_value: 4 }), 26],
    ['percent of the line', line({ price: 9.99, qty: 1, line_discount_type: 'percent', line_discount_value: 15 }), 8.49],
    ['a fixed discount above the line stops at zero', line({ price: 5, line_discount_type: 'fixed', line_discount_value: 8 }), 0],
    ['a percent above 100 counts as 100', line({ price: 5, line_discount_type: 'percent', line_discount_value: 150 }), 0],
    ['a zero or negative value is no discount', line({ price: 5, line_discount_type: 'fixed', line_discount_value: -2 }), 5],
    ['a discount reduces a credit line', line({ price: -50, line_kind: 'trade_in', line_discount_type: 'fixed', line_discount_value: 5 }), -45],
    ['a credit never turns into a charge', line({ price: -5, line_kind: 'trade_in', line_discount_type: 'fixed', line_discount_value: 8 }), 0],
    ['half a penny rounds away from zero', line({ price: 1.005, qty: 1 }), 1.01],
  ])('%s', (_name, l, expected) => {
    expect(lineAfterDiscount(l)).toBe(expected);
  });
});

describe('basketTotals', () => {
  test.each([
    {
      name: 'one inclusive line of 12.00 with 10 % off the order',
      lines: [line({ price: 12 })],
      order: ['percent', 10] as const,
      expected: { orderDiscount: 1.2, total: 10.8, vat: 1.8, exVAT: 9, saleDiscountRatio: 0.9 },
    },
    {
      name: 'an exclusive line gets VAT on top',
      lines: [line({ price: 10, tax_included: false })],
      order: [null, 0] as const,
      expected: { total: 12, vat: 2, exVAT: 10 },
    },
    {
      name: 'mixed inclusive and exclusive lines',
      lines: [line({ id: 'a', price: 12 }), line({ id: 'b', price: 10, tax_included: false })],
      order: [null, 0] as const,
      expected: { total: 24, vat: 4, exVAT: 20 },
    },
    {
      name: 'a trade-in larger than the sale: the shop owes the difference, the order discount touches the sale only',
      lines: [line({ price: 30 }), tradeIn(50)],
      order: ['fixed', 5] as const,
      expected: { orderDiscount: 5, total: -25, saleVat: 4.17, hasTradeIn: true },
    },
    {
      name: 'a fixed order discount never exceeds the sale base',
      lines: [line({ price: 3 })],
      order: ['fixed', 10] as const,
      expected: { orderDiscount: 3, total: 0, vat: 0 },
    },
    {
      name: 'line, order and promo discounts add up to the total discount',
      lines: [line({ price: 20, qty: 2, line_discount_type: 'fixed', line_discount_value: 4 })],
      order: ['fixed', 6] as const,
      promo: { type: 'percent', value: 10 },
      expected: { subtotal: 40, lineDiscountsTotal: 4, orderDiscount: 6, promoDiscount: 3, totalDiscount: 13, total: 27 },
    },
    {
      name: 'a percent promo above 100 takes no more than everything',
      lines: [line({ price: 8 })],
      order: [null, 0] as const,
      promo: { type: 'percent', value: 250 },
      expected: { promoDiscount: 8, total: 0 },
    },
  ])('$name', ({ lines, order, promo, expected }) => {
    expect(basketTotals(lines, order[0], order[1], promo ?? null, 20)).toMatchObject(expected);
  });

  test('a fixed promo of 5.00 on a base of 3.00 after a percent order discount takes only what is left', () => {
    const totals = basketTotals([line({ price: 3 })], 'percent', 10, { type: 'fixed', value: 5 }, 20);
    expect(totals.orderDiscount).toBe(0.3);
    expect(totals.promoDiscount).toBe(2.7);
    expect(totals.total).toBe(0);
  });

  test('a trade-in of 50.00 against a sale of 30.00 comes to -20.00', () => {
    expect(basketTotals([line({ price: 30 }), tradeIn(50)], null, 0, null, 20).total).toBe(-20);
  });

  test.each([
    ['three lines of a third each', [1, 1, 1].map((_, i) => line({ id: `t${i}`, price: 3.33 })), ['percent', 33]],
    ['odd prices at an odd rate', [line({ id: 'a', price: 0.07, qty: 3 }), line({ id: 'b', price: 19.99, tax_included: false }), line({ id: 'c', price: 1.005 })], ['fixed', 0.05]],
    ['a discount that leaves fractions of a penny', [line({ id: 'a', price: 7.77 }), line({ id: 'b', price: 2.22, qty: 7 })], ['percent', 12.5]],
  ] as const)('lines, VAT and the total agree to the penny: %s', (_name, lines, [type, value]) => {
    for (const rate of [20, 17.5, 5]) {
      const totals = basketTotals([...lines], type, value, { type: 'percent', value: 7 }, rate);
      const breakdown = lineBreakdown([...lines], totals.saleDiscountRatio, rate);
      const pennies = (pick: (e: (typeof breakdown)[number]) => number) => breakdown.reduce((sum, e) => sum + toPennies(pick(e)), 0);
      expect(pennies((e) => e.lineTotal)).toBe(toPennies(totals.total));
      expect(pennies((e) => e.lineVat)).toBe(toPennies(totals.vat));
      expect(pennies((e) => e.lineSubtotal)).toBe(toPennies(totals.exVAT));
      expect(toPennies(totals.total)).toBe(toPennies(totals.exVAT) + toPennies(totals.vat));
    }
  });

  test('an empty basket is all zeros with a ratio of 1', () => {
    expect(basketTotals([], 'percent', 10, { type: 'fixed', value: 5 }, 20)).toMatchObject({ total: 0, vat: 0, orderDiscount: 0, promoDiscount: 0, saleDiscountRatio: 1, hasTradeIn: false });
  });
});

describe('vatLabel', () => {
  test.each([
    ['every sale line inclusive', [line()], {}, 'VAT @ 20% (included in prices)'],
    ['every sale line exclusive', [line({ tax_included: false })], {}, 'VAT @ 20% (added to prices)'],
    ['both kinds', [line(), line({ tax_included: false })], {}, 'VAT @ 20% (mixed inc/ex)'],
    ['trade-in lines are not sale lines', [line(), tradeIn(5)], {}, 'VAT @ 20% (included in prices)'],
    ['no sale lines', [tradeIn(5)], {}, 'VAT @ 20%'],
    ['the sales-only suffix for baskets with a trade-in', [line(), tradeIn(5)], { salesOnlySuffix: true }, 'VAT @ 20% (sales)'],
  ])('%s', (_name, lines, options, expected) => {
    expect(vatLabel(20, lines, options)).toBe(expected);
  });

  test('a fractional rate is shown as it is', () => {
    expect(vatLabel(17.5, [line()])).toBe('VAT @ 17.5% (included in prices)');
    expect(hasMixedVat([line(), line({ tax_included: false }), tradeIn(1)])).toBe(true);
  });
});
