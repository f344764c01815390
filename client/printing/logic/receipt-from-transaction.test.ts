import { describe, expect, test } from 'vitest';
import { settingsDefaults, mergeSettings } from '../../core/logic/shop-settings';
import type { SaleItem, TransactionRecord } from '../../pos/logic/sale-record';
import {
  receiptDataAfterRefunds,
  receiptDataFromTransaction,
  receiptEmailSubject,
  sampleReceiptData,
  withReceiptLogo,
} from './receipt-from-transaction';
import { saleReceipt } from './receipt-fixtures';

const settings = mergeSettings(settingsDefaults('phone_repair'), {
  shop_name: 'Fixit Phones',
  shop_address: '12 High Street',
  shop_phone: '0113 496 0000',
  website: 'https://fixit.example',
});
const at = { timeZone: 'UTC' };

const item = (fields: Partial<SaleItem> = {}): SaleItem => ({ id: 'i1', name: 'Case', qty: 1, unit_price: 10, line_total: 10, tax_included: true, ...fields });

function record(fields: Partial<TransactionRecord> = {}): TransactionRecord {
  return {
    id: '3f9a0000-0000-4000-8000-000000000000',
    shop_id: 'shop-1',
    created_at: '2026-09-05T14:07:00Z',
    type: 'sale',
    receipt_number: 'RCP-260905-3f9a',
    subtotal: 10,
    tax_amount: 1.67,
    tax_rate: 20,
    total_amount: 10,
    discount_amount: 0,
    promo_code_id: null,
    promo_discount_amount: 0,
    items: [item()],
    repair_id: null,
    payment_method: 'cash',
    payment_gateway_id: null,
    payment_attempt_id: null,
    payment_details: { cash_received: 20, change_due: 10 },
    staff_id: 's1',
    staff_name: 'Sam Taylor',
    original_transaction_id: null,
    ...fields,
  };
}

