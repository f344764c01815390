/** Barcodes the shop makes for items that come without one, and matching scanned codes to items. */
import type { RandomBytes } from '../../core/logic/ids';

/** Digits and capital letters without I and O, which read as 1 and 0 on a label. */
export const BARCODE_ALPHABET = '0123456789ABCDEFGHJKLMNPQRSTUVWXYZ';
export const BARCODE_PREFIX = 'TL-';
const CODE_LENGTH = 10;
const MAX_TRIES = 40;
const FALLBACK_RANDOM = 4;

const cryptoRandom: RandomBytes = (bytes) => globalThis.crypto.getRandomValues(bytes);

function randomCode(length: number, random: RandomBytes): string {
  const bytes = random(new Uint8Array(length));
  let code = '';
  // Each byte taken modulo the alphabet size: a slight bias is harmless for a shop's own labels.
  for (const byte of bytes) code += BARCODE_ALPHABET[byte % BARCODE_ALPHABET.length];
  return code;
}

/**
 * "TL-" and 10 random characters, not already in use (compared in lower
 * case); after 40 collisions the time in base 36 plus 4 random characters.
 */
export function generateShopBarcode(existing: Iterable<string | null | undefined>, random: RandomBytes = cryptoRandom, now: () => number = Date.now): string {
  const taken = new Set<string>();
  for (const code of existing) if (code) taken.add(code.trim().toLowerCase());
  for (let attempt = 0; attempt < MAX_TRIES; attempt++) {
    const code = BARCODE_PREFIX + randomCode(CODE_LENGTH, random);
    if (!taken.has(code.toLowerCase())) return code;
  }
  return BARCODE_PREFIX + now().toString(36).toUpperCase() + randomCode(FALLBACK_RANDOM, random);
}

export function barcodeGeneratedMessage(code: string): string {
  return `Barcode generated: ${code} — save the item, then Print Barcode for a label.`;
}

/**
 * The item a scanned code names: the same barcode ignoring case; else, for a
 * code of 8 or more digits, the one item whose barcode is one character longer
 * and ends with it (a 12-digit scan of a 13-digit barcode). Two such items
 * match nothing.
 */
export function matchBarcode<T extends { barcode?: unknown }>(items: readonly T[], code: string): T | null {
  const wanted = code.trim().toLowerCase();
  if (!wanted) return null;
  const exact = items.find((item) => typeof item.barcode === 'string' && item.barcode.trim().toLowerCase() === wanted);
  if (exact) return exact;
  if (!/^\d{8,}$/.test(wanted)) return null;
  const longer = items.filter((item) => {
    const stored = typeof item.barcode === 'string' ? item.barcode.trim().toLowerCase() : '';
    return stored.length === wanted.length + 1 && stored.endsWith(wanted);
  });
  return longer.length === 1 ? (longer[0] as T) : null;
}

/** Another item with the same barcode (trimmed, ignoring case). */
export function barcodeOwner<T extends { id: string; barcode?: unknown }>(items: readonly T[], barcode: string | null, exceptId?: string): T | null {
  const wanted = barcode?.trim().toLowerCase();
  if (!wanted) return null;
  return items.find((item) => item.id !== exceptId && typeof item.barcode === 'string' && item.barcode.trim().toLowerCase() === wanted) ?? null;
}
