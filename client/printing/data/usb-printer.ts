/**
 * A USB receipt printer kept by the page: through the browser's WebUSB, or on
 * the Android app through the wrapper's USB plug-in. Pairing is stored on the
 * device; the claimed device lives as long as the page.
 */
import { isNativeAndroid } from '../../core/data/backend-client';
import { STAR_VENDOR_ID } from '../logic/cash-drawer';
import { errorText, featureUnavailableMessage } from '../logic/print-messages';
import { findBulkOutEndpoint, type UsbConfigurationShape } from '../logic/usb-endpoint';
import { mobilePrintRaster, mobileUsbPlugin, requestMobileUsbPermission, type MobileUsbDevice, type MobileUsbPlugin } from './mobile-usb-plugin';
import { bytesToBase64 } from './native-bridge';
import { getPairedUsbPrinter, setPairedUsbPrinter, type PairedUsbPrinter } from './printer-settings';
import { featureHost } from './print-host';

export const USB_NOT_CONNECTED = 'USB printer not connected. Please pair it in Settings > Hardware.';
export const USB_ACCESS_DENIED =
  'USB access denied. A printer driver may be blocking access. On Windows: uninstall the Star driver or use the local print server. On Mac: try unplugging and replugging the printer, then re-pair.';
export const NO_BULK_OUT = 'No bulk OUT endpoint found on this USB device.';
export const CANNOT_CLAIM = 'Could not claim USB interface. The device may be in use by another application.';
export const NO_STAR_ON_MOBILE = 'No Star receipt printer found. For label printers (DP30P), use Settings → Hardware → Label Printer → Connect USB.';
export const MOBILE_PERMISSION_DENIED = 'USB permission denied. Please grant permission when prompted.';
export const MOBILE_OPEN_FAILED = 'Failed to connect to USB printer.';
export const MOBILE_PRINTER_NOT_FOUND = 'USB printer not found. Connect via OTG hub and tap Scan for USB in Settings.';
export const MOBILE_RASTER_FAILED = 'Receipt print failed. Check printer connection in Settings → Hardware.';

/** ESC @: resets the printer and proves it takes bytes. */
const ESC_INIT = Uint8Array.from([0x1b, 0x40]);

/** The parts of WebUSB the connection uses (a fake in tests). */
export interface UsbDeviceLike {
  vendorId: number;
  productId: number;
  productName?: string;
  serialNumber?: string;
  opened: boolean;
  configuration: (UsbConfigurationShape & { interfaces: UsbConfigurationShape['interfaces'] }) | null;
  open(): Promise<void>;
  close(): Promise<void>;
  selectConfiguration(value: number): Promise<void>;
  claimInterface(number: number): Promise<void>;
  releaseInterface(number: number): Promise<void>;
  selectAlternateInterface?(number: number, alternate: number): Promise<void>;
  transferOut(endpoint: number, data: BufferSource): Promise<{ status?: string }>;
}

export interface UsbLike {
  requestDevice(options: { filters: Array<{ vendorId: number }> }): Promise<UsbDeviceLike>;
  getDevices(): Promise<UsbDeviceLike[]>;
}

function browserUsb(): UsbLike | null {
  if (typeof navigator === 'undefined') return null;
  return ((navigator as Navigator & { usb?: UsbLike }).usb ?? null) as UsbLike | null;
}

interface Claimed {
  device: UsbDeviceLike;
  interfaceNumber: number;
  endpointNumber: number;
}

/** The user closed the device chooser without picking one. */
function isUserCancel(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name;
  return name === 'NotFoundError' || name === 'AbortError' || /no device selected/i.test(errorText(error));
}

export class UsbPrinterConnection {
  private claimed: Claimed | null = null;
  private mobileDevice: MobileUsbDevice | null = null;
  private listening = false;

  constructor(
    private readonly usb: () => UsbLike | null = browserUsb,
    private readonly mobile: () => MobileUsbPlugin | null = mobileUsbPlugin,
  ) {}

  /** Asks the user for a Star printer (or finds it on the Android app), claims it and stores the pairing; null when the user cancels. */
  async pairUsbPrinter(): Promise<PairedUsbPrinter | null> {
    const plugin = isNativeAndroid() ? this.mobile() : null;
    if (plugin) return this.pairOnMobile(plugin);
    const usb = this.usb();
    if (!usb) throw new Error(featureUnavailableMessage('usb', featureHost()));
    let device: UsbDeviceLike;
    try {
      device = await usb.requestDevice({ filters: [{ vendorId: STAR_VENDOR_ID }] });
    } catch (error) {
      if (isUserCancel(error)) return null;
      throw error;
    }
    await this.claim(device);
    const paired = { vendorId: device.vendorId, productId: device.productId, productName: device.productName || 'Unknown USB Device', serialNumber: device.serialNumber ?? '' };
    setPairedUsbPrinter(paired);
    return paired;
  }

