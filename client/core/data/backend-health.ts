/** Asks tillora-server whether it and its database are up. */

export type BackendHealth = { ok: true; version: string } | { ok: false; error: string };

/** How long the health probe waits before it calls the server unreachable. */
const HEALTH_TIMEOUT_MS = 5000;

export async function checkBackend(baseUrl: string, fetchImpl: typeof fetch = fetch): Promise<BackendHealth> {
  try {
    const response = await fetchImpl(`${baseUrl}/health`, { signal: AbortSignal.timeout(HEALTH_TIMEOUT_MS) });
    const body = (await response.json()) as { status?: string; version?: string };
    if (response.ok && body.status === 'ok') return { ok: true, version: body.version ?? '' };
    return { ok: false, error: body.status ?? `HTTP ${response.status}` };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}