describe('receipt data of a record', () => {
  test('a cash sale', () => {
    const data = receiptDataFromTransaction(record(), settings, at);
    expect(data).toMatchObject({
      shopName: 'Fixit Phones',
      title: 'RECEIPT',
      ticketNumber: 'RCP-260905-3f9a',
      barcodeData: 'RCP2609053F9A',
      date: '05 Sep 2026, 14:07',
      paymentMethod: 'Cash',
      cashReceived: 20,
      changeDue: 10,
      width: '80mm',
      currencySymbol: '£',
      footer: 'Thank you for your business!',
      lines: [{ label: 'Staff', value: 'Sam Taylor' }],
      totals: [
        { label: 'Subtotal', value: '£10.00' },
        { label: 'VAT @ 20% (included in prices)', value: '£1.67' },
        { label: 'TOTAL', value: '£10.00' },
      ],
    });
    expect(data.items).toEqual([{ name: 'Case', qty: 1, price: 10, line_total: 10, tax_included: true }]);
  });

  test('a cash sale without a typed amount received the total; the staff name is cut for the "first" format', () => {
    const data = receiptDataFromTransaction(record({ payment_details: null }), { ...settings, receipt_staff_name_format: 'first' }, at);
    expect(data.cashReceived).toBe(10);
    expect(data.changeDue).toBeUndefined();
    expect(data.lines).toEqual([{ label: 'Staff', value: 'Sam' }]);
    expect(receiptDataFromTransaction(record({ staff_name: null }), settings, at).lines).toEqual([{ label: 'Staff', value: '—' }]);
    expect(receiptDataFromTransaction(record(), { ...settings, receipt_show_staff_name: false }, at).lines).toEqual([]);
  });

  test.each([
    ['original receipt from the note', { notes: 'Damaged — Refund for RCP-260905-3f9a' }, {}, [['Original Receipt', 'RCP-260905-3f9a']]],
    ['original receipt given', { notes: 'x' }, { originalReceipt: 'RCP-1' }, [['Original Receipt', 'RCP-1']]],
    ['no original receipt', { notes: 'Manual refund (no original receipt)' }, {}, [['Type', 'Manual refund (no original receipt)']]],
  ])('a refund: %s', (_name, fields, extras, firstLines) => {
    const refund = record({ type: 'refund', subtotal: -12, total_amount: -12, tax_amount: -2, payment_details: null, ...fields });
    const data = receiptDataFromTransaction(refund, settings, { ...at, ...extras });
    expect(data.title).toBe('REFUND RECEIPT');
    expect(data.lines.slice(0, 2).map((l) => [l.label, l.value])).toEqual([...firstLines, ['Paid to customer', '£12.00']]);
    expect(data.refundDue).toBe(12);
    expect(data.totals).toEqual([
      { label: 'Refund Subtotal', value: '£12.00' },
      { label: 'VAT @ 20% (included in prices)', value: '£2.00' },
      { label: 'TOTAL REFUND', value: '£12.00' },
    ]);
  });

  test('a card refund pays nothing out in cash', () => {
    const data = receiptDataFromTransaction(record({ type: 'refund', total_amount: -12, payment_method: 'card', payment_details: null }), settings, at);
    expect(data.refundDue).toBeUndefined();
    expect(data.lines.map((l) => l.label)).not.toContain('Paid to customer');
  });

  const exchange = (total: number) =>
    record({
      type: 'exchange',
      subtotal: total,
      total_amount: total,
      tax_amount: 0,
      payment_method: 'cash',
      items: [item({ name: 'Old case', unit_price: -20, line_total: -20, line_kind: 'exchange_return' }), item({ name: 'New case', unit_price: 20 + total, line_total: 20 + total })],
      payment_details: { exchange_original_receipt: 'RCP-1', exchange_reason: 'Wrong size', exchange_return_total: 20, exchange_new_total: 20 + total },
    });

  test('an even exchange: balance, a total of 0 and no payment method', () => {
    const data = receiptDataFromTransaction(exchange(0), settings, at);
    expect(data.title).toBe('EXCHANGE RECEIPT');
    expect(data.paymentMethod).toBe('');
    expect(data.items[0]?.name).toBe('RETURN: Old case');
    expect(data.lines.slice(0, 2)).toEqual([
      { label: 'Original Receipt', value: 'RCP-1' },
      { label: 'Reason', value: 'Wrong size' },
    ]);
    expect(data.totals.map((t) => [t.label, t.value])).toEqual([
      ['Return value', '£20.00'],
      ['New items', '£20.00'],
      ['Subtotal', '£0.00'],
      ['VAT @ 20% (included in prices)', '£0.00'],
      ['Balance', 'Even exchange'],
      ['TOTAL', '£0.00'],
    ]);
  });

  test('an exchange for a cheaper item gives credit and a total of 0', () => {
    const data = receiptDataFromTransaction(exchange(-5), settings, at);
    expect(data.totals.slice(-2)).toEqual([
      { label: 'Credit to customer', value: '£5.00' },
      { label: 'TOTAL', value: '£0.00' },
    ]);
    expect(data.paymentMethod).toBe('Cash');
  });

  test('mixed VAT treatment notes every item and says so in the VAT label', () => {
    const data = receiptDataFromTransaction(
      record({ items: [item(), item({ id: 'i2', name: 'Labour', tax_included: false }), item({ id: 'i3', name: 'Old phone', unit_price: -50, line_total: -50, line_kind: 'trade_in' })] }),
      settings,
      at,
    );
    expect(data.items.map((i) => i.taxNote)).toEqual(['inc VAT', 'ex VAT', 'inc VAT']);
    expect(data.items[2]?.line_kind).toBe('trade_in');
    expect(data.totals[1]?.label).toBe('VAT @ 20% (mixed inc/ex)');
    const exVat = receiptDataFromTransaction(record({ items: [item({ tax_included: false })], tax_rate: 5 }), settings, at);
    expect(exVat.totals[1]?.label).toBe('VAT @ 5% (added to prices)');
  });

  test('a repair payment with a job line and hidden components, by repair display', () => {
    const items = [
      item({ name: 'Repair: iPhone 13 (TKT-1)', unit_price: 89, line_total: 89, line_role: 'repair_job', repair_id: 'r1' }),
      item({ id: 'c1', name: 'Screen', unit_price: 0, line_total: 0, line_role: 'repair_component', display_amount: 65, repair_id: 'r1' }),
    ];
    const tx = record({ type: 'repair_payment', items, payment_method: 'card', payment_details: null, total_amount: 89, subtotal: 89 });
    const breakdown = receiptDataFromTransaction(tx, settings, { ...at, linkedRepairTicket: 'TKT-1' });
    expect(breakdown.items[1]).toEqual({ name: 'Screen', qty: 1, price: 0, line_total: 0, hide_price: true, style: 'repair_detail', display_amount: 65, tax_included: true, line_role: 'repair_component' });
    expect(breakdown.lines.at(-1)).toEqual({ label: 'Linked Repair', value: 'TKT-1' });
    expect(breakdown).toMatchObject({ title: 'RECEIPT', paymentMethod: 'Card', cashReceived: undefined });
    const total = receiptDataFromTransaction(tx, { ...settings, receipt_repair_display: 'grouped_total' }, at);
    expect(total.items[1]?.display_amount).toBeUndefined();
  });

  test('split payments, discounts and promos', () => {
    const data = receiptDataFromTransaction(
      record({
        payment_method: 'mixed',
        discount_amount: 5,
        promo_discount_amount: 2.5,
        payment_details: { cash_amount: 20, card_amount: 30, splits: [{ method: 'cash', amount: 20 }, { method: 'transfer', amount: 30 }, { method: 'card', amount: 0.004 }] },
      }),
      settings,
      at,
    );
    expect(data).toMatchObject({ paymentMethod: 'Split', mixedCash: 20, mixedCard: 30, splitParts: [{ label: 'Cash', amount: 20 }, { label: 'Bank', amount: 30 }] });
    expect(data.totals.slice(1, 3)).toEqual([
      { label: 'Discount', value: '-£5.00' },
      { label: 'Promo', value: '-£2.50' },
    ]);
  });

  test('shop settings: custom footer, 58 mm paper, QR address, euro and the logo switch', () => {
    const shop = {
      ...settings,
      receipt_show_custom_footer: true,
      receipt_custom_footer: 'See you soon',
      thermal_printer_width: '58mm',
      receipt_show_qr_code: true,
      receipt_qr_url: 'https://fixit.example/review',
      receipt_qr_message: 'Rate us',
      currency_code: 'EUR',
      receipt_show_logo: true,
      logo_url: 'https://fixit.example/logo.png',
      receipt_template: [{ id: 'l', type: 'logo', order: 0, enabled: false }],
    };
    const data = receiptDataFromTransaction(record(), shop, at);
    expect(data).toMatchObject({ footer: 'See you soon', width: '58mm', qrUrl: 'https://fixit.example/review', qrMessage: 'Rate us', currencySymbol: '€', logoUrl: 'https://fixit.example/logo.png' });
    expect(data.totals.at(-1)).toEqual({ label: 'TOTAL', value: '€10.00' });
    expect(data.config.sections).toEqual([{ id: 'l', type: 'logo', order: 0, enabled: true }]);
    expect(receiptDataFromTransaction(record(), { ...shop, receipt_show_qr_code: false }, at).qrUrl).toBeUndefined();
  });

  test('net of refunds: the remaining sale and a line naming the refunds', () => {
    const sale = record({ items: [item({ qty: 2, unit_price: 50, line_total: 100 })], subtotal: 100, total_amount: 100, tax_amount: 16.67 });
    const refund = record({ id: 'r1', type: 'refund', receipt_number: 'RCP-260906-aaaa', original_transaction_id: sale.id, total_amount: -25, items: [item({ qty: 1, line_total: 25, unit_price: 25, line_kind: 'refund' })] });
    const data = receiptDataAfterRefunds(sale, [refund], settings, at);
    expect(data.totals.at(-1)).toEqual({ label: 'TOTAL', value: '£75.00' });
    expect(data.totals[1]).toEqual({ label: 'VAT @ 20% (included in prices)', value: '£12.50' });
    expect(data.lines.at(-1)).toEqual({ label: 'Adjusted', value: 'Net after refund(s): RCP-260906-aaaa' });
    expect(receiptDataAfterRefunds(sale, [{ ...refund, receipt_number: '' }], settings, at).lines.at(-1)?.value).toBe('Net after 1 refund(s)');
    expect(receiptDataAfterRefunds(sale, [], settings, at).lines.map((l) => l.label)).not.toContain('Adjusted');
  });
});

