/** Ids and record numbers made on the device. */

/** Fills a byte array with random values; the seam through which tests pin ids. */
export type RandomBytes = (bytes: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;

const cryptoRandom: RandomBytes = (bytes) => globalThis.crypto.getRandomValues(bytes);

/** A random version-4 UUID in lower-case 8-4-4-4-12 form. */
export function newId(random: RandomBytes = cryptoRandom): string {
  const bytes = random(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** "TKT-" / "RCP-" + local date as YYMMDD + "-" + the first four hex digits of the id. */
export function localRecordNumber(prefix: 'TKT' | 'RCP', localDate: Date, id: string): string {
  const yy = String(localDate.getFullYear() % 100).padStart(2, '0');
  const mm = String(localDate.getMonth() + 1).padStart(2, '0');
  const dd = String(localDate.getDate()).padStart(2, '0');
  return `${prefix}-${yy}${mm}${dd}-${id.replace(/-/g, '').slice(0, 4).toLowerCase()}`;
}
