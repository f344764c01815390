import { expect, test } from 'vitest';
import { findBulkOutEndpoint, type UsbConfigurationShape } from './usb-endpoint';

const alt = (alternateSetting: number, interfaceClass: number, endpoints: Array<[number, string, string]>) => ({
  alternateSetting,
  interfaceClass,
  endpoints: endpoints.map(([endpointNumber, direction, type]) => ({ endpointNumber, direction, type })),
});

test.each<[string, UsbConfigurationShape | null, ReturnType<typeof findBulkOutEndpoint>]>([
  ['no configuration', null, null],
  ['only IN and interrupt endpoints', { interfaces: [{ interfaceNumber: 0, alternates: [alt(0, 7, [[1, 'in', 'bulk'], [2, 'out', 'interrupt']])] }] }, null],
  [
    // A vendor interface comes first, but the printer-class one wins.
    'printer class preferred',
    {
      interfaces: [
        { interfaceNumber: 0, alternates: [alt(0, 255, [[3, 'out', 'bulk']])] },
        { interfaceNumber: 1, alternates: [alt(0, 3, []), alt(1, 7, [[2, 'out', 'bulk']])] },
      ],
    },
    { interfaceNumber: 1, alternateSetting: 1, endpointNumber: 2 },
  ],
  ['first bulk OUT without a printer class', { interfaces: [{ interfaceNumber: 2, alternates: [alt(0, 255, [[1, 'in', 'bulk'], [4, 'out', 'bulk']])] }] }, { interfaceNumber: 2, alternateSetting: 0, endpointNumber: 4 }],
])('%s', (_, configuration, expected) => {
  expect(findBulkOutEndpoint(configuration)).toEqual(expected);
});