  private async pairOnMobile(plugin: MobileUsbPlugin): Promise<PairedUsbPrinter> {
    const { devices } = await plugin.listDevices();
    const device = devices.find((d) => d.vendorId === STAR_VENDOR_ID);
    if (!device) throw new Error(NO_STAR_ON_MOBILE);
    if (!device.hasPermission && !(await requestMobileUsbPermission(plugin, device.deviceId))) throw new Error(MOBILE_PERMISSION_DENIED);
    try {
      await plugin.openDevice({ deviceId: device.deviceId });
    } catch (error) {
      throw new Error(MOBILE_OPEN_FAILED, { cause: error });
    }
    this.rememberMobile({ ...device, hasPermission: true }, plugin);
    const paired = { vendorId: device.vendorId, productId: device.productId, productName: device.productName || 'Unknown USB Device', serialNumber: device.serialNumber ?? '' };
    setPairedUsbPrinter(paired);
    return paired;
  }

  /** Opens the device, picks its bulk OUT endpoint and claims that interface; kept for the page's lifetime. */
  private async claim(device: UsbDeviceLike): Promise<void> {
    if (!device.opened) {
      try {
        await device.open();
      } catch (error) {
        if (/access denied/i.test(errorText(error))) throw new Error(USB_ACCESS_DENIED, { cause: error });
        throw error;
      }
    }
    if (!device.configuration) await device.selectConfiguration(1);
    const choice = findBulkOutEndpoint(device.configuration);
    if (!choice) throw new Error(NO_BULK_OUT);
    const iface = device.configuration?.interfaces.find((i) => i.interfaceNumber === choice.interfaceNumber);
    if (!iface?.claimed) {
      try {
        await device.claimInterface(choice.interfaceNumber);
      } catch (error) {
        throw new Error(CANNOT_CLAIM, { cause: error });
      }
    }
    if (choice.alternateSetting !== 0 && device.selectAlternateInterface) {
      await device.selectAlternateInterface(choice.interfaceNumber, choice.alternateSetting).catch(() => undefined);
    }
    this.claimed = { device, interfaceNumber: choice.interfaceNumber, endpointNumber: choice.endpointNumber };
  }

  /** Finds the paired printer among the devices the browser already allows and claims it; false when absent. */
  async reconnectUsbPrinter(): Promise<boolean> {
    const usb = this.usb();
    const paired = getPairedUsbPrinter();
    if (!usb || !paired) return false;
    try {
      const device = (await usb.getDevices()).find((d) => d.vendorId === paired.vendorId && d.productId === paired.productId);
      if (!device) return false;
      await this.claim(device);
      return true;
    } catch {
      return false;
    }
  }

  /** Whether a USB printer takes bytes now; never fails. */
  async isUsbPrinterReady(): Promise<boolean> {
    if (isNativeAndroid()) return (await this.findMobileDevice()) !== null;
    if (this.claimed) {
      try {
        await this.claimed.device.transferOut(this.claimed.endpointNumber, ESC_INIT);
        return true;
      } catch {
        this.claimed = null;
      }
    }
    return this.reconnectUsbPrinter();
  }

  /** Sends the bytes in one transfer; a failed transfer reconnects once and sends again. */
  async usbPrint(bytes: Uint8Array): Promise<void> {
    const plugin = isNativeAndroid() ? this.mobile() : null;
    if (plugin) {
      const device = await this.findMobileDevice();
      if (!device) throw new Error(USB_NOT_CONNECTED);
      await plugin.write({ deviceId: device.deviceId, data: bytesToBase64(bytes) });
      return;
    }
    if (!this.claimed && !(await this.reconnectUsbPrinter())) throw new Error(USB_NOT_CONNECTED);
    try {
      await this.transfer(bytes);
    } catch {
      this.claimed = null;
      if (!(await this.reconnectUsbPrinter())) throw new Error(USB_NOT_CONNECTED);
      await this.transfer(bytes);
    }
  }

