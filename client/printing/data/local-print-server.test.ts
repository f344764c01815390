// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';
import { isTcpPrinterReady, tcpPrint } from './local-print-server';
import { setTcpPrinter } from './printer-settings';

afterEach(() => localStorage.clear());

const refused = () => Promise.reject(new TypeError('Failed to fetch'));

test('without a network printer nothing is asked and printing says to enter one', async () => {
  const fetchMock = vi.fn(refused);
  expect(await isTcpPrinterReady(fetchMock)).toBe(false);
  await expect(tcpPrint(Uint8Array.of(1), fetchMock)).rejects.toThrow('No TCP printer configured. Enter IP address in Settings > Hardware.');
  expect(fetchMock).not.toHaveBeenCalled();
});

test('a local server that is not running is not ready, and printing to it says how to start it', async () => {
  setTcpPrinter({ host: '192.168.1.100', port: 9100 });
  expect(await isTcpPrinterReady(refused)).toBe(false);
  await expect(tcpPrint(Uint8Array.of(1), refused)).rejects.toThrow(
    'Local print server not running. Please run print-server.py on this computer, or use Browser Print fallback.',
  );
});

test("the server's own error text is shown, and the bytes are posted raw without the stored address", async () => {
  setTcpPrinter({ host: '192.168.1.100', port: 9100 });
  const fetchMock = vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) => new Response('printer offline', { status: 503 }));
  await expect(tcpPrint(Uint8Array.of(0x1b, 0x40), fetchMock)).rejects.toThrow('Local print server error: printer offline');
  const [url, init] = fetchMock.mock.calls[0] ?? [];
  expect(url).toBe('http://localhost:8765/print');
  expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/octet-stream' } });
  expect(JSON.stringify(init)).not.toContain('192.168.1.100');
});
