/**
 * Receipt images for thermal printers: one PNG exactly as wide as the print
 * head, from the first renderer that succeeds (template canvas, capture of
 * the receipt document, plain text), one render at a time; and the copies
 * moved sideways for a device's alignment or a Star printer's raster.
 */
import { isDesktopShell, isNativeMobile } from '../../core/data/backend-client';
import { prepareReceiptDataForThermalPrint } from '../data/receipt-print-data';
import { getDeviceReceiptPrintPrefsSync } from '../data/device-receipt-prefs';
import { receiptWidthOf, type ReceiptData } from '../logic/receipt-data';
import { THERMAL_WIDTH_DOTS, receiptHtmlForPrint } from '../logic/receipt-template';
import { buildReceiptTextLines } from '../logic/receipt-text';
import { starImageOffset, textColumnsFor } from '../logic/receipt-alignment';
import { renderTemplateReceiptToPngBase64 } from './receipt-canvas';
import { withinMs } from './receipt-images';
import { createCanvas, decodePng, encodePngBase64, thresholdCanvas } from './receipt-pixels';

/** A whole receipt image may take this long, all renderers together. */
const RENDER_TIMEOUT_MS = 50_000;
const RENDER_TIMEOUT_MESSAGE = 'Receipt image render timed out. Try again or skip and print from the repair later.';
/** The capture frame's document gets this long to load before it is captured anyway. */
const FRAME_LOAD_MS = 400;
/** Each image of a captured document gets this long to load. */
const CAPTURE_IMAGE_MS = 2_000;

export interface ReceiptImageOptions {
  applyThermalSideNudge?: boolean;
  includeBrandingLogo?: boolean;
}

let renderChain: Promise<unknown> = Promise.resolve();

/** Runs renders strictly one after another; a failure does not block the next. */
function oneAtATime<T>(task: () => Promise<T>): Promise<T> {
  const run = renderChain.then(task, task);
  renderChain = run.catch(() => undefined);
  return run;
}

/** The receipt image as PNG base64, as a thermal printer prints it. */
export function renderReceiptToPngBase64(data: ReceiptData, options: ReceiptImageOptions = {}): Promise<string> {
  return oneAtATime(async () => {
    if (typeof document === 'undefined') throw new Error('Receipt raster rendering requires a browser DOM');
    const prepared = prepareReceiptDataForThermalPrint(data);
    const desktopShell = isDesktopShell();
    const nativeMobile = isNativeMobile();
    const applyThermalSideNudge = options.applyThermalSideNudge ?? !(nativeMobile || desktopShell);
    const includeBrandingLogo = options.includeBrandingLogo ?? (nativeMobile || desktopShell);
    const W = THERMAL_WIDTH_DOTS[receiptWidthOf(prepared.width)];
    const render = async (): Promise<string> => {
      try {
        return await renderTemplateReceiptToPngBase64(prepared, { applyThermalSideNudge, brandingLogo: includeBrandingLogo, desktopShell, nativeMobile });
      } catch (error) {
        console.warn('[Print] Template canvas render failed, capturing the receipt document:', error instanceof Error ? error.message : error);
      }
      try {
        return await renderHtmlReceiptToPng(receiptHtmlForPrint(prepared, { applyThermalSideNudge }), W);
      } catch (error) {
        console.warn('[Print] Receipt document capture failed, printing plain text:', error instanceof Error ? error.message : error);
      }
      return renderTextFallbackPng(prepared, W);
    };
    return withinMs(render(), RENDER_TIMEOUT_MS, RENDER_TIMEOUT_MESSAGE);
  });
}

/** Layout fixes for capturing a receipt document at the print width. */
function captureCss(W: number): string {
  return `<style data-receipt-capture>
html, body { width: ${W}px !important; max-width: ${W}px !important; margin: 0 !important; padding-top: 0 !important; padding-bottom: 8px !important; }
.rc-block:first-child > * { margin-top: 0 !important; }
.rc-block, .rc-block > * { margin-bottom: 0 !important; }
.rc-sep-solid { height: 2px !important; border: 0 !important; background: #000 !important; margin: 2px 0 !important; padding: 0 !important; }
.rc-sep-dashed { display: none !important; }
.rc-row { display: block !important; }
.rc-row > div { width: 100% !important; }
.rc-barcode { text-align: center !important; }
.rc-items-rule { height: 2px !important; margin-bottom: 4px !important; }
td, th { border: 0 !important; }
.rc-barcode-caption { margin-top: 14px !important; }
.rc-qr-msg { margin-bottom: 10px !important; padding-bottom: 4px !important; }
.rc-qr-img { margin-top: 10px !important; padding-top: 6px !important; }
</style>`;
}

