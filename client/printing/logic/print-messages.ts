/**
 * The texts a print failure shows, and how an error from the desktop
 * program's print command is put into words for the person at the till.
 */

export const PRINT_TIMED_OUT = 'Print timed out. Check the printer cable/power, then try again.';
/**
 * Shown when a job passes its time limit: the attempt itself is not cancelled
 * and may still reach paper, so nobody should press Print again blindly.
 */
export const PRINT_MAY_STILL_PRINT = 'It may still print: wait a moment and check the printer before printing again.';
export const PRINT_FAILED = 'Print failed';
export const NO_DESKTOP_PRINTER = 'No thermal printer found. Plug in your Star TSP via USB, power it on, then Re-scan in Settings → Hardware.';
export const PDF_PRINTER_REFUSED = 'Microsoft Print to PDF cannot print receipts. Select Star TSP (USB …) in Settings → Hardware.';
export const NO_PRINTER_AVAILABLE = 'No printer available. Connect a USB, serial, or network printer in Settings > Hardware.';
export const DRIVER_BLOCKING_BROWSER_USB =
  'Windows Star driver is blocking browser USB. Use the Windows desktop app for silent thermal prints, or in the browser print dialog choose your Star TSP printer. (Settings → Hardware can also use Serial / local print server.)';
export const MOBILE_USB_PRINT_FAILED = 'USB print failed. Check printer connection in Settings → Hardware.';
export const NO_DRAWER_PRINTER = 'No receipt printer connected — cash drawer kick requires the till drawer to be wired through the printer.';
export const NATIVE_PRINT_TIMED_OUT = 'Native print timed out. Check the printer is on and connected, then try again.';
export const LISTING_PRINTERS_TIMED_OUT = 'Listing printers timed out. Check USB cables, then try again in Settings → Hardware.';

/** The message for a job that passed its time limit. */
export function printTimedOutMessage(): string {
  return `${PRINT_TIMED_OUT} ${PRINT_MAY_STILL_PRINT}`;
}

export function notReceiptPrinterMessage(name: string): string {
  return `"${name}" is not a receipt thermal printer. Select your Star TSP (USB …) in Settings → Hardware.`;
}

const PRINTER_ERROR_PREFIX = 'Printer error: ';
/** Errors that already tell the user what to do; they get only the prefix. */
const SELF_EXPLAINING = [
  'usb printing support',
  'usbdk',
  'usb open failed',
  'usb direct print failed',
  'not supported',
  'unimplemented',
  'install usb support',
  'restart your pc',
  'no star windows driver',
  'microsoft print to pdf',
];
const CHECK_THE_PRINTER =
  '. Check the printer is on and connected via USB. On Windows, use Settings → Hardware → Install USB support if you have not already.';

/** An error of the desktop print path as the till shows it: "Printer error: …", with advice when the error gives none. */
export function rewriteNativePrintError(text: string): string {
  const lower = text.toLowerCase();
  if (SELF_EXPLAINING.some((part) => lower.includes(part))) {
    return text.startsWith('Printer error:') ? text : PRINTER_ERROR_PREFIX + text;
  }
  // The advice starts with its own full stop; the error's is not doubled.
  return PRINTER_ERROR_PREFIX + text.replace(/\.\s*$/, '') + CHECK_THE_PRINTER;
}

/** A browser USB failure that means a system driver holds the printer. */
export function isDriverBlockingError(text: string): boolean {
  return /access denied|driver may be blocking|claiminterface/i.test(text);
}

/** The message of a thrown value: a string as it stands, else its message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') return (error as { message: string }).message;
  return '';
}

/** Where the page runs, for the connection messages. */
export interface FeatureHost {
  /** Inside the desktop program or a mobile wrapper. */
  nativeApp: boolean;
  /** On an iPhone or iPad. */
  ios: boolean;
  /** The product web origin, where the web app lives. */
  productWebOrigin: string;
}

export type ConnectionFeature = 'usb' | 'serial' | 'bluetooth';

const FEATURE_NAMES: Record<ConnectionFeature, string> = { usb: 'USB', serial: 'Serial', bluetooth: 'Bluetooth' };

/** Why a printer connection of this kind cannot be used where the page runs. */
export function featureUnavailableMessage(kind: ConnectionFeature, host: FeatureHost): string {
  if (host.nativeApp && host.ios) {
    return `${FEATURE_NAMES[kind]} printer connections are not available in the iOS app. Please use the web app at ${host.productWebOrigin} or a network printer.`;
  }
  if (host.nativeApp) {
    if (kind === 'usb') return 'USB printer connections require a desktop browser (Chrome/Edge). Please use the web app or connect via Bluetooth/Serial instead.';
    if (kind === 'serial') return 'Serial printer connections require a desktop browser (Chrome/Edge). Please use the web app or connect via network printer instead.';
    return 'This printer connection type is not available in the mobile app. Please use the web app or a network printer.';
  }
  return `Web ${FEATURE_NAMES[kind]} is not supported in this browser. Please use Chrome or Edge.`;
}
