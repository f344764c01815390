// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createPrintQueues } from '../logic/print-queue';
import { RasterCache } from '../logic/raster-cache';
import { isStarRasterPrinter, type PrinterInfo } from '../logic/printer-names';
import { saleReceipt } from '../logic/receipt-fixtures';
import { getNativePrinter, getNativePrinterKind, readPrintLog, setNativePrinter, setTcpPrinter } from './printer-settings';
import type { ReceiptData, ReceiptRendering } from './receipt-rendering';
import { createReceiptTransport, type TransportEnv } from './receipt-transport';

const ESC_POS = Uint8Array.from([0x1b, 0x40, 0x41, 0x0a]);
const sale: ReceiptData = saleReceipt('80mm', { ticketNumber: 'RCP-261215-AB12', openCashDrawer: false });

interface Sent {
  printer: string;
  kind: string | null | undefined;
  escpos?: string;
  png?: string;
}

/** A till with a fake desktop program (or browser devices), recording what would reach a printer. */
function till(options: { desktop?: boolean; windows?: boolean; printers?: PrinterInfo[]; failPrint?: (sent: Sent) => string | null } = {}) {
  const sent: Sent[] = [];
  const record = (entry: Sent) => {
    const failure = options.failPrint?.(entry);
    if (failure) return Promise.reject(new Error(failure));
    sent.push(entry);
    return Promise.resolve();
  };
  const rendering: ReceiptRendering = {
    prepareReceiptDataForThermalPrint: (data) => ({ ...data, prepared: true }),
    buildEscPosReceipt: () => ESC_POS,
    renderReceiptToPngBase64: async () => 'PNG',
    layoutStarReceiptPngBase64: async (png) => `${png}+laid-out`,
    offsetReceiptPngHorizontally: async (png) => png,
    deviceShiftDots: () => 0,
    isStarRasterPrinter,
    buildReceiptHtml: (data) => `<html>${String(data.ticketNumber)}</html>`,
    loadPlatformBranding: async () => undefined,
    sampleReceiptData: () => sale,
  };
  const devices = { usbReady: false, serialReady: false, tcpReady: false, usbBytes: [] as string[], tcpBytes: [] as string[] };
  const busy = { begun: 0, ended: 0 };
  const env: TransportEnv = {
    isDesktopShell: () => options.desktop ?? true,
    isNativeApp: () => options.desktop ?? true,
    isNativeAndroid: () => false,
    isWindowsHost: () => options.windows ?? false,
    getNativePlatform: async () => (options.windows ? 'windows' : 'macos'),
    native: {
      listNativePrinters: async () => options.printers ?? [],
      nativePrintEscPos: (printer, bytes, kind) => record({ printer, kind, escpos: Buffer.from(bytes).toString('hex') }),
      nativePrintStarPng: async (printer, png, kind, layout) => record({ printer, kind, png: await layout(png) }),
      resetNativePrintSession: vi.fn(async () => undefined),
    },
    usb: {
      reconnectUsbPrinter: async () => devices.usbReady,
      isUsbPrinterReady: async () => devices.usbReady,
      usbPrint: async (bytes) => void devices.usbBytes.push(Buffer.from(bytes).toString('hex')),
      pairedVendorId: () => null,
      cachedMobileDevice: () => null,
      findMobileDevice: async () => null,
      printRasterOnMobile: async () => undefined,
      openDrawerOnMobile: async () => false,
    },
    serial: { reconnectSerialPrinter: async () => devices.serialReady, isSerialPrinterReady: async () => devices.serialReady, serialPrint: async () => undefined },
    tcp: { isTcpPrinterReady: async () => devices.tcpReady, tcpPrint: async (bytes) => void devices.tcpBytes.push(Buffer.from(bytes).toString('hex')) },
    rendering: () => rendering,
    queues: createPrintQueues(),
    busy: { beginBusy: () => void busy.begun++, endBusy: () => void busy.ended++ },
    rasterCache: new RasterCache(),
    sleep: async () => undefined,
  };
  return { transport: createReceiptTransport(env), sent, env, devices, busy };
}

const starQueue = { name: 'Star TSP143 Queue', status: 'Ready', kind: 'spooler' };
const starUsb = { name: 'Star TSP100 USB', status: 'USB Detected', kind: 'usb' };
const escposQueue = { name: 'Generic_Thermal_Receipt', status: 'Ready', kind: 'spooler' };

