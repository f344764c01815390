import { expect, test } from 'vitest';
import { featureUnavailableMessage, rewriteNativePrintError, type FeatureHost } from './print-messages';

const CHECK = '. Check the printer is on and connected via USB. On Windows, use Settings → Hardware → Install USB support if you have not already.';

test.each([
  ['Empty print data', `Printer error: Empty print data${CHECK}`],
  ["lp failed (exit 1): lp: The printer is stopped", `Printer error: lp failed (exit 1): lp: The printer is stopped${CHECK}`],
  ['lp failed (exit 1):  lp: Destination "Q" is not accepting jobs.', `Printer error: lp failed (exit 1):  lp: Destination "Q" is not accepting jobs${CHECK}`],
  ['USB driver install is only required on Windows. Install USB support first', 'Printer error: USB driver install is only required on Windows. Install USB support first'],
  ['UsbDk missing', 'Printer error: UsbDk missing'],
  ['Printer error: restart your PC', 'Printer error: restart your PC'],
  ['Microsoft Print to PDF cannot print receipts', 'Printer error: Microsoft Print to PDF cannot print receipts'],
])('a native print error %j is shown as %j', (error, shown) => {
  expect(rewriteNativePrintError(error)).toBe(shown);
});

const browser: FeatureHost = { nativeApp: false, ios: false, productWebOrigin: 'https://tillora.cloud' };
const android: FeatureHost = { ...browser, nativeApp: true };
const ios: FeatureHost = { ...android, ios: true };

test.each([
  [browser, 'usb', 'Web USB is not supported in this browser. Please use Chrome or Edge.'],
  [browser, 'bluetooth', 'Web Bluetooth is not supported in this browser. Please use Chrome or Edge.'],
  [android, 'usb', 'USB printer connections require a desktop browser (Chrome/Edge). Please use the web app or connect via Bluetooth/Serial instead.'],
  [android, 'serial', 'Serial printer connections require a desktop browser (Chrome/Edge). Please use the web app or connect via network printer instead.'],
  [android, 'bluetooth', 'This printer connection type is not available in the mobile app. Please use the web app or a network printer.'],
  [ios, 'serial', 'Serial printer connections are not available in the iOS app. Please use the web app at https://tillora.cloud or a network printer.'],
] as const)('feature message %#', (host, kind, message) => {
  expect(featureUnavailableMessage(kind, host)).toBe(message);
});