function nextFrame(win: Window): Promise<void> {
  return new Promise((resolve) => {
    const done = () => resolve();
    const timer = setTimeout(done, 100);
    win.requestAnimationFrame(() => {
      clearTimeout(timer);
      done();
    });
  });
}

/** Captures a receipt document into a trimmed black-and-white PNG (base64) W dots wide. */
export async function renderHtmlReceiptToPng(html: string, W: number): Promise<string> {
  const frame = document.createElement('iframe');
  if (!frame) throw new Error('Could not create render iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = 'position:fixed;left:-10000px;top:0;width:1px;height:1px;border:0;opacity:0;pointer-events:none';
  document.body.appendChild(frame);
  try {
    // 1–2. The document with its capture fixes, in an invisible frame.
    const withCss = html.includes('</head>') ? html.replace('</head>', `${captureCss(W)}</head>`) : captureCss(W) + html;
    const loaded = new Promise<void>((resolve) => {
      frame.addEventListener('load', () => resolve(), { once: true });
      setTimeout(resolve, FRAME_LOAD_MS);
    });
    frame.srcdoc = withCss;
    await loaded;
    const doc = frame.contentDocument;
    const body = doc?.body;
    if (!doc || !body || !frame.contentWindow) throw new Error('Receipt render body missing');

    // 3. Barcodes, drawn here so capture never depends on the document's own script.
    const { default: jsBarcode } = await import('jsbarcode');
    for (const element of Array.from(doc.querySelectorAll<SVGSVGElement>('svg.rc-bc'))) {
      const value = element.getAttribute('data-value') ?? '';
      const height = Number(element.getAttribute('data-height')) || 56;
      const moduleWidth = Math.max(1, Math.min(2.4, (0.92 * W) / (11 * Math.max(value.length, 8) + 24)));
      try {
        jsBarcode(element, value, { format: 'CODE128', displayValue: false, margin: 8, height, width: moduleWidth, xmlDocument: doc });
        element.style.width = `${Math.floor(0.92 * W)}px`;
        element.style.height = 'auto';
        element.style.maxWidth = '100%';
      } catch {
        // a value the encoder rejects stays an empty element
      }
    }

    // 4. Every image loaded, failed or given up on, then one display frame.
    await Promise.all(
      Array.from(doc.images, (image) =>
        image.complete
          ? Promise.resolve()
          : new Promise<void>((resolve) => {
              image.addEventListener('load', () => resolve(), { once: true });
              image.addEventListener('error', () => resolve(), { once: true });
              setTimeout(resolve, CAPTURE_IMAGE_MS);
            }),
      ),
    );
    // A picture that did not load would fail the whole capture: it is left out instead.
    for (const image of Array.from(doc.images)) if (!image.complete || image.naturalWidth === 0) image.remove();
    await nextFrame(frame.contentWindow);

    // 5. Capture at the print width.
    const { toCanvas } = await import('html-to-image');
    const height = Math.max(body.scrollHeight, body.offsetHeight, body.clientHeight, 1);
    let captured = await toCanvas(body, { width: W, height, pixelRatio: 1, backgroundColor: '#ffffff', skipFonts: true });
    if (captured.width !== W) {
      const scaled = createCanvas(W, Math.max(1, Math.round((captured.height * W) / captured.width)));
      const sctx = scaled.getContext('2d');
      if (!sctx) throw new Error('Canvas not available');
      sctx.imageSmoothingEnabled = false;
      sctx.drawImage(captured, 0, 0, scaled.width, scaled.height);
      captured = scaled;
    }

    // 6–7. Trim blank rows, frame with margins, threshold, encode.
    const trimmed = trimBlankRows(captured, 14, 56);
    thresholdCanvas(trimmed);
    const base64 = encodePngBase64(trimmed);
    if (!base64 || base64.length < 100) throw new Error('Template render produced empty image');
    return base64;
  } finally {
    frame.remove();
  }
}

/** The canvas without blank rows (every channel 248 or more) at top and bottom, on white with margins. */
function trimBlankRows(canvas: HTMLCanvasElement, above: number, below: number): HTMLCanvasElement {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas not available');
  const { width, height } = canvas;
  const px = ctx.getImageData(0, 0, width, height).data;
  const blank = (row: number) => {
    for (let i = row * width * 4; i < (row + 1) * width * 4; i += 4) if (px[i]! < 248 || px[i + 1]! < 248 || px[i + 2]! < 248) return false;
    return true;
  };
  let top = 0;
  while (top < height - 1 && blank(top)) top += 1;
  let bottom = height - 1;
  while (bottom > top && blank(bottom)) bottom -= 1;
  const rows = bottom - top + 1;
  const out = createCanvas(width, rows + above + below);
  const octx = out.getContext('2d');
  if (!octx) throw new Error('Canvas not available');
  octx.fillStyle = '#fff';
  octx.fillRect(0, 0, out.width, out.height);
  octx.drawImage(canvas, 0, top, width, rows, 0, above, width, rows);
  return out;
}

const TEXT_FAMILY = '"Courier New", Courier, monospace';

/** The text form of the receipt drawn as an image: the last resort when both template renderers fail. */
export function renderTextFallbackPng(data: ReceiptData, W: number): string {
  const c = textColumnsFor(W);
  const lines = buildReceiptTextLines({ ...data, width: c === 32 ? '58mm' : '80mm' });
  const cfg = data.config ?? {};
  const left = cfg.paddingLeft ?? 0;
  const right = cfg.paddingRight ?? 0;
  const top = cfg.paddingTop ?? 4;
  const bottom = cfg.paddingBottom ?? 4;
  const probe = createCanvas(1, 1).getContext('2d');
  if (!probe) throw new Error('Failed to encode receipt image');
  let size = 10;
  for (let s = 24; s >= 8; s -= 1) {
    probe.font = `bold ${s}px ${TEXT_FAMILY}`;
    if (probe.measureText('M'.repeat(c)).width <= W - left - right) {
      size = s;
      break;
    }
  }
  const lineHeight = Math.ceil(1.22 * size);
  const canvas = createCanvas(W, Math.max(80, top + bottom + lines.length * lineHeight + 16));
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Failed to encode receipt image');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = '#000';
  ctx.textBaseline = 'top';
  ctx.font = `bold ${size}px ${TEXT_FAMILY}`;
  lines.forEach((line, i) => ctx.fillText(line.slice(0, c), left, top + i * lineHeight));
  thresholdCanvas(canvas);
  const base64 = encodePngBase64(canvas);
  if (!base64) throw new Error('Failed to encode receipt image');
  return base64;
}

async function drawShifted(base64: string, canvasWidth: number, x: number, failEncode: string): Promise<string> {
  const image = await decodePng(base64);
  if (!image) throw new Error('Failed to decode receipt image');
  let canvas: HTMLCanvasElement;
  try {
    canvas = createCanvas(canvasWidth, image.naturalHeight);
  } catch {
    throw new Error('Canvas not available');
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas not available');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(image, x, 0);
  const out = encodePngBase64(canvas);
  if (!out) throw new Error(failEncode);
  return out;
}

/**
 * The receipt PNG moved right by the device's shift on a canvas as wide as
 * the paper. A negative shift, or an image already as wide as the paper,
 * leaves it where it is.
 */
export async function offsetReceiptPngHorizontally(base64: string, shiftDots: number, paperWidth: string): Promise<string> {
  if (!shiftDots) return base64;
  const paper = THERMAL_WIDTH_DOTS[receiptWidthOf(paperWidth)];
  const image = await decodePng(base64);
  if (!image) throw new Error('Failed to decode receipt image');
  const x = Math.max(0, Math.min(Math.max(0, paper - image.naturalWidth), Math.round(shiftDots)));
  return drawShifted(base64, paper, x, 'Failed to encode receipt image');
}

/** The receipt PNG placed where a Star raster printer's head prints it, with this device's shift. */
export async function layoutStarReceiptPngBase64(base64: string): Promise<string> {
  const image = await decodePng(base64);
  if (!image) throw new Error('Failed to decode receipt image');
  const { width, x } = starImageOffset(image.naturalWidth, getDeviceReceiptPrintPrefsSync().horizontal_shift_dots);
  return drawShifted(base64, width, x, 'Failed to encode aligned receipt');
}
