/**
 * Printing a receipt and kicking the cash drawer: pick the transport that
 * reaches a receipt printer on this device (the desktop program's print
 * queues, else USB, serial, the local print server, else the page's own print
 * dialog), run one job at a time, bound each in time, and turn every failure
 * into one sentence for the till. A print never throws to its caller.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { drawerSequences, PULSE_A, STAR_VENDOR_ID } from '../logic/cash-drawer';
import {
  DRIVER_BLOCKING_BROWSER_USB,
  errorText,
  isDriverBlockingError,
  MOBILE_USB_PRINT_FAILED,
  NO_DESKTOP_PRINTER,
  NO_DRAWER_PRINTER,
  NO_PRINTER_AVAILABLE,
  notReceiptPrinterMessage,
  PDF_PRINTER_REFUSED,
  PRINT_FAILED,
  printTimedOutMessage,
  rewriteNativePrintError,
} from '../logic/print-messages';
import { withTimeout, type PrintQueues } from '../logic/print-queue';
import {
  isPdfPrinter,
  isReceiptPrinter,
  isStarPrinterName,
  looksLikeUsbPrinterName,
  normalisePrinterKind,
  pickReceiptPrinter,
  type PrinterInfo,
} from '../logic/printer-names';
import type { RasterCache } from '../logic/raster-cache';
import type { ReceiptData, ReceiptRendering } from './receipt-rendering';
import {
  getNativePrinter,
  getNativePrinterKind,
  getPairedSerialPrinter,
  getPairedUsbPrinter,
  getTcpPrinter,
  logPrintStage,
  setNativePrinter,
} from './printer-settings';

/** A whole receipt job, from the queue's turn to the printer's answer. */
export const RECEIPT_JOB_TIMEOUT_MS = 55_000;
/** The busy guard outlives a job that hangs, so no lock closes over a print. */
export const RECEIPT_BUSY_MS = 60_000;
export const DRAWER_BUSY_MS = 15_000;
/** Lets the print system take a job before the next one starts. */
export const SPOOLER_SETTLE_MS = 600;
/** Preparing a receipt image ahead of its print. */
export const PREFETCH_TIMEOUT_MS = 45_000;
export const PREFETCH_TIMED_OUT = 'Ticket image preparation timed out.';

export type PrintMethod = 'spooler' | 'usb' | 'serial' | 'tcp' | 'iframe' | 'none';

/** The outcome of a print or a drawer kick. */
export interface PrintResult {
  success: boolean;
  method: PrintMethod;
  error?: string;
}

export interface PrintOptions {
  skipReconnect?: boolean;
  preRenderedRasterBase64?: string;
}

/** Receives receipt HTML to print in the page's own print dialog or preview. */
export type PrintFrameCallback = (html: string) => void;

/** Everything the transports reach outside themselves; the page's real ones or fakes in tests. */
export interface TransportEnv {
  isDesktopShell(): boolean;
  isNativeApp(): boolean;
  isNativeAndroid(): boolean;
  isWindowsHost(): boolean;
  getNativePlatform(): Promise<string>;
  native: {
    listNativePrinters(): Promise<PrinterInfo[]>;
    nativePrintEscPos(name: string, bytes: Uint8Array, kind?: string | null): Promise<void>;
    nativePrintStarPng(name: string, png: string, kind: string | null | undefined, layout: (png: string) => Promise<string>): Promise<void>;
    resetNativePrintSession(): Promise<void>;
  };
  usb: {
    reconnectUsbPrinter(): Promise<boolean>;
    isUsbPrinterReady(): Promise<boolean>;
    usbPrint(bytes: Uint8Array): Promise<void>;
    pairedVendorId(): number | null;
    cachedMobileDevice(): { vendorId: number; productId: number } | null;
    findMobileDevice(): Promise<{ vendorId: number } | null>;
    printRasterOnMobile(png: string, openDrawer: boolean): Promise<void>;
    openDrawerOnMobile(): Promise<boolean>;
  };
  serial: {
    reconnectSerialPrinter(): Promise<boolean>;
    isSerialPrinterReady(): Promise<boolean>;
    serialPrint(bytes: Uint8Array): Promise<void>;
  };
  tcp: {
    isTcpPrinterReady(): Promise<boolean>;
    tcpPrint(bytes: Uint8Array): Promise<void>;
  };
  rendering(): ReceiptRendering;
  queues: PrintQueues;
  busy: { beginBusy(ms?: number): void; endBusy(): void };
  rasterCache: RasterCache;
  sleep(ms: number): Promise<void>;
}

