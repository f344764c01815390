/** Whether the server answers, when the browser says the network is gone. */

/** The probe gives up after this long and the page counts as offline. */
export const PROBE_TIMEOUT_MS = 3_000;
/** Losing the network for less than this never shows the banner. */
export const OFFLINE_GRACE_MS = 3_000;
export const OFFLINE_DISMISSED_KEY = 'tillora-pos-offline-dismissed';

/** A HEAD request for "/manifest.json", never from a cache: any answer means the server is reachable. */
export async function probeServer(origin: string, fetchImpl: typeof fetch = fetch): Promise<boolean> {
  try {
    await fetchImpl(`${origin}/manifest.json`, { method: 'HEAD', cache: 'no-store', signal: AbortSignal.timeout(PROBE_TIMEOUT_MS) });
    return true;
  } catch {
    return false;
  }
}
