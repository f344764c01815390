/**
 * What may go from a shop's settings and records into a receipt document.
 * Texts are escaped; font families, colours and addresses are checked
 * against safe forms and replaced by a default when they fail, so no
 * setting can run script or restyle the page beyond its own value.
 */

const HTML_ESCAPES: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text for HTML content or a quoted attribute. */
export function escapeHtml(value: unknown): string {
  return String(value ?? '').replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch] ?? ch);
}

/** Escaped text with its line breaks as <br>. */
export function escapeWithBreaks(value: unknown): string {
  return escapeHtml(value).replace(/\r?\n/g, '<br>');
}

export const DEFAULT_RECEIPT_FONT_FAMILY = "'Courier New', Courier, monospace";

/** Font family names, quoted or bare, separated by commas: nothing that can end a declaration. */
const SAFE_FONT_FAMILY = /^\s*(?:'[\w -]+'|"[\w -]+"|[\w -]+)(?:\s*,\s*(?:'[\w -]+'|"[\w -]+"|[\w -]+))*\s*$/;

/** The font family when it is a plain list of family names, else the default. */
export function safeFontFamily(value: unknown): string {
  return typeof value === 'string' && value.length <= 200 && SAFE_FONT_FAMILY.test(value) ? value.trim() : DEFAULT_RECEIPT_FONT_FAMILY;
}

const SAFE_COLOUR = /^(?:#[0-9a-f]{3,4}|#[0-9a-f]{6}|#[0-9a-f]{8}|[a-z]{3,20}|rgba?\(\s*[\d.\s,%]+\))$/i;

/** A colour in hexadecimal, rgb()/rgba() or named form, else the fallback. */
export function safeColour(value: unknown, fallback: string): string {
  return typeof value === 'string' && SAFE_COLOUR.test(value.trim()) ? value.trim() : fallback;
}

const SAFE_IMAGE_DATA = /^data:image\/(?:png|jpe?g|gif|webp|bmp);base64,[a-z0-9+/=\s]+$/i;

/**
 * An address that a receipt may show or link to: http(s), a path on the
 * page's own origin, or (for images) a base64 data address of a raster image.
 * Anything else (script addresses, other schemes) gives "".
 */
export function safeUrl(value: unknown, kind: 'image' | 'link'): string {
  if (typeof value !== 'string') return '';
  const url = value.trim();
  if (/^https?:\/\/[^\s]+$/i.test(url)) return url;
  if (/^\/(?!\/)[^\s]*$/.test(url)) return url;
  if (kind === 'image' && SAFE_IMAGE_DATA.test(url)) return url;
  return '';
}
