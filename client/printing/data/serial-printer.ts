/**
 * A receipt printer on a serial port through the browser's Web Serial: one
 * open port and one writer per page, the pairing stored on the device so the
 * port is opened again after a reload or a failed write.
 */
import { STAR_VENDOR_ID } from '../logic/cash-drawer';
import { errorText, featureUnavailableMessage } from '../logic/print-messages';
import { withTimeout } from '../logic/print-queue';
import { getPairedSerialPrinter, setPairedSerialPrinter, type PairedSerialPrinter } from './printer-settings';
import { featureHost } from './print-host';

export const DEFAULT_BAUD_RATE = 9600;
/** A readiness probe is one ESC @; a printer that cannot take it in this time is not ready. */
export const SERIAL_PROBE_TIMEOUT_MS = 2000;
/** One receipt is a few kilobytes; at 9600 baud that is well under this. */
export const SERIAL_WRITE_TIMEOUT_MS = 3000;
/** Closing a port whose write hangs may hang too; the port is given up after this. */
const SERIAL_CLOSE_TIMEOUT_MS = 1000;

export const SERIAL_NOT_CONNECTED = 'Serial printer not connected. Please pair it in Settings > Hardware.';
export const SERIAL_WRITER_MISSING = 'Serial writer not available.';
export const SERIAL_WRITE_TIMED_OUT = `Serial write timed out after ${SERIAL_WRITE_TIMEOUT_MS}ms`;
export const SERIAL_STAR_DRIVER_BUSY =
  'Serial port is already in use by the Star printer driver. The driver blocks browser access. Options: (1) Uninstall the Star driver and use Web USB directly, or (2) Use the Browser Print fallback.';
export const SERIAL_PORT_BUSY =
  'Serial port is already in use. The driver may block browser access. Try disconnecting other apps from this printer, or use the Browser Print fallback.';

const ESC_INIT = Uint8Array.from([0x1b, 0x40]);

/** The parts of Web Serial the connection uses (a fake in tests). */
export interface SerialWriterLike {
  write(data: Uint8Array): Promise<void>;
  releaseLock(): void;
}
export interface SerialPortLike {
  open(options: { baudRate: number; dataBits: number; stopBits: number; parity: string }): Promise<void>;
  close(): Promise<void>;
  getInfo(): { usbVendorId?: number; usbProductId?: number };
  writable: { getWriter(): SerialWriterLike } | null;
}
export interface SerialLike {
  requestPort(options?: { filters: Array<{ usbVendorId: number }> }): Promise<SerialPortLike>;
  getPorts(): Promise<SerialPortLike[]>;
}

function browserSerial(): SerialLike | null {
  if (typeof navigator === 'undefined') return null;
  return ((navigator as Navigator & { serial?: SerialLike }).serial ?? null) as SerialLike | null;
}

function isUserCancel(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name;
  return name === 'NotFoundError' || name === 'AbortError' || /no port selected/i.test(errorText(error));
}

export class SerialPrinterConnection {
  private port: SerialPortLike | null = null;
  private writer: SerialWriterLike | null = null;

  constructor(private readonly serial: () => SerialLike | null = browserSerial) {}

  isSupported(): boolean {
    return this.serial() !== null;
  }

  /** Asks for a Star printer's port and opens it; null when the user cancels. */
  pairSerialPrinter(baudRate = DEFAULT_BAUD_RATE): Promise<PairedSerialPrinter | null> {
    return this.pair(baudRate, true);
  }

  /** Asks for any serial port (a Bluetooth printer's, for one) and opens it; null when the user cancels. */
  pairAnySerialPort(baudRate = DEFAULT_BAUD_RATE): Promise<PairedSerialPrinter | null> {
    return this.pair(baudRate, false);
  }

  private async pair(baudRate: number, starOnly: boolean): Promise<PairedSerialPrinter | null> {
    const serial = this.serial();
    if (!serial) throw new Error(featureUnavailableMessage('serial', featureHost()));
    let port: SerialPortLike;
    try {
      port = await serial.requestPort(starOnly ? { filters: [{ usbVendorId: STAR_VENDOR_ID }] } : undefined);
    } catch (error) {
      if (isUserCancel(error)) return null;
      throw error;
    }
    try {
      await this.open(port, baudRate);
    } catch (error) {
      if (/Failed to open serial port|in use|Access denied/i.test(errorText(error))) throw new Error(starOnly ? SERIAL_STAR_DRIVER_BUSY : SERIAL_PORT_BUSY, { cause: error });
      throw error;
    }
    const info = port.getInfo();
    const paired = {
      portInfo: info.usbVendorId !== undefined && info.usbProductId !== undefined ? `${info.usbVendorId}:${info.usbProductId}` : 'unknown',
      baudRate,
    };
    setPairedSerialPrinter(paired);
    return paired;
  }

  private async open(port: SerialPortLike, baudRate: number): Promise<void> {
    try {
      await port.open({ baudRate, dataBits: 8, stopBits: 1, parity: 'none' });
    } catch (error) {
      // A port this page opened earlier is fine as it is.
      if (!/already open/i.test(errorText(error))) throw error;
    }
    this.port = port;
    this.writer = port.writable?.getWriter() ?? null;
  }

  /** Opens the first permitted port at the stored baud rate; false without a pairing or a port. */
  async reconnectSerialPrinter(): Promise<boolean> {
    const serial = this.serial();
    const paired = getPairedSerialPrinter();
    if (!serial || !paired) return false;
    try {
      const [port] = await serial.getPorts();
      if (!port) return false;
      await this.open(port, paired.baudRate);
      return this.writer !== null;
    } catch {
      return false;
    }
  }

  /** Whether the port takes bytes now; never fails. */
  async isSerialPrinterReady(): Promise<boolean> {
    if (this.writer) {
      try {
        await withTimeout(this.writer.write(ESC_INIT), SERIAL_PROBE_TIMEOUT_MS, 'Serial probe timed out');
        return true;
      } catch {
        await this.closePort();
      }
    }
    return this.reconnectSerialPrinter();
  }

  /** Writes the bytes; a failed or stuck write reopens the port from the pairing and writes once more. */
  async serialPrint(bytes: Uint8Array): Promise<void> {
    if (!this.writer && !(await this.reconnectSerialPrinter())) throw new Error(SERIAL_NOT_CONNECTED);
    try {
      await this.write(bytes);
    } catch {
      await this.closePort();
      if (!(await this.reconnectSerialPrinter())) throw new Error(SERIAL_NOT_CONNECTED);
      await this.write(bytes);
    }
  }

  private async write(bytes: Uint8Array): Promise<void> {
    if (!this.writer) throw new Error(SERIAL_WRITER_MISSING);
    await withTimeout(this.writer.write(bytes), SERIAL_WRITE_TIMEOUT_MS, SERIAL_WRITE_TIMED_OUT);
  }

  /** Lets go of the writer and the port; the pairing stays, so the next print can reopen it. */
  private async closePort(): Promise<void> {
    const { port, writer } = this;
    this.port = null;
    this.writer = null;
    try {
      writer?.releaseLock();
    } catch {
      // a write still holds it; closing the port ends it
    }
    if (port) await withTimeout(port.close(), SERIAL_CLOSE_TIMEOUT_MS, 'close').catch(() => undefined);
  }

  /** Closes the port and forgets the pairing. */
  async disconnectSerialPrinter(): Promise<void> {
    await this.closePort();
    setPairedSerialPrinter(null);
  }
}
