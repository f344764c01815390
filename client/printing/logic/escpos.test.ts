import { describe, expect, test } from 'vitest';
import { buildEscPosReceipt, EscPosBuilder } from './escpos';
import { expectGolden } from './golden/expect-golden';
import { hexDump } from './hex-dump';
import { refundReceipt, repairPaymentReceipt, saleReceipt } from './receipt-fixtures';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0').toUpperCase()).join(' ');
const bytesOf = (build: (b: EscPosBuilder) => EscPosBuilder) => hex(build(new EscPosBuilder()).encode());

describe('ESC/POS commands', () => {
  test.each([
    ['init', (b: EscPosBuilder) => b.init(), '1B 40'],
    ['code page 0', (b: EscPosBuilder) => b.codePage(), '1B 74 00'],
    ['align', (b: EscPosBuilder) => b.align('left').align('center').align('right'), '1B 61 00 1B 61 01 1B 61 02'],
    ['bold', (b: EscPosBuilder) => b.bold(true).bold(false), '1B 45 01 1B 45 00'],
    ['underline', (b: EscPosBuilder) => b.underline(true).underline(false), '1B 2D 01 1B 2D 00'],
    ['double width', (b: EscPosBuilder) => b.doubleWidth(true).doubleWidth(false), '1B 21 20 1B 21 00'],
    ['double height', (b: EscPosBuilder) => b.doubleHeight(true).doubleHeight(false), '1B 21 10 1B 21 00'],
    ['normal size', (b: EscPosBuilder) => b.normalSize(), '1B 21 00'],
    ['feed', (b: EscPosBuilder) => b.feed().feed(4), '1B 64 01 1B 64 04'],
    ['line', (b: EscPosBuilder) => b.line('Hi').line(), '48 69 0A 0A'],
    ['pound sign and line feed', (b: EscPosBuilder) => b.text('£1\n'), '9C 31 0A'],
    ['euro written out', (b: EscPosBuilder) => b.text('€5'), '45 55 52 35'],
    ['what code page 0 lacks is dropped', (b: EscPosBuilder) => b.text('a — b\tcé'), '61 20 20 62 63'],
    ['CODE128 with its code set', (b: EscPosBuilder) => b.barcode('RCP1'), '1D 6B 49 06 7B 42 52 43 50 31'],
    ['CODE128 doubles a brace', (b: EscPosBuilder) => b.barcode('A{'), '1D 6B 49 05 7B 42 41 7B 7B'],
    ['unknown kind is CODE128', (b: EscPosBuilder) => b.barcode('9', 'PDF417'), '1D 6B 49 03 7B 42 39'],
    ['EAN13', (b: EscPosBuilder) => b.barcode('5012345678900', 'EAN13'), '1D 6B 43 0D 35 30 31 32 33 34 35 36 37 38 39 30 30'],
    ['UPC-A', (b: EscPosBuilder) => b.barcode('1', 'UPC-A'), '1D 6B 41 01 31'],
    ['CODE39', (b: EscPosBuilder) => b.barcode('AB', 'CODE39'), '1D 6B 45 02 41 42'],
    [
      'QR code',
      (b: EscPosBuilder) => b.qr('hi'),
      '1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 30 1D 28 6B 05 00 31 50 30 68 69 1D 28 6B 03 00 31 51 30',
    ],
    ['beep', (b: EscPosBuilder) => b.beep(), '1B 42 03 02'],
    ['cash drawer', (b: EscPosBuilder) => b.cashDrawer().cashDrawer(1), '1B 70 00 32 FA 1B 70 01 32 FA'],
    ['full cut', (b: EscPosBuilder) => b.cut(), '1B 64 03 1D 56 01'],
    ['the other cut', (b: EscPosBuilder) => b.cut(false), '1B 64 03 1D 56 00'],
    ['skipped cut only feeds', (b: EscPosBuilder) => b.cut(true, true), '1B 64 03'],
  ])('%s', (_name, build, expected) => {
    expect(bytesOf(build)).toBe(expected);
  });

  test('a QR code of 300 bytes gives the store command a two-byte length, low byte first', () => {
    const bytes = new EscPosBuilder().qr('x'.repeat(300), 4).encode();
    const store = hex(bytes).indexOf('31 50 30');
    expect(hex(bytes).slice(store - 6, store - 1)).toBe('2F 01'); // 303 = 0x012F
    expect(bytes).toHaveLength(9 + 8 + 8 + 8 + 300 + 8);
  });
});

describe('ESC/POS receipts', () => {
  test.each([
    ['sale-58mm.escpos.hex', saleReceipt('58mm')],
    ['sale-80mm-drawer.escpos.hex', saleReceipt('80mm', { openCashDrawer: true, config: { receiptShowTicketLabel: true } })],
    ['refund-80mm.escpos.hex', refundReceipt('80mm')],
    ['repair-payment-58mm.escpos.hex', repairPaymentReceipt('58mm', { paymentMethod: 'mixed', splitParts: [{ label: 'Cash', amount: 20 }, { label: 'Card', amount: 49 }] })],
  ])('%s', (name, data) => {
    expectGolden(name, hexDump(buildEscPosReceipt(data)));
  });

  const ESC = String.fromCharCode(0x1b);
  /** The printed lines of a receipt: ESC commands removed, split at line feeds. */
  const printedLines = (bytes: Uint8Array) =>
    Array.from(bytes, (b) => String.fromCharCode(b))
      .join('')
      .replace(new RegExp(`${ESC}@|${ESC}[ta!E\\-d].`, 'g'), '')
      .split('\n');

  test('a euro receipt prints EUR and keeps its pairs and rows within 48 columns', () => {
    const data = saleReceipt('80mm', {
      currencySymbol: '€',
      totals: [
        { label: 'Subtotal', value: '€1,228.97' },
        { label: 'TOTAL', value: '€1,228.97' },
      ],
      items: [{ name: 'Laptop screen — refurbished', qty: 1, price: 1228.97 }],
    });
    const lines = printedLines(buildEscPosReceipt(data, true));
    expect(lines).toContain('TOTAL:' + ' '.repeat(31) + 'EUR1,228.97');
    expect(lines).toContain('   1 Laptop screen refurbished' + ' '.repeat(7) + 'EUR1228.97');
    for (const line of lines) if (!line.includes('\x1d')) expect(line.length).toBeLessThanOrEqual(48);
  });

  test('totals with "total" in their label are bold; the cut can be skipped', () => {
    const bytes = buildEscPosReceipt(refundReceipt('80mm'), true);
    const text = Array.from(bytes, (b) => String.fromCharCode(b)).join('');
    expect(text).toContain('\x1bE\x01Refund Subtotal:');
    expect(text).toContain('\x1bE\x01TOTAL REFUND:');
    expect(text).not.toContain('\x1bE\x01VAT');
    expect(hex(bytes.slice(-3))).toBe('1B 64 03');
  });

  test('a change of 0 prints "Change Due: £0.00"', () => {
    const text = Array.from(buildEscPosReceipt(saleReceipt('58mm', { changeDue: 0 })), (b) => String.fromCharCode(b)).join('');
    expect(text).toContain('Change Due: \x9c0.00\n');
  });
});
