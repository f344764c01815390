/** What runs on every page before anything else. */

export const SW_NUKED_KEY = 'tillora-pos-sw-nuked';

/**
 * Once per browser session: unregister every service worker and delete every
 * cache left by earlier builds, then reload once when a worker was found.
 * Answers true when the page is about to reload.
 */
export async function cleanStaleOfflineCaches(): Promise<boolean> {
  let alreadyDone: boolean;
  try {
    alreadyDone = sessionStorage.getItem(SW_NUKED_KEY) === '1';
    sessionStorage.setItem(SW_NUKED_KEY, '1');
  } catch {
    return false;
  }
  if (alreadyDone) return false;
  let workers: readonly ServiceWorkerRegistration[];
  try {
    workers = (await navigator.serviceWorker?.getRegistrations?.()) ?? [];
    if (workers.length > 0) console.info(`[SW Nuke] Unregistering ${workers.length} stale service worker(s)...`);
    await Promise.all(workers.map((worker) => worker.unregister()));
    if (typeof caches !== 'undefined') {
      const names = await caches.keys();
      await Promise.all(names.map((name) => caches.delete(name)));
    }
  } catch {
    // Nothing to clean, or not allowed here: start as usual.
    return false;
  }
  if (workers.length === 0) return false;
  window.location.reload();
  return true;
}

/**
 * The start page's own file is the start page: the desktop window opens
 * "/index.html", which is shown as "/" so that a new owner sees "Get started"
 * rather than being sent to sign in.
 */
export function showIndexFileAsStartPage(location: Pick<Location, 'pathname' | 'search' | 'hash'> = window.location, history: Pick<History, 'replaceState' | 'state'> = window.history): void {
  if (location.pathname !== '/index.html') return;
  history.replaceState(history.state, '', `/${location.search}${location.hash}`);
}

/** Inside a native host the styles make room for safe areas. */
export function markNativeHost(): void {
  const mobile = (window as { __TILLORA_MOBILE__?: { isNativePlatform?: () => boolean } }).__TILLORA_MOBILE__;
  let native: boolean;
  try {
    native = mobile?.isNativePlatform?.() === true;
  } catch {
    native = false;
  }
  if (native || /tillora pos/i.test(navigator.userAgent)) {
    document.documentElement.classList.add('native-host');
    document.body.classList.add('native-host');
  }
}
