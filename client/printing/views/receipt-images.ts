/**
 * Loading the pictures a receipt image draws (logo, QR code, branding
 * logo), each bounded in time so a slow or missing image never holds up a
 * print.
 */

/** Each way of loading one picture may take this long. */
const IMAGE_STEP_MS = 1200;

/** The promise's outcome, or a failure with the message once the time is up. */
export function withinMs<T>(promise: Promise<T>, ms: number, message = 'timed out'): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** An image element from an address; rejects when it does not load. */
function imageFrom(src: string, crossOrigin: boolean): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = 'anonymous';
    image.onload = () => (image.naturalWidth > 0 ? resolve(image) : reject(new Error('empty image')));
    image.onerror = () => reject(new Error('image did not load'));
    image.src = src;
  });
}

/** An address (data or other) decoded within the time limit; rejects otherwise. */
export function loadImageWithin(src: string, ms = IMAGE_STEP_MS): Promise<HTMLImageElement> {
  return withinMs(imageFrom(src, !src.startsWith('data:')), ms);
}

const SAME_ORIGIN_ICONS = /\/(icon-192x192\.png|icon-512x512\.png)(?:[?#].*)?$/;

/** Where to try a logo, in order: the page's own copy of the product icons, a root path on this origin, then the address. */
export function logoCandidates(url: string, origin: string): string[] {
  const candidates: string[] = [];
  const icon = SAME_ORIGIN_ICONS.exec(url);
  if (icon && !url.startsWith('data:')) candidates.push(`${origin}/${icon[1]}`);
  if (url.startsWith('/') && !url.startsWith('//')) candidates.push(`${origin}${url}`);
  candidates.push(url);
  return [...new Set(candidates)];
}

/** A logo, or null when every way of loading it failed within its limits. */
export async function loadLogo(url: string): Promise<HTMLImageElement | ImageBitmap | null> {
  if (url.startsWith('data:')) {
    try {
      return await loadImageWithin(url);
    } catch {
      return null;
    }
  }
  for (const candidate of logoCandidates(url, globalThis.location?.origin ?? '')) {
    try {
      const response = await withinMs(fetch(candidate, { mode: 'cors', credentials: 'omit' }), IMAGE_STEP_MS);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const blob = await withinMs(response.blob(), IMAGE_STEP_MS);
      return await withinMs(createImageBitmap(blob), IMAGE_STEP_MS);
    } catch {
      try {
        return await loadImageWithin(candidate);
      } catch {
        // the next candidate
      }
    }
  }
  return null;
}