beforeEach(() => void vi.spyOn(console, 'info').mockImplementation(() => undefined));
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('in the desktop program', () => {
  test.each([
    [false, 'Star TSP100 USB', 'usb', 'usb'],
    [true, 'Star TSP143 Queue', 'spooler', 'spooler'],
  ])('with no printer chosen, windows=%s picks %s and prints the receipt image to it', async (windows, printer, kind, method) => {
    const { transport, sent } = till({ windows, printers: [escposQueue, starQueue, starUsb] });
    expect(await transport.printReceipt(sale)).toEqual({ success: true, method });
    expect(sent).toEqual([{ printer, kind, png: 'PNG+laid-out' }]);
    expect([getNativePrinter(), getNativePrinterKind()]).toEqual([printer, kind]);
    expect(readPrintLog().map((e) => e.stage)).toEqual(['native_print_start', 'native_print_ok']);
  });

  test('a non-Star receipt printer gets the ESC/POS bytes; a Star printer after a cash sale gets the drawer kick as its own job', async () => {
    const plain = till();
    setNativePrinter('Generic_Thermal_Receipt', 'spooler');
    await plain.transport.printReceipt(sale);
    expect(plain.sent).toEqual([{ printer: 'Generic_Thermal_Receipt', kind: 'spooler', escpos: '1b40410a' }]);

    localStorage.clear();
    setNativePrinter('Star TSP143 Queue', 'spooler');
    // The printer refuses Star's BEL; the next sequence is accepted and the rest are not sent.
    const star = till({ failPrint: (s) => (s.escpos === '1b07' ? 'lp failed (exit 1): refused' : null) });
    expect(await star.transport.printReceipt({ ...sale, openCashDrawer: true })).toEqual({ success: true, method: 'spooler' });
    expect(star.sent.map((s) => s.png ?? s.escpos)).toEqual(['PNG+laid-out', '1b1b0007']);
  });

  test.each([
    ['Microsoft Print to PDF', 'Microsoft Print to PDF cannot print receipts. Select Star TSP (USB …) in Settings → Hardware.', null],
    ['Brother HL-L2350DW', '"Brother HL-L2350DW" is not a receipt thermal printer. Select your Star TSP (USB …) in Settings → Hardware.', 'Brother HL-L2350DW'],
  ])('a stored %s is refused and nothing prints', async (printer, error, keptPrinter) => {
    setNativePrinter(printer, 'spooler');
    const { transport, sent } = till();
    expect(await transport.printReceipt(sale)).toEqual({ success: false, method: 'none', error });
    expect(sent).toEqual([]);
    expect(getNativePrinter()).toBe(keptPrinter);
  });

  test('no printer at all: the desktop message, and no browser transport is tried', async () => {
    const { transport, devices } = till({ printers: [{ name: 'Brother HL', status: 'Ready', kind: 'spooler' }] });
    devices.tcpReady = true;
    setTcpPrinter({ host: '192.168.1.50', port: 9100 });
    expect(await transport.printReceipt(sale)).toEqual({
      success: false,
      method: 'none',
      error: 'No thermal printer found. Plug in your Star TSP via USB, power it on, then Re-scan in Settings → Hardware.',
    });
    expect(devices.tcpBytes).toEqual([]);
  });

  test('a print system error is explained, logged, and the print session reset', async () => {
    setNativePrinter('tillora_receipt', 'spooler');
    const { transport, env } = till({ failPrint: () => "lp failed (exit 1): lp: Destination \"tillora_receipt\" is not accepting jobs." });
    const result = await transport.printReceipt(sale);
    expect(result.error).toBe(
      'Printer error: lp failed (exit 1): lp: Destination "tillora_receipt" is not accepting jobs. Check the printer is on and connected via USB. On Windows, use Settings → Hardware → Install USB support if you have not already.',
    );
    expect(env.native.resetNativePrintSession).toHaveBeenCalled();
    expect(readPrintLog().at(-1)).toMatchObject({ stage: 'native_print_fail', printer: 'tillora_receipt', kind: 'spooler' });
  });

  test('on Windows a failing Star USB device is retried once on the Star queue', async () => {
    setNativePrinter('Star TSP (USB 0003)', 'usb');
    const { transport, sent, env } = till({ windows: true, failPrint: (s) => (s.printer.includes('USB') ? 'usb open failed' : null) });
    // The queue appears only after the first listing (the driver finished installing meanwhile).
    let listings = 0;
    env.native.listNativePrinters = async () => (listings++ === 0 ? [] : [starQueue]);
    expect(await transport.printReceipt(sale)).toEqual({ success: true, method: 'spooler' });
    expect(sent.map((s) => s.printer)).toEqual(['Star TSP143 Queue']);
    expect(getNativePrinterKind()).toBe('spooler');
  });
});

