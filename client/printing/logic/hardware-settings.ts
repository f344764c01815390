/**
 * The decisions of the receipt printer settings: what a printer scan keeps,
 * clears or chooses, how printers are offered, what a test print says, and
 * the print debug report for support.
 */
import { printLogLine, type PrintLogEntry } from './print-log';
import { autoSelectStarPrinter, isReceiptPrinter, sortPrintersForSettings, type PrinterInfo } from './printer-names';

export const PREVIOUS_PRINTER_GONE = 'Previously selected printer is no longer available. Choose a printer from the list below.';
export const NO_RECEIPT_PRINTER_LISTED = 'No receipt thermal printer found. Select your Star TSP (USB …) from the list — office printers like Brother cannot print receipts.';
export const NO_PRINTERS_LISTED = 'No printers found. Plug in your Star TSP via USB, power it on, then click Re-scan.';

/** What a scan of the desktop printers leads to. */
export interface ScanOutcome {
  /** The printers in settings order. */
  printers: PrinterInfo[];
  /** Store this printer, clear the stored one (null), or leave it (undefined). */
  store?: { name: string; kind?: string } | null;
  message?: string;
}

/**
 * After a scan: a stored PDF writer or the Windows program's generic queue is
 * dropped, a stored printer no longer listed is dropped with a word, one
 * still listed is kept with its current kind, and without one the first Star
 * receipt printer is chosen.
 */
export function scanOutcome(list: readonly PrinterInfo[], stored: string | null, windows: boolean): ScanOutcome {
  const printers = sortPrintersForSettings(list, windows);
  let current = stored;
  let store: ScanOutcome['store'];
  let message: string | undefined;
  if (current && /tillora pos star|print to pdf/i.test(current)) {
    current = null;
    store = null;
  }
  if (current && !printers.some((p) => p.name === current)) {
    current = null;
    store = null;
    message = PREVIOUS_PRINTER_GONE;
  }
  if (printers.length === 0) return { printers, store, message: message ?? NO_PRINTERS_LISTED };
  if (current) {
    const still = printers.find((p) => p.name === current) as PrinterInfo;
    return { printers, store: { name: still.name, kind: still.kind }, message };
  }
  const chosen = autoSelectStarPrinter(printers, windows);
  if (chosen) return { printers, store: { name: chosen.name, kind: chosen.kind }, message: `Selected printer: ${chosen.name}` };
  return { printers, store, message: message ?? NO_RECEIPT_PRINTER_LISTED };
}

/** The printers offered in the choice, and how each is labelled. */
export function printerChoices(printers: readonly PrinterInfo[]): Array<{ name: string; label: string }> {
  return printers
    .filter((p) => isReceiptPrinter(p.name, p.kind))
    .map((p) => ({ name: p.name, label: `${p.name}${p.name === 'Tillora POS Star TSP' ? ' — receipt (auto)' : ''} (${p.status})` }));
}

/** What the settings say after a successful test print, by the way it printed. */
export function testPrintMessage(method: string): string {
  switch (method) {
    case 'usb':
      return 'Test print sent directly to USB printer.';
    case 'serial':
      return 'Test print sent directly to serial printer.';
    case 'tcp':
      return 'Test print sent via network to local print server.';
    case 'iframe':
      return 'Browser print ready. Click Print in the preview.';
    default:
      return 'Test print sent to receipt printer.';
  }
}

/** What the print debug report is built from. */
export interface PrintDebugFacts {
  generatedAt: string;
  appVersion: string;
  inDesktopShell: boolean;
  platform: string;
  userAgent: string;
  printer: string | null;
  kind: string | null;
  shiftDots: number;
  usbStatus?: { usbdk_installed: boolean; installer_available: boolean } | { error: string };
  printers?: PrinterInfo[] | { error: string };
  aligned?: { name: string; kind: string } | { error: string };
  diagnosis?: string[] | null;
  log: readonly PrintLogEntry[];
}

const failed = (value: object): value is { error: string } => 'error' in value;

/** The print debug report a shop pastes into a support message, one line per fact. */
export function buildPrintDebugReport(facts: PrintDebugFacts): string {
  const lines = [
    '=== Tillora POS — Windows print debug ===',
    `Generated: ${facts.generatedAt}`,
    `App version: ${facts.appVersion}`,
    `Desktop app: ${facts.inDesktopShell ? 'yes' : 'no'}`,
    `Platform (native): ${facts.platform}`,
    `UA: ${facts.userAgent}`,
    '',
    '--- Stored printer (Settings → Hardware) ---',
    `Name: ${facts.printer ?? '(none)'}`,
    `Kind: ${facts.kind ?? '(none)'}`,
    `Receipt alignment (dots): ${facts.shiftDots}`,
  ];
  if (!facts.inDesktopShell) {
    lines.push('Not running in the desktop app — open this from the Windows Tillora POS program.');
    return lines.join('\n');
  }
  lines.push('--- USB support (UsbDk) ---');
  if (facts.usbStatus && failed(facts.usbStatus)) lines.push(`USB status error: ${facts.usbStatus.error}`);
  else if (facts.usbStatus) lines.push(`usbdk_installed: ${facts.usbStatus.usbdk_installed}`, `installer_available: ${facts.usbStatus.installer_available}`);
  lines.push('--- Detected printers (native scan) ---');
  if (facts.printers && failed(facts.printers)) lines.push(`Printer list error: ${facts.printers.error}`);
  else if (!facts.printers?.length) lines.push('(none)');
  else for (const p of facts.printers) lines.push(`• [${p.kind ?? '?'}] ${p.name} — ${p.status}`);
  if (facts.printer && facts.aligned) {
    lines.push('--- Windows align target ---');
    if (failed(facts.aligned)) lines.push(`Align error: ${facts.aligned.error}`);
    else lines.push(`Aligned name: ${facts.aligned.name}`, `Aligned kind: ${facts.aligned.kind}`);
  }
  if (facts.diagnosis?.length) lines.push('--- Native probes (desktop app) ---', ...facts.diagnosis);
  else lines.push('--- Native probes ---', 'Unavailable (update desktop app to latest build for native diagnose).');
  lines.push('--- Recent print log (newest last) ---');
  if (facts.log.length === 0) lines.push('(empty — try Test Print first)');
  else lines.push(...facts.log.map(printLogLine));
  lines.push('', '=== End report ===');
  return lines.join('\n');
}
