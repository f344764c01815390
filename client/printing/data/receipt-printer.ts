/**
 * The page's receipt printing: one set of print queues, one raster cache and
 * one connection of each kind for the page's lifetime, wired to the real
 * desktop program, browser devices and local print server. Pages import
 * their print functions from here.
 */
import { isDesktopShell, isNativeAndroid, isNativeApp } from '../../core/data/backend-client';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { createPrintQueues } from '../logic/print-queue';
import { RasterCache } from '../logic/raster-cache';
import { isTcpPrinterReady, tcpPrint } from './local-print-server';
import { getNativePlatform, isWindowsHost, listNativePrinters, nativePrintEscPos, nativePrintStarPng, resetNativePrintSession } from './native-bridge';
import { receiptRendering } from './receipt-rendering';
import { createReceiptTransport } from './receipt-transport';
import { SerialPrinterConnection } from './serial-printer';
import { UsbPrinterConnection } from './usb-printer';

export const printQueues = createPrintQueues();
export const usbPrinter = new UsbPrinterConnection();
export const serialPrinter = new SerialPrinterConnection();

const transport = createReceiptTransport({
  isDesktopShell,
  isNativeApp,
  isNativeAndroid,
  isWindowsHost,
  getNativePlatform,
  native: { listNativePrinters, nativePrintEscPos, nativePrintStarPng, resetNativePrintSession },
  usb: usbPrinter,
  serial: serialPrinter,
  tcp: { isTcpPrinterReady: () => isTcpPrinterReady(), tcpPrint: (bytes) => tcpPrint(bytes) },
  rendering: receiptRendering,
  queues: printQueues,
  busy: { beginBusy, endBusy },
  rasterCache: new RasterCache(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

export const {
  printReceipt,
  printPreparedReceipt,
  openCashDrawer,
  reconnectPrinters,
  hasAnyPrinterConfigured,
  alignWindowsPrinter,
  prefetchReceiptRaster,
  getPreparedOrCachedRaster,
  cacheReceiptRaster,
  getCachedReceiptRaster,
  takePreparedRaster,
} = transport;

export const { runInReceiptQueue, enqueueLabelPrintJob, isPrintBusy, waitForPrintIdle } = printQueues;
export { withTimeout } from '../logic/print-queue';
export type { PrintResult, PrintMethod, PrintFrameCallback, PrintOptions } from './receipt-transport';