describe('in a browser', () => {
  test('the first ready transport prints; without any, the page print gets the receipt HTML', async () => {
    const { transport, devices } = till({ desktop: false });
    devices.tcpReady = true;
    expect(await transport.printReceipt(sale)).toEqual({ success: true, method: 'tcp' });
    expect(devices.tcpBytes).toEqual(['1b40410a']);

    devices.tcpReady = false;
    const frames: string[] = [];
    expect(await transport.printReceipt(sale, (html) => frames.push(html))).toEqual({ success: true, method: 'iframe' });
    expect(frames).toEqual(['<html>RCP-261215-AB12</html>']);
    expect(await transport.printReceipt(sale)).toEqual({ success: false, method: 'none', error: 'No printer available. Connect a USB, serial, or network printer in Settings > Hardware.' });
  });

  test('a driver that blocks browser USB is named when nothing else prints', async () => {
    const { transport, devices, env } = till({ desktop: false });
    devices.usbReady = true;
    env.usb.usbPrint = async () => {
      throw new Error("Failed to execute 'claimInterface' on 'USBDevice': Unable to claim interface.");
    };
    const result = await transport.printReceipt(sale);
    expect(result.error).toMatch(/^Windows Star driver is blocking browser USB\./);
  });

  test('the drawer: USB sequences for the paired vendor until one is accepted, else the message', async () => {
    const { transport, devices } = till({ desktop: false });
    expect(await transport.openCashDrawer()).toEqual({
      success: false,
      method: 'none',
      error: 'No receipt printer connected — cash drawer kick requires the till drawer to be wired through the printer.',
    });
    devices.usbReady = true;
    expect(await transport.openCashDrawer()).toEqual({ success: true, method: 'usb' });
    expect(devices.usbBytes).toEqual(['1b700032fa']);
  });
});

describe('the receipt queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('a print that hangs fails after 55 s with the hint that it may still print, and the next print then runs', async () => {
    setNativePrinter('tillora_receipt', 'spooler');
    const { transport, env, sent, busy } = till();
    let release: () => void = () => undefined;
    let calls = 0;
    env.native.nativePrintEscPos = (printer, bytes, kind) => {
      calls += 1;
      if (calls === 1) return new Promise<void>((resolve) => (release = resolve));
      sent.push({ printer, kind, escpos: Buffer.from(bytes).toString('hex') });
      return Promise.resolve();
    };
    const first = transport.printReceipt(sale);
    const second = transport.printReceipt(sale);
    await vi.advanceTimersByTimeAsync(54_999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await first).toEqual({
      success: false,
      method: 'none',
      error: 'Print timed out. Check the printer cable/power, then try again. It may still print: wait a moment and check the printer before printing again.',
    });
    expect(await second).toEqual({ success: true, method: 'spooler' });
    // The hung attempt still holds the busy guard until it ends.
    expect(busy.begun - busy.ended).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(busy.begun - busy.ended).toBe(0);
  });
});

describe('prepared receipt images', () => {
  test('a prefetch runs once per job key and fills the prepared slot and the cache', async () => {
    const { transport, env } = till({ desktop: false });
    const render = vi.spyOn(env.rendering(), 'renderReceiptToPngBase64');
    const [a, b] = await Promise.all([transport.prefetchReceiptRaster('job-1', sale), transport.prefetchReceiptRaster('job-1', sale)]);
    expect([a, b]).toEqual(['PNG', 'PNG']);
    expect(render).toHaveBeenCalledTimes(1);
    expect(transport.getCachedReceiptRaster('RCP-261215-AB12')).toBe('PNG');
    expect(await transport.getPreparedOrCachedRaster('job-1')).toBe('PNG');
    expect(transport.takePreparedRaster('job-1')).toBeNull();
  });
});
