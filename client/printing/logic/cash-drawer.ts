/** The cash drawer kick: the commands a receipt printer passes to the drawer wired into it. */

/** Star Micronics' USB vendor id. */
export const STAR_VENDOR_ID = 1305;
/** The DeTong label printer (vendor, product), which belongs to label printing. */
export const DETONG_VENDOR_ID = 1155;
export const DETONG_PRODUCT_ID = 23062;

/** ESC p 0, 100 ms on, 500 ms off. */
export const PULSE_A = [0x1b, 0x70, 0x00, 0x32, 0xfa] as const;
/** Star line mode: BEL. */
export const STAR_BEL = [0x1b, 0x07] as const;
/** Star line mode: open the drawer. */
export const STAR_DRAWER = [0x1b, 0x1b, 0x00, 0x07] as const;
/** ESC p 0, 50 ms on, 500 ms off. */
export const PULSE_B = [0x1b, 0x70, 0x00, 0x19, 0xfa] as const;

/**
 * The sequences to try, one at a time, until the printer accepts one: Star's
 * own commands first for a Star printer, the ESC/POS pulse first otherwise.
 */
export function drawerSequences(vendorId: number | null | undefined): Uint8Array[] {
  const order = vendorId === STAR_VENDOR_ID ? [STAR_BEL, STAR_DRAWER, PULSE_A, PULSE_B] : [PULSE_A, STAR_BEL, PULSE_B];
  return order.map((bytes) => Uint8Array.from(bytes));
}

/** How a USB device is named in logs when it reports no product name. */
export function usbDeviceDescription(vendorId: number, productName?: string | null): string {
  if (productName) return productName;
  if (vendorId === STAR_VENDOR_ID) return 'Star TSP (raster)';
  if (vendorId === DETONG_VENDOR_ID) return 'DeTong DP30P (ESC/POS)';
  return 'USB thermal printer (ESC/POS)';
}
