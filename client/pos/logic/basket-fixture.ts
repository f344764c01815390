/** Small basket lines for the till's tests. */
import type { BasketLine } from './basket';

/** A plain VAT-inclusive stock line of 10.00; fields override. */
export function line(fields: Partial<BasketLine> = {}): BasketLine {
  const price = fields.price ?? 10;
  return {
    id: fields.id ?? `line-${price}-${fields.qty ?? 1}`,
    name: 'Item',
    base_name: 'Item',
    receipt_name: 'Item',
    barcode: null,
    price,
    original_price: price,
    cost_price: 0,
    qty: 1,
    tax_included: true,
    source: 'inventory',
    line_discount_type: null,
    line_discount_value: 0,
    is_variable_price: false,
    ...fields,
  };
}

/** A trade-in credit line of the amount. */
export function tradeIn(amount: number, fields: Partial<BasketLine> = {}): BasketLine {
  return line({ id: `trade-in-${amount}`, name: 'Old phone', price: -amount, original_price: -amount, line_kind: 'trade_in', source: 'service', category: 'Trade-In', ...fields });
}
