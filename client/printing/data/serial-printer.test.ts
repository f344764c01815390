// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { getPairedSerialPrinter } from './printer-settings';
import { SerialPrinterConnection, type SerialLike, type SerialPortLike } from './serial-printer';

/** A serial port whose writes hang while `stuck` is set; records what was written and each open. */
function fakePort(state: { stuck: boolean; written: string[]; opens: number; closes: number }): SerialPortLike {
  let open = false;
  return {
    async open() {
      if (open) throw new Error('The port is already open.');
      open = true;
      state.opens += 1;
    },
    async close() {
      open = false;
      state.closes += 1;
    },
    getInfo: () => ({ usbVendorId: 1305, usbProductId: 1 }),
    get writable() {
      return {
        getWriter: () => ({
          write: (data: Uint8Array) => (state.stuck ? new Promise<void>(() => undefined) : (state.written.push(Buffer.from(data).toString('hex')), Promise.resolve())),
          releaseLock: () => undefined,
        }),
      };
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

test('a stuck write closes the port, reopens it from the pairing and writes once more; stuck again, it fails with the time-out text', async () => {
  const state = { stuck: false, written: [] as string[], opens: 0, closes: 0 };
  const port = fakePort(state);
  const serial: SerialLike = { requestPort: async () => port, getPorts: async () => [port] };
  const connection = new SerialPrinterConnection(() => serial);
  expect(await connection.pairSerialPrinter()).toEqual({ portInfo: '1305:1', baudRate: 9600 });

  // The first write hangs; the port is reopened and the second write goes through.
  state.stuck = true;
  const printing = connection.serialPrint(Uint8Array.from([0x41]));
  await vi.advanceTimersByTimeAsync(2_999);
  expect(state.opens).toBe(1);
  state.stuck = false;
  await vi.advanceTimersByTimeAsync(1);
  await printing;
  expect([state.opens, state.closes, state.written]).toEqual([2, 1, ['41']]);

  state.stuck = true;
  const failing = connection.serialPrint(Uint8Array.from([0x42]));
  const check = expect(failing).rejects.toThrow('Serial write timed out after 3000ms');
  await vi.advanceTimersByTimeAsync(6_000);
  await check;
  // The pairing stays, so the next print can reopen the port.
  expect(getPairedSerialPrinter()).toEqual({ portInfo: '1305:1', baudRate: 9600 });
});

test('pairing: a cancelled chooser gives nothing, a port held by a driver gives the driver text', async () => {
  const cancel: SerialLike = { requestPort: async () => Promise.reject(Object.assign(new Error('No port selected by the user.'), { name: 'NotFoundError' })), getPorts: async () => [] };
  expect(await new SerialPrinterConnection(() => cancel).pairSerialPrinter()).toBeNull();
  const busyPort = { ...fakePort({ stuck: false, written: [], opens: 0, closes: 0 }), open: async () => Promise.reject(new Error('Failed to open serial port.')) };
  const busy: SerialLike = { requestPort: async () => busyPort, getPorts: async () => [] };
  await expect(new SerialPrinterConnection(() => busy).pairAnySerialPort()).rejects.toThrow(/^Serial port is already in use\. The driver may block browser access\./);
  await expect(new SerialPrinterConnection(() => null).serialPrint(Uint8Array.of(1))).rejects.toThrow('Serial printer not connected. Please pair it in Settings > Hardware.');
  expect(getPairedSerialPrinter()).toBeNull();
});