test.each([
  [undefined, 'Receipt of purchase — RCP-1'],
  ['  ', 'Receipt of purchase — RCP-1'],
  ['{{shop_name}}: receipt {{receipt_number}} ', 'Fixit: receipt RCP-1'],
  ['{{receipt_number}}', 'RCP-1'],
])('e-mail subject %j', (template, expected) => {
  expect(receiptEmailSubject(template, 'RCP-1', 'Fixit')).toBe(expected);
});

test('the printer test receipt follows the shop switches', () => {
  const data = sampleReceiptData({ ...settings, receipt_staff_name_format: 'first' }, new Date('2026-05-22T14:30:00Z'), at);
  expect(data).toMatchObject({ ticketNumber: 'RCP-TEST-001', barcodeData: 'RCP-TEST-001', date: '22/05/2026, 14:30', paymentMethod: 'Cash', cashReceived: 40, changeDue: 5.24 });
  expect(data.lines).toEqual([{ label: 'Staff', value: 'Alex' }]);
  expect(data.totals.map((t) => t.value)).toEqual(['£28.97', '£5.79', '£34.76']);
  const bare = sampleReceiptData({ receipt_show_staff_name: false, receipt_show_payment_method: false, receipt_show_change_due: false });
  expect(bare).toMatchObject({ shopName: 'Tillora POS', lines: [], paymentMethod: undefined, cashReceived: undefined });
});

test('the logo switch from settings or from the receipt config', () => {
  const data = saleReceipt('80mm', { config: { sections: [{ id: 'l', type: 'logo', order: 0, enabled: false }] } });
  const withSettings = withReceiptLogo(data, { receipt_show_logo: true, logo_url: 'https://x.example/l.png' });
  expect(withSettings.config).toMatchObject({ receiptShowLogo: true, sections: [{ enabled: true }] });
  expect(withSettings.logoUrl).toBe('https://x.example/l.png');
  expect(withReceiptLogo(data, { receipt_show_logo: true })).toBe(data);
  expect(withReceiptLogo({ ...data, logoUrl: 'https://x.example/l.png', config: { ...data.config, receiptShowLogo: true } }).config.sections?.[0]?.enabled).toBe(true);
});
