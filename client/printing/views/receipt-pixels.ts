/** Canvas helpers of the receipt images: make, threshold to pure black and white, encode and decode PNGs. */

export function createCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  return canvas;
}

/** Whether a pixel prints black: opaque enough and darker than the receipt threshold. */
export type InkRule = (r: number, g: number, b: number, a: number) => boolean;

/** Text and rules: alpha below 128 is paper; otherwise luminance below 165 is ink. */
export const RECEIPT_INK: InkRule = (r, g, b, a) => a >= 128 && 0.299 * r + 0.587 * g + 0.114 * b < 165;

/**
 * Every pixel to pure black or white (alpha 255), so the printer's raster
 * conversion needs no dithering.
 */
export function thresholdCanvas(canvas: HTMLCanvasElement, ink: InkRule = RECEIPT_INK): void {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas not available');
  const image = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const px = image.data;
  for (let i = 0; i < px.length; i += 4) {
    const v = ink(px[i]!, px[i + 1]!, px[i + 2]!, px[i + 3]!) ? 0 : 255;
    px[i] = v;
    px[i + 1] = v;
    px[i + 2] = v;
    px[i + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
}

/** The canvas as PNG base64 text (without the data-address prefix); "" when the canvas cannot encode. */
export function encodePngBase64(canvas: HTMLCanvasElement): string {
  try {
    const url = canvas.toDataURL('image/png');
    const comma = url.indexOf(',');
    return url.startsWith('data:image/png') && comma > 0 ? url.slice(comma + 1) : '';
  } catch {
    return '';
  }
}

/** A base64 PNG (with or without data-address prefix) decoded into an image; null when it is not one. */
export function decodePng(base64: string, timeoutMs = 5000): Promise<HTMLImageElement | null> {
  const src = base64.startsWith('data:') ? base64 : `data:image/png;base64,${base64}`;
  return new Promise((resolve) => {
    const image = new Image();
    const timer = setTimeout(() => resolve(null), timeoutMs);
    image.onload = () => {
      clearTimeout(timer);
      resolve(image.naturalWidth > 0 ? image : null);
    };
    image.onerror = () => {
      clearTimeout(timer);
      resolve(null);
    };
    image.src = src;
  });
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

async function zlibDeflate(raw: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([raw as BlobPart]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

/**
 * A 1-bit black-and-white PNG (base64) of RGBA pixels, thresholded by the
 * ink rule while packing, with blank rows added above and below. Much faster
 * than writing the threshold back into a canvas and encoding all four
 * channels, and a tenth of the size; every PNG reader takes it.
 */
export async function encodeBlackWhitePng(
  rgba: Uint8ClampedArray,
  width: number,
  rows: number,
  blankAbove = 0,
  blankBelow = 0,
  ink: InkRule = RECEIPT_INK,
): Promise<string> {
  const height = rows + blankAbove + blankBelow;
  const stride = Math.ceil(width / 8) + 1;
  // Every byte 0xff is white; each row starts with filter type 0.
  const raw = new Uint8Array(stride * height).fill(0xff);
  for (let y = 0; y < height; y += 1) raw[y * stride] = 0;
  for (let y = 0; y < rows; y += 1) {
    const row = (y + blankAbove) * stride + 1;
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      if (ink(rgba[i]!, rgba[i + 1]!, rgba[i + 2]!, rgba[i + 3]!)) raw[row + (x >> 3)]! &= ~(0x80 >> (x & 7));
    }
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([1, 0, 0, 0, 0], 8); // bit depth 1, greyscale, deflate, no filter method, no interlace
  const parts = [
    Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', await zlibDeflate(raw)),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    png.set(part, at);
    at += part.length;
  }
  return toBase64(png);
}
