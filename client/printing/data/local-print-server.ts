/**
 * The local print server: a small program the shop runs on the same computer
 * that takes raw receipt bytes over HTTP on port 8765 and prints them through
 * the system's driver. The page only needs its two routes.
 */
import { errorText } from '../logic/print-messages';
import { getTcpPrinter } from './printer-settings';

export const LOCAL_PRINT_SERVER = 'http://localhost:8765';
/** The health check is local; a server that takes longer is not running properly. */
export const LOCAL_SERVER_HEALTH_TIMEOUT_MS = 2000;

export const NO_TCP_PRINTER = 'No TCP printer configured. Enter IP address in Settings > Hardware.';
export const LOCAL_SERVER_NOT_RUNNING = 'Local print server not running. Please run print-server.py on this computer, or use Browser Print fallback.';

/** True when a network printer is stored and the local server answers its health check; never fails. */
export async function isTcpPrinterReady(fetchImpl: typeof fetch = fetch): Promise<boolean> {
  if (!getTcpPrinter()) return false;
  try {
    const response = await fetchImpl(`${LOCAL_PRINT_SERVER}/health`, { signal: AbortSignal.timeout(LOCAL_SERVER_HEALTH_TIMEOUT_MS) });
    return response.ok;
  } catch {
    return false;
  }
}

/** Hands the bytes to the local server; the server knows its printer, so the stored address is not sent. */
export async function tcpPrint(bytes: Uint8Array, fetchImpl: typeof fetch = fetch): Promise<void> {
  if (!getTcpPrinter()) throw new Error(NO_TCP_PRINTER);
  let response: Response;
  try {
    response = await fetchImpl(`${LOCAL_PRINT_SERVER}/print`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes as unknown as BodyInit,
    });
  } catch (error) {
    const text = errorText(error);
    if (/fetch|NetworkError|network|ECONNREFUSED/i.test(text) || error instanceof TypeError) throw new Error(LOCAL_SERVER_NOT_RUNNING, { cause: error });
    throw error instanceof Error ? error : new Error(text, { cause: error });
  }
  if (!response.ok) throw new Error(`Local print server error: ${await response.text().catch(() => '')}`);
}
