/**
 * The one backend client of the page and the facts every backend call needs:
 * where the backend is, which program the page runs in, where the product's
 * own server routes live and how a request carries the signed-in user.
 */
import { createClient } from '@supabase/supabase-js';
import { backendUrl } from '../logic/build-config';
import { deploymentSettings, parseClientConfig, pickClientConfig, type ClientConfig, type DeploymentSettings } from '../logic/client-config';
import {
  isDesktopShellIn,
  isNativeAndroidIn,
  isNativeAppIn,
  isNativeIosIn,
  isNativeMobileIn,
  usesProductOriginIn,
  type PageEnvironment,
} from '../logic/environment-flags';

/** The schema every table of the catalogue lives in. */
export const BACKEND_SCHEMA = 'pos';

function makeBackendClient(config: ClientConfig) {
  return createClient(config.url, config.anonKey, { db: { schema: BACKEND_SCHEMA } });
}

/** The backend client type: the query builder defaults to schema "pos". */
export type BackendClient = ReturnType<typeof makeBackendClient>;

/** How long the page waits for the server to say where the backend is. */
const CLIENT_CONFIG_TIMEOUT_MS = 8000;

declare global {
  interface Window {
    /** Set by the desktop program: `{url, anonKey}` of its local backend. */
    __TILLORA_CONFIG__?: unknown;
    /** The desktop program's bridge object. */
    __TILLORA__?: unknown;
    /** A native mobile wrapper's bridge, when the pages run in one. */
    __TILLORA_MOBILE__?: { isNativePlatform?: () => boolean };
  }
}

/**
 * The one backend client, set once by `connectBackend` at start-up.
 * WARNING: undefined until the session provider has connected; pages render
 * under that provider, so they always see it set.
 */
export let supabase: BackendClient;
let connecting: Promise<BackendClient> | null = null;
let resolvedConfig: ClientConfig | null = null;

/** The backend client; a programming error when asked before start-up connected it. */
export function getSupabase(): BackendClient {
  if (!supabase) throw new Error('The backend client is used before connectBackend() finished');
  return supabase;
}

/**
 * Resolves the backend address and key (build time, then the desktop
 * program's injected object, then the server's /client-config) and creates
 * the one client. Safe to call more than once.
 */
export function connectBackend(fetchImpl: typeof fetch = fetch): Promise<BackendClient> {
  if (supabase) return Promise.resolve(supabase);
  connecting ??= (async () => {
    const config = await resolveClientConfig(fetchImpl);
    resolvedConfig = config;
    supabase = makeBackendClient(config);
    return supabase;
  })().catch((error: unknown) => {
    connecting = null;
    throw error;
  });
  return connecting;
}

/** Where the backend is, in the order the deployment decides. */
export async function resolveClientConfig(fetchImpl: typeof fetch = fetch): Promise<ClientConfig> {
  const env = import.meta.env as Record<string, string | undefined>;
  const picked = pickClientConfig(
    { url: env.VITE_TILLORA_URL, anonKey: env.VITE_TILLORA_ANON_KEY },
    typeof window === 'undefined' ? undefined : window.__TILLORA_CONFIG__,
  );
  if (picked) return picked;
  // A browser asks the server that served the page; pages of the desktop program's
  // own scheme ask the local server.
  const origin = typeof window === 'undefined' ? '' : backendUrl(window.location, undefined);
  const response = await fetchImpl(`${origin}/client-config`, { signal: AbortSignal.timeout(CLIENT_CONFIG_TIMEOUT_MS) });
  const config = parseClientConfig(response.ok ? await response.json() : null);
  if (!config) throw new Error(`The server did not say where the backend is (HTTP ${response.status})`);
  return config;
}

/** The backend address in use (null before start-up connected). */
export function backendAddress(): string | null {
  return resolvedConfig?.url ?? null;
}

/** The anonymous key in use (null before start-up connected); public, it only names the project. */
export function backendAnonKey(): string | null {
  return resolvedConfig?.anonKey ?? null;
}

/** Deployment settings from the build (product web origin, platform owner, support address). */
export function deployment(): DeploymentSettings {
  const env = import.meta.env as Record<string, string | undefined>;
  const settings = deploymentSettings({
    productWebOrigin: env.VITE_TILLORA_WEB_ORIGIN,
    platformOwnerEmail: env.VITE_TILLORA_PLATFORM_OWNER_EMAIL,
    supportEmail: env.VITE_TILLORA_SUPPORT_EMAIL,
  });
  if (!settings.productWebOrigin) {
    settings.productWebOrigin = resolvedConfig?.url ?? (typeof window === 'undefined' ? '' : window.location.origin);
  }
  return settings;
}

/** The page's surroundings right now. */
export function pageEnvironment(): PageEnvironment {
  if (typeof window === 'undefined') return { hasDesktopBridge: false, nativePlatform: false, userAgent: '' };
  let nativePlatform: boolean;
  try {
    nativePlatform = window.__TILLORA_MOBILE__?.isNativePlatform?.() === true;
  } catch {
    nativePlatform = false;
  }
  return { hasDesktopBridge: !!window.__TILLORA__, nativePlatform, userAgent: navigator.userAgent ?? '' };
}

export const isDesktopShell = (): boolean => isDesktopShellIn(pageEnvironment());
export const isNativeApp = (): boolean => isNativeAppIn(pageEnvironment());
export const isNativeMobile = (): boolean => isNativeMobileIn(pageEnvironment());
export const isNativeIos = (): boolean => isNativeIosIn(pageEnvironment());
export const isNativeAndroid = (): boolean => isNativeAndroidIn(pageEnvironment());

/** The browser's online indicator; without one the page counts as offline. */
export function isOnline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === true;
}

/** The page's own origin (relative routes always go there). */
export function pageOrigin(): string {
  return typeof window === 'undefined' ? '' : window.location.origin;
}

/** Where the product's server routes live: the product web origin inside the desktop program or a mobile wrapper, else the page's origin. */
export function getApiBaseUrl(): string {
  return usesProductOriginIn(pageEnvironment()) ? deployment().productWebOrigin : pageOrigin();
}

/** JSON content type, plus the user's access token when the session has one. */
export async function getApiAuthHeaders(): Promise<Record<string, string>> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  try {
    const { data } = await getSupabase().auth.getSession();
    if (data.session?.access_token) headers.Authorization = `Bearer ${data.session.access_token}`;
  } catch {
    // No session to read: the request goes without the user.
  }
  return headers;
}

/** Starts a task whose loss is acceptable (audit rows and the like); it never fails the caller. */
export function runOfflineTolerant(label: string, task: () => Promise<unknown>): void {
  void Promise.resolve()
    .then(task)
    .catch((error: unknown) => console.warn(`[Offline] ${label} skipped:`, error instanceof Error ? error.message : String(error)));
}
