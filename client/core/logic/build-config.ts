/** Where the backend lives, decided from build-time settings and the page's own address. */

/** The address tillora-server listens on by default, used by the desktop program's pages. */
export const LOCAL_BACKEND_URL = 'http://127.0.0.1:54321';

interface PageLocation {
  protocol: string;
  origin: string;
}

/**
 * The backend address: the build-time setting when there is one; otherwise
 * the page's own origin when a browser loaded it from tillora-server, or the
 * local server for pages of the desktop program's own scheme.
 */
export function backendUrl(location: PageLocation, configured = import.meta.env.VITE_TILLORA_URL as string | undefined): string {
  if (configured) return configured.replace(/\/+$/, '');
  if (location.protocol === 'http:' || location.protocol === 'https:') return location.origin;
  return LOCAL_BACKEND_URL;
}
