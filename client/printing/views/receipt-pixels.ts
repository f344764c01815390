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
