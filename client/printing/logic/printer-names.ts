/**
 * What a printer's name says about it: PDF writer, Star receipt printer,
 * direct USB device, office printer, and which listed printer a till should
 * print receipts on.
 */

/** How the desktop program reaches a printer: a system print queue, a USB device or a serial port. */
export type PrinterKind = 'spooler' | 'usb' | 'serial';

/** One printer as the desktop program lists it. */
export interface PrinterInfo {
  name: string;
  status: string;
  kind?: string;
}

export const PRINTER_KINDS: readonly PrinterKind[] = ['spooler', 'usb', 'serial'];

export function asPrinterKind(kind: string | null | undefined): PrinterKind | undefined {
  return PRINTER_KINDS.find((k) => k === kind);
}

/** Brands whose printers are office printers unless the name says receipt. */
const OFFICE_BRANDS = ['brother', 'hp', 'hewlett', 'canon', 'epson', 'lexmark', 'samsung', 'xerox', 'ricoh', 'konica', 'dell', 'kyocera', 'oki'];
const RECEIPT_WORDS = ['receipt', 'thermal', 'pos', 'escpos'];

// Queue names use "_" and "-" where people write spaces ("Brother_HL_L2350DW"),
// so any character but a letter or digit separates words.
function hasWord(lower: string, word: string): boolean {
  return new RegExp(`(^|[^a-z0-9])${word}($|[^a-z0-9])`).test(lower);
}

/** Epson's receipt models are named "TM-…" ("EPSON TM-T20", "TM-T88V"). */
function isEpsonReceiptModel(lower: string): boolean {
  return /(^|[^a-z0-9])tm-[a-z0-9]/.test(lower);
}

export function isPdfPrinter(name: string): boolean {
  return name.toLowerCase().includes('print to pdf');
}

/** A Star Micronics printer by name; the Windows program's own generic queue does not count. */
export function isStarPrinterName(name: string): boolean {
  const lower = name.toLowerCase();
  if (lower.includes('tillora pos star')) return false;
  return lower.includes('star') || lower.includes('tsp') || lower.includes('mc-print');
}

/** A name the desktop program gives a printer it reaches directly on USB ("Star TSP (USB …", "USB 0003"). */
export function looksLikeUsbPrinterName(name: string): boolean {
  const lower = name.toLowerCase();
  if (lower.includes('star tsp (usb')) return true;
  if (lower.includes('star') && lower.includes('usb')) return true;
  return /usb\s+[0-9a-f]{4}/.test(lower);
}

/**
 * Whether a printer can print receipts. PDF writers never; office brands
 * only when the name also says receipt (an Epson "TM-…" model is a receipt
 * printer); Star names and names with a receipt word always; a direct USB
 * device when it looks like one; a serial port always; anything else not.
 */
export function isReceiptPrinter(name: string, kind?: string | null): boolean {
  if (isPdfPrinter(name)) return false;
  const lower = name.toLowerCase();
  const star = isStarPrinterName(name);
  const receiptWord = RECEIPT_WORDS.some((word) => hasWord(lower, word)) || isEpsonReceiptModel(lower);
  if (!star && !receiptWord && OFFICE_BRANDS.some((brand) => hasWord(lower, brand))) return false;
  if (star || receiptWord) return true;
  if (kind === 'usb' && (looksLikeUsbPrinterName(name) || lower.includes('detong'))) return true;
  return kind === 'serial';
}

/** The kind to keep for a printer: none for a PDF writer, "usb" for a direct USB name, else the given one. */
export function normalisePrinterKind(name: string, kind?: string | null): PrinterKind | undefined {
  if (isPdfPrinter(name)) return undefined;
  if (looksLikeUsbPrinterName(name)) return 'usb';
  return asPrinterKind(kind);
}

const isStarOfKind = (kind: string) => (p: PrinterInfo) => p.kind === kind && isStarPrinterName(p.name);

/**
 * The receipt printer to use from a list: Star first (a system queue first
 * when `preferSpooler`, as on Windows; else the USB device first), then any
 * Star, then any USB device, then the first receipt printer. Null when the
 * list holds no receipt printer.
 */
export function pickReceiptPrinter(list: readonly PrinterInfo[], options: { preferSpooler: boolean }): PrinterInfo | null {
  const receipt = list.filter((p) => isReceiptPrinter(p.name, p.kind));
  if (receipt.length === 0) return null;
  const order = options.preferSpooler ? ['spooler', 'usb'] : ['usb', 'spooler'];
  for (const kind of order) {
    const found = receipt.find(isStarOfKind(kind));
    if (found) return found;
  }
  return receipt.find((p) => isStarPrinterName(p.name)) ?? receipt.find((p) => p.kind === 'usb') ?? receipt[0] ?? null;
}

/**
 * Where a printer goes in the settings list: receipt printers first, Star
 * ones before the rest (system queues first on Windows, USB devices first
 * elsewhere), office printers last.
 */
export function printerRank(printer: PrinterInfo, windows: boolean): number {
  if (!isReceiptPrinter(printer.name, printer.kind)) return 10;
  const star = isStarPrinterName(printer.name);
  if (star && printer.kind === 'spooler') return windows ? 0 : 1;
  if (star && printer.kind === 'usb') return windows ? 1 : 0;
  if (printer.kind === 'usb') return 2;
  if (printer.kind === 'spooler') return 3;
  return 4;
}

/** The list in settings order; printers of equal rank keep the order the system gave. */
export function sortPrintersForSettings(list: readonly PrinterInfo[], windows: boolean): PrinterInfo[] {
  return list
    .map((printer, index) => ({ printer, index, rank: printerRank(printer, windows) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.printer);
}

/** The Star receipt printer the settings choose on their own: queues first on Windows, USB devices first elsewhere, then any. */
export function autoSelectStarPrinter(list: readonly PrinterInfo[], windows: boolean): PrinterInfo | null {
  const stars = list.filter((p) => isReceiptPrinter(p.name, p.kind) && isStarPrinterName(p.name));
  const order = windows ? ['spooler', 'usb'] : ['usb', 'spooler'];
  for (const kind of order) {
    const found = stars.find((p) => p.kind === kind);
    if (found) return found;
  }
  return stars[0] ?? null;
}

/** Whether a desktop printer takes receipt images as Star raster: never over serial; by name otherwise. */
export function isStarRasterPrinter(printerName: string | null | undefined, connectionKind?: string | null): boolean {
  if (connectionKind === 'serial') return false;
  return /star|tsp|mc-print|mcp/i.test(printerName ?? '');
}
