import { describe, expect, test } from 'vitest';
import { autoSelectStarPrinter, isReceiptPrinter, isStarRasterPrinter, normalisePrinterKind, pickReceiptPrinter, sortPrintersForSettings, type PrinterInfo } from './printer-names';

describe('isReceiptPrinter', () => {
  test.each([
    // name, kind, receipt?
    ['Microsoft Print to PDF', 'spooler', false],
    ['Print to PDF', 'usb', false],
    ['Star TSP143 (STR_T-001)', 'spooler', true],
    ['Star USB 0003', 'usb', true],
    ['Brother HL-L2350DW', 'spooler', false],
    ['Brother_HL_L2350DW', 'spooler', false],
    ['HP LaserJet Pro', 'spooler', false],
    ['Canon Receipt Printer', 'spooler', true],
    // An Epson receipt model is a receipt printer although Epson also makes office printers.
    ['EPSON TM-T20', 'spooler', true],
    ['EPSON_TM-T88V', 'spooler', true],
    ['TM-m30', 'spooler', true],
    ['EPSON ET-2810 Series', 'spooler', false],
    ['Generic Thermal', 'spooler', true],
    ['tillora_receipt', 'spooler', true],
    ['Kitchen POS', 'spooler', true],
    // "pos" only as a word: a deposit box is not a till printer.
    ['Deposit Slips', 'spooler', false],
    ['Office Laser', 'spooler', false],
    ['USB 0416', 'usb', true],
    ['DeTong Printer', 'usb', true],
    ['Some Device', 'usb', false],
    ['COM3', 'serial', true],
    // The Windows program's own generic queue is not a Star name, but the word POS makes it a receipt printer.
    ['Tillora POS Star TSP', 'spooler', true],
  ])('%s (%s) → %s', (name, kind, expected) => {
    expect(isReceiptPrinter(name, kind)).toBe(expected);
  });
});

test.each([
  ['Microsoft Print to PDF', 'spooler', undefined],
  ['Star TSP (USB 0003)', 'spooler', 'usb'],
  ['USB 0416', undefined, 'usb'],
  ['Star TSP143', 'spooler', 'spooler'],
  ['Star TSP143', 'bogus', undefined],
])('normalisePrinterKind(%s, %s) → %s', (name, kind, expected) => {
  expect(normalisePrinterKind(name, kind)).toBe(expected);
});

describe('choosing the receipt printer', () => {
  const list: PrinterInfo[] = [
    { name: 'Brother HL-L2350DW', status: 'Ready', kind: 'spooler' },
    { name: 'Generic Thermal', status: 'Ready', kind: 'spooler' },
    { name: 'Star TSP143 Queue', status: 'Ready', kind: 'spooler' },
    { name: 'Star TSP100 USB', status: 'USB Detected', kind: 'usb' },
  ];

  test('macOS prefers the Star USB device, Windows the Star queue', () => {
    expect(pickReceiptPrinter(list, { preferSpooler: false })?.name).toBe('Star TSP100 USB');
    expect(pickReceiptPrinter(list, { preferSpooler: true })?.name).toBe('Star TSP143 Queue');
  });

  test('without a Star printer: a USB receipt device, else the first receipt printer; none without one', () => {
    expect(pickReceiptPrinter(list.slice(0, 2), { preferSpooler: false })?.name).toBe('Generic Thermal');
    expect(pickReceiptPrinter([...list.slice(0, 2), { name: 'USB 0416', status: 'USB Detected', kind: 'usb' }], { preferSpooler: true })?.name).toBe('USB 0416');
    expect(pickReceiptPrinter([{ name: 'Microsoft Print to PDF', status: 'Ready', kind: 'spooler' }, list[0] as PrinterInfo], { preferSpooler: false })).toBeNull();
  });

  test('the settings list puts Star first by platform, office printers last, and keeps ties in order', () => {
    const names = (windows: boolean) => sortPrintersForSettings(list, windows).map((p) => p.name);
    expect(names(false)).toEqual(['Star TSP100 USB', 'Star TSP143 Queue', 'Generic Thermal', 'Brother HL-L2350DW']);
    expect(names(true)).toEqual(['Star TSP143 Queue', 'Star TSP100 USB', 'Generic Thermal', 'Brother HL-L2350DW']);
    expect(autoSelectStarPrinter(list, true)?.name).toBe('Star TSP143 Queue');
    expect(autoSelectStarPrinter(list.slice(0, 2), false)).toBeNull();
  });
});

test.each([
  ['Star TSP143', 'spooler', true],
  ['MCP31 (mC-Print3)', 'usb', true],
  ['Star TSP143', 'serial', false],
  ['Generic_Thermal_Receipt', 'spooler', false],
])('isStarRasterPrinter(%s, %s) → %s', (name, kind, expected) => {
  expect(isStarRasterPrinter(name, kind)).toBe(expected);
});
