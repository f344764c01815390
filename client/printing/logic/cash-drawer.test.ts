import { expect, test } from 'vitest';
import { drawerSequences, usbDeviceDescription } from './cash-drawer';

const hex = (list: Uint8Array[]) => list.map((bytes) => Buffer.from(bytes).toString('hex'));

test.each([
  // Star: BEL, Star drawer, then both ESC/POS pulses.
  [1305, ['1b07', '1b1b0007', '1b700032fa', '1b700019fa']],
  // Everyone else: the long pulse, Star BEL, the short pulse.
  [1155, ['1b700032fa', '1b07', '1b700019fa']],
  [null, ['1b700032fa', '1b07', '1b700019fa']],
])('drawer sequences for vendor %s', (vendor, expected) => {
  expect(hex(drawerSequences(vendor))).toEqual(expected);
});

test.each([
  [1305, undefined, 'Star TSP (raster)'],
  [1155, '', 'DeTong DP30P (ESC/POS)'],
  [1208, null, 'USB thermal printer (ESC/POS)'],
  [1305, 'TSP143IIIU', 'TSP143IIIU'],
])('a device of vendor %s named %j is logged as %j', (vendor, product, description) => {
  expect(usbDeviceDescription(vendor, product)).toBe(description);
});
