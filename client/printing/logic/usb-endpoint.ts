/** Where a USB receipt printer takes its bytes: the bulk OUT endpoint, on the printer-class interface when there is one. */

/** The parts of a WebUSB configuration that matter here. */
export interface UsbConfigurationShape {
  interfaces: ReadonlyArray<{
    interfaceNumber: number;
    claimed?: boolean;
    alternates: ReadonlyArray<{
      alternateSetting: number;
      interfaceClass: number;
      endpoints: ReadonlyArray<{ endpointNumber: number; direction: string; type: string }>;
    }>;
  }>;
}

export const USB_PRINTER_CLASS = 7;

export interface BulkOutChoice {
  interfaceNumber: number;
  alternateSetting: number;
  endpointNumber: number;
}

/** The first alternate of printer class with a bulk OUT endpoint, else the first alternate with one; null when none has. */
export function findBulkOutEndpoint(configuration: UsbConfigurationShape | null | undefined): BulkOutChoice | null {
  let fallback: BulkOutChoice | null = null;
  for (const iface of configuration?.interfaces ?? []) {
    for (const alternate of iface.alternates) {
      const endpoint = alternate.endpoints.find((e) => e.direction === 'out' && e.type === 'bulk');
      if (!endpoint) continue;
      const choice = { interfaceNumber: iface.interfaceNumber, alternateSetting: alternate.alternateSetting, endpointNumber: endpoint.endpointNumber };
      if (alternate.interfaceClass === USB_PRINTER_CLASS) return choice;
      fallback ??= choice;
    }
  }
  return fallback;
}
