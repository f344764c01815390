import { describe, expect, test } from 'vitest';
import { expectGolden } from './golden/expect-golden';
import type { ReceiptData } from './receipt-data';
import { refundReceipt, repairPaymentReceipt, saleReceipt } from './receipt-fixtures';
import { buildReceiptTextLines } from './receipt-text';
import { centre, dateLines, pair, receiptMoney, row, titleCase, wrap } from './text-layout';

describe('fixed-width building blocks', () => {
  test.each([
    ['centre pads the left only', () => centre('RECEIPT', 32), '            RECEIPT'],
    ['centre cuts to the width', () => centre('x'.repeat(40), 32), 'x'.repeat(32)],
    ['pair pads between', () => pair('TOTAL:', '£28.97', 20), 'TOTAL:        £28.97'],
    ['pair never cuts', () => pair('VAT @ 20% (included in prices):', '£4.83', 32), 'VAT @ 20% (included in prices):£4.83'],
    ['title case', () => titleCase('bank TRANSFER'), 'Bank Transfer'],
    ['negative money', () => receiptMoney(-5, '£'), '-£5.00'],
    ['money rounds half away from zero', () => receiptMoney(1.005, '€'), '€1.01'],
  ])('%s', (_name, make, expected) => {
    expect(make()).toBe(expected);
  });

  test.each([
    ['empty text', '   ', 10, ['']],
    ['greedy words', 'iPhone 14 Screen Protector', 16, ['iPhone 14 Screen', 'Protector']],
    ['a long word is cut into pieces', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 10, ['ABCDEFGHIJ', 'KLMNOPQRST', 'UVWXYZ']],
    ['a long word after a short one', 'to ABCDEFGHIJKL', 6, ['to', 'ABCDEF', 'GHIJKL']],
  ])('wrap: %s', (_name, text, width, expected) => {
    expect(wrap(text, width)).toEqual(expected);
  });

  test('an item row at 48 columns: qty in 4, one space, name in 34, amount in 8', () => {
    const [line] = row('2', 'USB-C Cable 1m', '£15.98', 48);
    expect(line).toBe('   2 USB-C Cable 1m' + ' '.repeat(20) + '  £15.98');
    expect(line).toHaveLength(47);
  });

  test('a long name continues under the name column with the amount column left blank', () => {
    expect(row('1', 'Screen replacement with genuine part', '£129.00', 32)).toEqual([
      '   1 Screen replacement £129.00',
      '     with genuine part         ',
    ]);
  });

  const at = '22 May 2026, 14:30';
  test.each([
    ['labels by default', {}, ['Date: 22 May 2026', 'Time: 14:30']],
    ['same line', { receiptDateTimeSameLine: true }, ['Date: 22 May 2026 14:30']],
    ['same line without labels', { receiptDateTimeSameLine: true, receiptShowDateTimeLabels: false }, ['22 May 2026 14:30']],
    ['two unlabelled lines', { receiptShowDateTimeLabels: false }, ['22 May 2026', '14:30']],
  ])('date: %s', (_name, config, expected) => {
    expect(dateLines(at, config)).toEqual(expected);
  });

  test('a date without a comma is one line', () => {
    expect(dateLines('22/05/26 14:30', {})).toEqual(['Date: 22/05/26 14:30']);
  });
});

describe('receipt text lines', () => {
  test.each([
    ['sale-58mm.txt', saleReceipt('58mm')],
    ['sale-80mm.txt', saleReceipt('80mm')],
    ['refund-80mm.txt', refundReceipt('80mm')],
    ['repair-payment-58mm.txt', repairPaymentReceipt('58mm')],
  ])('%s', (name, data) => {
    expectGolden(name, buildReceiptTextLines(data).join('\n') + '\n');
  });

  const linesOf = (data: ReceiptData) => buildReceiptTextLines(data);

  test('the shop switches leave their lines out', () => {
    const lines = linesOf(
      saleReceipt('80mm', {
        config: { showShopName: false, showShopAddress: false, showShopPhone: false, showShopEmail: true, showVatNumber: true, headerAlignment: 'left' },
      }),
    );
    expect(lines.slice(0, 3)).toEqual(['hello@fixit.example', 'VAT: GB123456789', '']);
  });

  test('staff: hidden, or cut to the first name', () => {
    expect(linesOf(saleReceipt('80mm', { config: { showStaffName: false } }))).not.toContain('Staff: Sam Taylor');
    expect(linesOf(saleReceipt('80mm', { config: { staffNameFormat: 'first' } }))).toContain('Staff: Sam');
  });

  test('a "Payment" line gives way to the payment block, and prints without one', () => {
    const withMethod = linesOf(saleReceipt('80mm', { lines: [{ label: 'Payment', value: 'Cash' }] }));
    expect(withMethod.filter((l) => l.startsWith('Payment:'))).toEqual(['Payment: Cash']);
    const without = linesOf(saleReceipt('80mm', { paymentMethod: undefined, cashReceived: undefined, changeDue: undefined, lines: [{ label: 'Payment', value: 'Voucher' }] }));
    expect(without).toContain('Payment: Voucher');
    expect(without.join('\n')).not.toMatch(/-{48}\n-{48}/);
  });

  test('a change of 0 still prints; hidden change lines leave the closing rule only with a payment line', () => {
    expect(linesOf(saleReceipt('80mm', { changeDue: 0 }))).toContain('Change Due: £0.00');
    const hidden = linesOf(saleReceipt('80mm', { config: { showChangeDue: false, showPaymentMethod: false } }));
    expect(hidden.some((l) => l.startsWith('Cash Received') || l.startsWith('Change Due') || l.startsWith('Payment:'))).toBe(false);
  });

  test('custom header and footer', () => {
    const lines = linesOf(
      saleReceipt('58mm', {
        customHeader: 'Open 7 days\nRepairs while you wait',
        customFooter: 'No refunds on\nopened software',
        config: { showCustomHeader: true, showCustomFooter: true },
      }),
    );
    expect(lines.slice(0, 3)).toEqual([centre('Open 7 days', 32), centre('Repairs while you wait', 32), '']);
    expect(lines).toContain(centre('No refunds on', 32));
    expect(lines).not.toContain(centre('Thank you for your business!', 32));
  });

  test('item styles: header, separator, subtotal and a hidden price without an amount', () => {
    const lines = linesOf(
      saleReceipt('58mm', {
        items: [
          { name: 'Accessories', price: 0, style: 'header' },
          { name: 'Case', qty: 1, price: 10 },
          { name: '', price: 0, style: 'separator' },
          { name: 'Accessories', price: 10, style: 'subtotal' },
          { name: 'Screen part', price: 0, hide_price: true },
          { name: 'Old phone', qty: 1, price: -50, line_kind: 'trade_in' },
        ],
      }),
    );
    const start = lines.indexOf('   1 Case                £10.00') - 5;
    expect(lines.slice(start, start + 12)).toEqual([
      ' Qty Item                 Total',
      '-'.repeat(32),
      '',
      centre('Accessories', 32),
      '-'.repeat(32),
      '   1 Case                £10.00',
      '-'.repeat(32),
      'Accessories:              £10.00',
      '',
      '   1 Screen part               ',
      '   1 Old phone          -£50.00',
      '-'.repeat(32),
    ]);
  });

  test('every line of the 58 mm sale fits 32 columns except labelled pairs that cannot', () => {
    const long = linesOf(saleReceipt('58mm')).filter((l) => [...l].length > 32);
    expect(long).toEqual(['VAT @ 20% (included in prices):£4.83']);
  });
});