/** Windows alignment answers are kept this long per printer and kind. */
const ALIGN_CACHE_MS = 120_000;

export function createReceiptTransport(env: TransportEnv) {
  const prefetches = new Map<string, Promise<string | null>>();
  const alignCache = new Map<string, { at: number; value: { name: string; kind: string } }>();

  const fail = (error: string): PrintResult => ({ success: false, method: 'none', error });

  /**
   * On Windows a Star USB device prints through its system queue when there
   * is one; elsewhere the printer stays as chosen.
   */
  async function alignWindowsPrinter(name: string, kind?: string | null): Promise<{ name: string; kind: string }> {
    if ((await env.getNativePlatform()) !== 'windows') return { name, kind: kind ?? 'spooler' };
    if (kind === 'serial') return { name, kind };
    const key = `${name}\u0000${kind ?? ''}`;
    const cached = alignCache.get(key);
    if (cached && Date.now() - cached.at < ALIGN_CACHE_MS) return cached.value;
    let value: { name: string; kind: string };
    try {
      const list = await env.native.listNativePrinters();
      const queue = list.find((p) => p.kind === 'spooler' && isStarPrinterName(p.name));
      const device = list.find((p) => p.kind === 'usb' && isStarPrinterName(p.name));
      if (queue) value = { name: queue.name, kind: 'spooler' };
      else if (device) value = { name: device.name, kind: 'usb' };
      else value = { name, kind: kind === 'usb' || looksLikeUsbPrinterName(name) ? 'usb' : (kind ?? 'spooler') };
    } catch {
      return { name, kind: kind ?? 'spooler' };
    }
    alignCache.set(key, { at: Date.now(), value });
    return value;
  }

  /** Sends the drawer sequences one at a time until the printer accepts one. */
  async function kickThroughDesktop(name: string, kind: string | null | undefined, vendorId: number | null): Promise<boolean> {
    for (const sequence of drawerSequences(vendorId)) {
      try {
        await env.native.nativePrintEscPos(name, sequence, kind);
        return true;
      } catch (error) {
        logPrintStage({ stage: 'drawer_kick_fail', printer: name, kind: kind ?? undefined, error: errorText(error) });
      }
    }
    return false;
  }

  /** Sends a receipt to a desktop printer: a Star raster image, or ESC/POS bytes. */
  async function sendToDesktop(name: string, kind: string | undefined, data: ReceiptData, options: PrintOptions): Promise<void> {
    const rendering = env.rendering();
    if (rendering.isStarRasterPrinter(name, kind)) {
      const png = options.preRenderedRasterBase64 ?? (await rendering.renderReceiptToPngBase64(data, { applyThermalSideNudge: false }));
      if (data.ticketNumber) env.rasterCache.put(data.ticketNumber, png);
      await env.native.nativePrintStarPng(name, png, kind, (image) => rendering.layoutStarReceiptPngBase64(image));
      // A Star printer in raster mode takes the drawer kick as a job of its own.
      if (data.openCashDrawer) await kickThroughDesktop(name, kind, STAR_VENDOR_ID);
    } else {
      await env.native.nativePrintEscPos(name, rendering.buildEscPosReceipt(data), kind);
    }
  }

  async function printOnDesktop(data: ReceiptData, options: PrintOptions): Promise<PrintResult> {
    let name = getNativePrinter();
    let kind: string | undefined = getNativePrinterKind();
    logPrintStage({ stage: 'native_print_start', printer: name ?? undefined, kind });
    try {
      // 1. No printer chosen yet: take the best receipt printer the computer lists.
      if (!name) {
        const choice = pickReceiptPrinter(await env.native.listNativePrinters(), { preferSpooler: env.isWindowsHost() });
        if (choice) {
          setNativePrinter(choice.name, choice.kind);
          name = choice.name;
          kind = choice.kind;
        }
      }
      // 2. Nothing to print on: the desktop path is final, no other transport is tried.
      if (!name) return fail(NO_DESKTOP_PRINTER);
      // 3. A PDF writer never prints a receipt, and must not stay chosen.
      if (isPdfPrinter(name)) {
        setNativePrinter(null);
        return fail(PDF_PRINTER_REFUSED);
      }
      // 4. An office printer is refused by name.
      kind = normalisePrinterKind(name, kind);
      if (!isReceiptPrinter(name, kind)) return fail(notReceiptPrinterMessage(name));
      if (kind) setNativePrinter(name, kind);
      // 5. On Windows a Star device prints through its queue.
      if (env.isWindowsHost()) {
        const aligned = await alignWindowsPrinter(name, kind);
        if (aligned.name !== name || aligned.kind !== kind) {
          name = aligned.name;
          kind = aligned.kind;
          setNativePrinter(name, kind);
        }
      }
      // 6. Print.
      await sendToDesktop(name, kind, data, options);
      // 7. Done; give the print system a moment before the next job.
      logPrintStage({ stage: 'native_print_ok', printer: name, kind });
      await env.sleep(SPOOLER_SETTLE_MS);
      return { success: true, method: kind === 'spooler' ? 'spooler' : 'usb' };
    } catch (error) {
      // 8. Log, reset, retry a Windows USB failure on the Star queue, else explain.
      const text = errorText(error) || PRINT_FAILED;
      logPrintStage({ stage: 'native_print_fail', printer: name ?? undefined, kind, error: text });
      await env.native.resetNativePrintSession();
      if (kind === 'usb' && name && env.isWindowsHost()) {
        try {
          const queue = (await env.native.listNativePrinters()).find((p) => p.kind === 'spooler' && isStarPrinterName(p.name));
          if (queue) {
            setNativePrinter(queue.name, 'spooler');
            await sendToDesktop(queue.name, 'spooler', data, options);
            await env.sleep(SPOOLER_SETTLE_MS);
            return { success: true, method: 'spooler' };
          }
        } catch (retryError) {
          logPrintStage({ stage: 'native_print_fail', printer: name, kind: 'spooler', error: errorText(retryError) });
        }
      }
      return fail(rewriteNativePrintError(text));
    }
  }

  async function printInBrowser(data: ReceiptData, callback: PrintFrameCallback | null, options: PrintOptions): Promise<PrintResult> {
    const rendering = env.rendering();
    const android = env.isNativeAndroid();
    let driverBlocking = false;

    // 1. USB.
    const cached = env.usb.cachedMobileDevice();
    const usbReady = options.skipReconnect && android && cached ? true : await env.usb.isUsbPrinterReady();
    if (usbReady) {
      try {
        const vendor = android ? (cached?.vendorId ?? (await env.usb.findMobileDevice())?.vendorId ?? env.usb.pairedVendorId()) : null;
        if (android && vendor === STAR_VENDOR_ID) {
          if (options.preRenderedRasterBase64 && data.ticketNumber) env.rasterCache.put(data.ticketNumber, options.preRenderedRasterBase64);
          let png = options.preRenderedRasterBase64 ?? (await rendering.renderReceiptToPngBase64(data, { applyThermalSideNudge: true }).catch((e: unknown) => {
            throw new Error(`Receipt render failed: ${errorText(e)}`);
          }));
          const shift = rendering.deviceShiftDots();
          if (shift !== 0) png = await rendering.offsetReceiptPngHorizontally(png, shift, data.width === '58mm' ? '58mm' : '80mm').catch(() => png);
          await env.usb.printRasterOnMobile(png, !!data.openCashDrawer);
        } else {
          await env.usb.usbPrint(rendering.buildEscPosReceipt(data));
        }
        return { success: true, method: 'usb' };
      } catch (error) {
        const text = errorText(error);
        logPrintStage({ stage: 'usb_print_fail', error: text });
        if (isDriverBlockingError(text)) driverBlocking = true;
        if (android) return fail(text || MOBILE_USB_PRINT_FAILED);
      }
    }
    // 2. Serial, 3. the local print server: their failures are only logged.
    const others: Array<[PrintMethod, () => Promise<boolean>, (bytes: Uint8Array) => Promise<void>]> = [
      ['serial', () => env.serial.isSerialPrinterReady(), (bytes) => env.serial.serialPrint(bytes)],
      ['tcp', () => env.tcp.isTcpPrinterReady(), (bytes) => env.tcp.tcpPrint(bytes)],
    ];
    for (const [method, ready, send] of others) {
      if (!(await ready())) continue;
      try {
        await send(rendering.buildEscPosReceipt(data));
        return { success: true, method };
      } catch (error) {
        logPrintStage({ stage: `${method}_print_fail`, error: errorText(error) });
      }
    }
    // 4. The page's own print dialog.
    if (callback && !env.isNativeApp()) {
      try {
        callback(rendering.buildReceiptHtml(data));
        return { success: true, method: 'iframe' };
      } catch (error) {
        logPrintStage({ stage: 'iframe_print_fail', error: errorText(error) });
      }
    }
    // 5. Nothing reached a printer.
    if (driverBlocking && !env.isNativeApp()) return fail(DRIVER_BLOCKING_BROWSER_USB);
    return fail(NO_PRINTER_AVAILABLE);
  }

  /** Whether any receipt printer is stored on this device. */
  function hasAnyPrinterConfigured(): boolean {
    return !!(getPairedUsbPrinter() || getPairedSerialPrinter() || getTcpPrinter() || getNativePrinter());
  }

  /** Finds the paired connections again; true when one of them answers. Never fails. */
  async function reconnectPrinters(): Promise<boolean> {
    const attempt = async (step: () => Promise<boolean>) => step().catch(() => false);
    const paired = getPairedUsbPrinter();
    if (env.isNativeAndroid() && paired) {
      const cached = env.usb.cachedMobileDevice();
      if (cached && ((cached.vendorId === paired.vendorId && cached.productId === paired.productId) || paired.vendorId === STAR_VENDOR_ID)) return true;
      if (await attempt(async () => (await env.usb.findMobileDevice()) !== null)) return true;
    }
    if (await attempt(() => env.usb.reconnectUsbPrinter())) return true;
    if (await attempt(() => env.serial.reconnectSerialPrinter())) return true;
    return attempt(() => env.tcp.isTcpPrinterReady());
  }

  /** Prints a receipt on this device's receipt printer; every failure comes back as a result. */
  function printReceipt(data: ReceiptData, callback: PrintFrameCallback | null = null, options: PrintOptions = {}): Promise<PrintResult> {
    return env.queues
      .runInReceiptQueue(() => {
        // The attempt is not cancelled at the time limit; its busy guard ends when it does.
        env.busy.beginBusy(RECEIPT_BUSY_MS);
        const attempt = (async () => {
          const rendering = env.rendering();
          const prepared = rendering.prepareReceiptDataForThermalPrint(data);
          rendering.loadPlatformBranding().catch(() => undefined);
          if (env.isDesktopShell()) return printOnDesktop(prepared, options);
          if (!options.skipReconnect) await reconnectPrinters();
          return printInBrowser(prepared, callback, options);
        })().finally(() => env.busy.endBusy());
        return withTimeout(attempt, RECEIPT_JOB_TIMEOUT_MS, printTimedOutMessage());
      })
      .catch(async (error: unknown) => {
        if (env.isDesktopShell()) await env.native.resetNativePrintSession();
        return fail(errorText(error) || PRINT_FAILED);
      });
  }

  /** Renders a receipt image ahead of its print; one render per job key, failures logged and yielding nothing. */
  function prefetchReceiptRaster(jobKey: string, data: ReceiptData): Promise<string | null> {
    const running = prefetches.get(jobKey);
    if (running) return running;
    const work = (async () => {
      try {
        const rendering = env.rendering();
        const prepared = rendering.prepareReceiptDataForThermalPrint(data);
        const png = await withTimeout(rendering.renderReceiptToPngBase64(prepared, { applyThermalSideNudge: false }), PREFETCH_TIMEOUT_MS, PREFETCH_TIMED_OUT);
        env.rasterCache.prepare(jobKey, png);
        for (const key of [jobKey, data.ticketNumber]) if (key) env.rasterCache.put(key, png);
        return png;
      } catch (error) {
        logPrintStage({ stage: 'raster_prefetch_fail', detail: jobKey, error: errorText(error) });
        return null;
      } finally {
        prefetches.delete(jobKey);
      }
    })();
    prefetches.set(jobKey, work);
    return work;
  }

  /** The prepared image of a job, else (after a running prefetch for it) the prepared or cached one. */
  async function getPreparedOrCachedRaster(jobKey: string): Promise<string | null> {
    const prepared = env.rasterCache.takePrepared(jobKey);
    if (prepared) return prepared;
    const running = prefetches.get(jobKey);
    if (running) {
      await running.catch(() => null);
      return env.rasterCache.takePrepared(jobKey) ?? env.rasterCache.get(jobKey);
    }
    return env.rasterCache.get(jobKey);
  }

  /**
   * Prints a sale's receipt right after checkout: the image is started at
   * once (not waited for in the desktop program, which renders only for Star
   * printers) and used when ready.
   */
  async function printPreparedReceipt(jobKey: string, data: ReceiptData, callback: PrintFrameCallback | null, settings: ShopSettings | null): Promise<PrintResult> {
    let prepared: ReceiptData;
    try {
      prepared = env.rendering().prepareReceiptDataForThermalPrint(data, settings);
    } catch (error) {
      return fail(errorText(error) || PRINT_FAILED);
    }
    const prefetch = prefetchReceiptRaster(jobKey, prepared);
    if (!env.isDesktopShell()) await prefetch;
    const png = env.rasterCache.takePrepared(jobKey);
    return printReceipt(prepared, callback, png ? { preRenderedRasterBase64: png } : {});
  }

  /** Opens the cash drawer wired through the receipt printer. */
  function openCashDrawer(): Promise<PrintResult> {
    return env.queues
      .runInReceiptQueue(async (): Promise<PrintResult> => {
        env.busy.beginBusy(DRAWER_BUSY_MS);
        try {
          await reconnectPrinters();
          const vendorId = env.usb.pairedVendorId() ?? env.usb.cachedMobileDevice()?.vendorId ?? null;
          const step = async (label: string, run: () => Promise<boolean>) => {
            try {
              return await run();
            } catch (error) {
              logPrintStage({ stage: `drawer_${label}_fail`, error: errorText(error) });
              return false;
            }
          };
          // Android app with a Star printer: the plug-in knows the Star command.
          if (env.isNativeAndroid() && vendorId === STAR_VENDOR_ID && (await step('mobile', () => env.usb.openDrawerOnMobile()))) return { success: true, method: 'usb' };
          // Desktop program: the chosen printer, or the best listed one.
          if (env.isDesktopShell()) {
            const opened = await step('desktop', async () => {
              let name = getNativePrinter();
              let kind: string | undefined = getNativePrinterKind();
              if (!name) {
                const choice = pickReceiptPrinter(await env.native.listNativePrinters(), { preferSpooler: env.isWindowsHost() });
                if (choice) {
                  setNativePrinter(choice.name, choice.kind);
                  name = choice.name;
                  kind = choice.kind;
                }
              }
              if (!name || isPdfPrinter(name)) return false;
              return kickThroughDesktop(name, kind, isStarPrinterName(name) ? STAR_VENDOR_ID : vendorId);
            });
            if (opened) return { success: true, method: 'usb' };
          }
          // USB, serial, local print server.
          for (const sequence of drawerSequences(vendorId)) {
            if (await step('usb', async () => (await env.usb.isUsbPrinterReady()) && (await env.usb.usbPrint(sequence), true))) return { success: true, method: 'usb' };
          }
          const pulse = Uint8Array.from(PULSE_A);
          if (await step('serial', async () => (await env.serial.isSerialPrinterReady()) && (await env.serial.serialPrint(pulse), true))) return { success: true, method: 'serial' };
          if (await step('tcp', async () => (await env.tcp.isTcpPrinterReady()) && (await env.tcp.tcpPrint(pulse), true))) return { success: true, method: 'tcp' };
          return fail(NO_DRAWER_PRINTER);
        } finally {
          env.busy.endBusy();
        }
      })
      .catch((error: unknown) => fail(errorText(error) || PRINT_FAILED));
  }

  return {
    printReceipt,
    printPreparedReceipt,
    openCashDrawer,
    reconnectPrinters,
    hasAnyPrinterConfigured,
    alignWindowsPrinter,
    prefetchReceiptRaster,
    getPreparedOrCachedRaster,
    cacheReceiptRaster: (key: string, png: string) => env.rasterCache.put(key, png),
    getCachedReceiptRaster: (key: string) => env.rasterCache.get(key),
    takePreparedRaster: (jobKey: string) => env.rasterCache.takePrepared(jobKey),
  };
}

export type ReceiptTransport = ReturnType<typeof createReceiptTransport>;
