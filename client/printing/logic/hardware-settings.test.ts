import { describe, expect, test } from 'vitest';
import { buildPrintDebugReport, NO_PRINTERS_LISTED, NO_RECEIPT_PRINTER_LISTED, PREVIOUS_PRINTER_GONE, printerChoices, scanOutcome, testPrintMessage } from './hardware-settings';
import type { PrinterInfo } from './printer-names';

const brother = { name: 'Brother HL-L2350DW', status: 'Ready', kind: 'spooler' };
const thermal = { name: 'Generic_Thermal_Receipt', status: 'Ready', kind: 'spooler' };
const starQueue = { name: 'Star TSP143', status: 'Ready', kind: 'spooler' };
const starUsb = { name: 'Star TSP100 USB', status: 'USB Detected', kind: 'usb' };

describe('a printer scan', () => {
  test.each<[string, PrinterInfo[], string | null, boolean, ReturnType<typeof scanOutcome>['store'], string | undefined]>([
    ['keeps a stored printer still listed, with its kind now', [brother, thermal], 'Generic_Thermal_Receipt', false, { name: 'Generic_Thermal_Receipt', kind: 'spooler' }, undefined],
    ['drops a stored printer no longer listed and picks a Star one', [thermal, starQueue], 'Gone Printer', false, { name: 'Star TSP143', kind: 'spooler' }, 'Selected printer: Star TSP143'],
    ['drops a stored printer no longer listed and says so when no Star is there', [thermal], 'Gone Printer', false, null, PREVIOUS_PRINTER_GONE],
    ['chooses the Star USB device on macOS', [starQueue, starUsb], null, false, { name: 'Star TSP100 USB', kind: 'usb' }, 'Selected printer: Star TSP100 USB'],
    ['chooses the Star queue on Windows', [starUsb, starQueue], null, true, { name: 'Star TSP143', kind: 'spooler' }, 'Selected printer: Star TSP143'],
    ['asks for a choice when only a plain thermal queue is listed', [brother, thermal], null, false, undefined, NO_RECEIPT_PRINTER_LISTED],
    ['drops a stored PDF writer', [brother], 'Microsoft Print to PDF', false, null, NO_RECEIPT_PRINTER_LISTED],
    ['says when nothing is listed', [], null, false, undefined, NO_PRINTERS_LISTED],
  ])('%s', (_, list, stored, windows, store, message) => {
    const outcome = scanOutcome(list, stored, windows);
    expect(outcome.store).toEqual(store);
    expect(outcome.message).toBe(message);
  });

  test('only receipt printers are offered, each with its status', () => {
    expect(printerChoices([brother, thermal, { name: 'Tillora POS Star TSP', status: 'Ready', kind: 'spooler' }]).map((c) => c.label)).toEqual([
      'Generic_Thermal_Receipt (Ready)',
      'Tillora POS Star TSP — receipt (auto) (Ready)',
    ]);
  });
});

test.each([
  ['usb', 'Test print sent directly to USB printer.'],
  ['serial', 'Test print sent directly to serial printer.'],
  ['tcp', 'Test print sent via network to local print server.'],
  ['iframe', 'Browser print ready. Click Print in the preview.'],
  ['spooler', 'Test print sent to receipt printer.'],
])('a test print by %s says %j', (method, message) => {
  expect(testPrintMessage(method)).toBe(message);
});

test('the print debug report lists the stored printer, the scan, the probes and the log', () => {
  const report = buildPrintDebugReport({
    generatedAt: '2026-12-15T10:00:00.000Z',
    appVersion: '3.11.423',
    inDesktopShell: true,
    platform: 'windows',
    userAgent: 'UA',
    printer: 'Star TSP143',
    kind: 'spooler',
    shiftDots: 0,
    usbStatus: { usbdk_installed: true, installer_available: false },
    printers: [starQueue],
    aligned: { error: 'list failed' },
    diagnosis: null,
    log: [{ at: 'T', stage: 'native_print_ok', printer: 'Star TSP143' }],
  });
  expect(report.split('\n')).toEqual([
    '=== Tillora POS — Windows print debug ===',
    'Generated: 2026-12-15T10:00:00.000Z',
    'App version: 3.11.423',
    'Desktop app: yes',
    'Platform (native): windows',
    'UA: UA',
    '',
    '--- Stored printer (Settings → Hardware) ---',
    'Name: Star TSP143',
    'Kind: spooler',
    'Receipt alignment (dots): 0',
    '--- USB support (UsbDk) ---',
    'usbdk_installed: true',
    'installer_available: false',
    '--- Detected printers (native scan) ---',
    '• [spooler] Star TSP143 — Ready',
    '--- Windows align target ---',
    'Align error: list failed',
    '--- Native probes ---',
    'Unavailable (update desktop app to latest build for native diagnose).',
    '--- Recent print log (newest last) ---',
    '[T] native_print_ok printer=Star TSP143',
    '',
    '=== End report ===',
  ]);
});