  private async transfer(bytes: Uint8Array): Promise<void> {
    const claimed = this.claimed;
    if (!claimed) throw new Error(USB_NOT_CONNECTED);
    const result = await claimed.device.transferOut(claimed.endpointNumber, bytes as unknown as BufferSource);
    if (result.status && result.status !== 'ok') throw new Error(`USB transfer ${result.status}`);
  }

  /** Releases the interface, closes the device and forgets the pairing. */
  async disconnectUsbPrinter(): Promise<void> {
    const claimed = this.claimed;
    this.claimed = null;
    if (claimed) {
      await claimed.device.releaseInterface(claimed.interfaceNumber).catch(() => undefined);
      await claimed.device.close().catch(() => undefined);
    }
    const plugin = isNativeAndroid() ? this.mobile() : null;
    if (plugin && this.mobileDevice) await plugin.closeDevice({ deviceId: this.mobileDevice.deviceId }).catch(() => undefined);
    this.mobileDevice = null;
    setPairedUsbPrinter(null);
  }

  /** The vendor of the paired printer, else of the device the Android app last used. */
  pairedVendorId(): number | null {
    return getPairedUsbPrinter()?.vendorId ?? this.mobileDevice?.vendorId ?? null;
  }

  /** The Android app's device last used, when it still has permission. */
  cachedMobileDevice(): MobileUsbDevice | null {
    return this.mobileDevice?.hasPermission ? this.mobileDevice : null;
  }

  private rememberMobile(device: MobileUsbDevice, plugin: MobileUsbPlugin): void {
    this.mobileDevice = device;
    if (!this.listening && plugin.addListener) {
      this.listening = true;
      // A plugged or unplugged device changes ids: look it up afresh next time.
      plugin.addListener('usbPrinterAttached', () => (this.mobileDevice = null));
      plugin.addListener('usbPrinterDetached', () => (this.mobileDevice = null));
    }
  }

  /**
   * The Android app's printer: the cached device when it has permission and
   * the paired (or a Star) vendor; else the paired ids; else the first Star
   * device with permission; else any Star device, asking for permission.
   */
  async findMobileDevice(): Promise<MobileUsbDevice | null> {
    const plugin = this.mobile();
    if (!plugin) return null;
    const paired = getPairedUsbPrinter();
    const cached = this.cachedMobileDevice();
    if (cached && (cached.vendorId === paired?.vendorId || cached.vendorId === STAR_VENDOR_ID)) return cached;
    try {
      const { devices } = await plugin.listDevices();
      const byIds = paired ? devices.find((d) => d.vendorId === paired.vendorId && d.productId === paired.productId && d.hasPermission) : undefined;
      const star = devices.find((d) => d.vendorId === STAR_VENDOR_ID && d.hasPermission);
      let found = byIds ?? star ?? null;
      if (!found) {
        const any = devices.find((d) => d.vendorId === STAR_VENDOR_ID);
        if (any && (await requestMobileUsbPermission(plugin, any.deviceId))) found = { ...any, hasPermission: true };
      }
      if (found) {
        await plugin.openDevice({ deviceId: found.deviceId }).catch(() => undefined);
        this.rememberMobile(found, plugin);
      }
      return found;
    } catch {
      return null;
    }
  }

  /** Prints a receipt image on the Android app's Star printer; a lost device is found again once. */
  async printRasterOnMobile(pngBase64: string, openDrawer: boolean): Promise<void> {
    const plugin = this.mobile();
    if (!plugin) throw new Error(MOBILE_PRINTER_NOT_FOUND);
    for (let attempt = 0; ; attempt += 1) {
      const device = await this.findMobileDevice();
      if (!device) throw new Error(MOBILE_PRINTER_NOT_FOUND);
      try {
        if (!(await mobilePrintRaster(plugin, device.deviceId, pngBase64, openDrawer))) throw new Error(MOBILE_RASTER_FAILED);
        return;
      } catch (error) {
        const text = errorText(error);
        if (attempt === 0 && /DEVICE_NOT_FOUND|not found|NO_PRINTER|permission|claim|open/i.test(text)) {
          this.mobileDevice = null;
          continue;
        }
        throw new Error(text || 'Raster receipt print failed', { cause: error });
      }
    }
  }

  /** Opens the drawer through the Android plug-in; false when no device answers. */
  async openDrawerOnMobile(): Promise<boolean> {
    const plugin = this.mobile();
    const device = plugin ? await this.findMobileDevice() : null;
    if (!plugin || !device) return false;
    return (await plugin.openCashDrawer({ deviceId: device.deviceId })).success;
  }
}
