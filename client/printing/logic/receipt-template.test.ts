// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { ReceiptData } from './receipt-data';
import { saleReceipt } from './receipt-fixtures';
import { DEFAULT_REPAIR_SECTIONS, DEFAULT_SALES_SECTIONS, type ReceiptSection } from './receipt-sections';
import {
  buildReceiptFromTemplate,
  buildReceiptHtml,
  receiptHtmlForEmail,
  receiptHtmlForPrint,
  templateConfigFromReceiptData,
  templateDataFromReceiptData,
  thermalScaleFor,
  thermalSideNudge,
  type BuildOptions,
  type TemplateConfig,
} from './receipt-template';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
/** The visible text of each block, line breaks as "\n". */
function blocksOf(html: string): string[] {
  const doc = parse(html);
  doc.querySelectorAll('br').forEach((br) => br.replaceWith('\n'));
  doc.querySelectorAll('tr').forEach((tr) => tr.append(' |'));
  return Array.from(doc.querySelectorAll('.rc-block'), (el) => (el.textContent ?? '').replace(/\u00a0/g, ' ').trim());
}
const html = (data: ReceiptData, options?: BuildOptions) => receiptHtmlForPrint(data, options);
/** A sales template showing only the given sections, in that order (every other default type is present but off). */
const only = (...types: string[]): ReceiptSection[] => [
  ...types.map((type, order) => ({ id: `s-${type}`, type, order, enabled: true })),
  ...DEFAULT_SALES_SECTIONS.filter((s) => !types.includes(s.type)).map((s, i) => ({ ...s, order: 100 + i, enabled: false })),
];

describe('template data and configuration', () => {
  test('staff and payment come from the lines when the data has none; custom texts from the config when switched on', () => {
    const data = saleReceipt('80mm', {
      paymentMethod: undefined,
      lines: [
        { label: 'Staff', value: 'Sam Taylor' },
        { label: 'Payment', value: 'card' },
      ],
      config: { showCustomHeader: true, customHeader: 'Hello', showCustomFooter: false, customFooter: 'Bye' },
    });
    const template = templateDataFromReceiptData(data);
    expect(template).toMatchObject({ staffName: 'Sam Taylor', paymentMethod: 'card', customHeader: 'Hello', customFooter: undefined });
    expect(templateDataFromReceiptData({ ...data, staffName: 'Jo', paymentMethod: 'cash' })).toMatchObject({ staffName: 'Jo', paymentMethod: 'cash' });
    expect(templateDataFromReceiptData({ ...data, width: undefined, currencySymbol: undefined })).toMatchObject({ width: '80mm', currencySymbol: '£' });
  });

  test('the config gives the default sales sections when its list is empty', () => {
    expect(templateConfigFromReceiptData(saleReceipt('80mm', { config: { sections: [] } })).sections).toEqual(DEFAULT_SALES_SECTIONS);
    const config = templateConfigFromReceiptData(saleReceipt('80mm', { config: { sections: only('title'), fontSizeBody: 10 } }));
    expect(config).toMatchObject({ sections: only('title'), customLines: [], fontSizeBody: 10 });
  });

  test.each([
    ['58mm', 1.7517, 0],
    ['80mm', 1.905, 4],
    ['A4', 1.905, 4],
  ])('scale and side nudge of %s', (width, scale, nudge) => {
    expect(thermalScaleFor(width)).toBeCloseTo(scale, 4);
    expect(thermalSideNudge(width)).toBe(nudge);
  });
});

describe('the receipt document', () => {
  test('thermal frame: printer width, scaled body size and paddings with the side nudge', () => {
    const doc = parse(html(saleReceipt('80mm', { config: { fontSizeBody: 10, paddingLeft: 6 } })));
    const css = doc.querySelector('style')?.textContent ?? '';
    expect(css).toContain('@page { margin: 0; size: auto; }');
    expect(css).toContain('width: 576px; max-width: 576px; padding: 7.6px 7.6px 7.6px 15.4px;');
    expect(css).toContain('font-size: 19.1px');
    expect(doc.body.dataset).toMatchObject({ thermalWidth: '576', thermalScale: String(thermalScaleFor('80mm')) });
    const previewCss = parse(html(saleReceipt('80mm', { config: { paddingLeft: 6 } }), { applyThermalSideNudge: false })).querySelector('style')?.textContent;
    expect(previewCss).toContain('padding: 7.6px 7.6px 7.6px 11.4px;');
  });

  test.each([
    ['A4', '@page { size: A4; margin: 12mm; }', 'width: 680px'],
    ['Letter', '@page { size: Letter; margin: 12mm; }', 'width: 718px'],
  ] as const)('document layout on %s', (paperSize, pageRule, width) => {
    const css = parse(html(saleReceipt('58mm'), { layout: 'document', paperSize })).querySelector('style')?.textContent ?? '';
    expect(css).toContain(pageRule);
    expect(css).toContain(width);
    expect(css).toContain('line-height: 1.45');
  });

  test('the default sales receipt says what a customer expects, in order', () => {
    expect(blocksOf(html(saleReceipt('80mm', { qrUrl: undefined, qrMessage: undefined, platformBranding: undefined, showPlatformBranding: false })))).toEqual([
      'RECEIPT',
      'Fixit Phones',
      '12 High Street\nLeeds LS1 4AB',
      '0113 496 0000',
      'Date: 22 May 2026\nTime: 14:30',
      'Staff: Sam Taylor',
      'QtyItemTotal |1iPhone 14 Screen Protector£12.99 |2USB-C Cable 1mBraided@ £7.99£15.98 |',
      'Subtotal£28.97 |VAT @ 20% (included in prices)£4.83 |TOTAL£28.97 |',
      'Cash received: £40.00\nChange: £11.03',
      'Paid: Cash',
      'Thank you for your business!',
      'RCP-260522-3f9a',
    ]);
  });

  test('with an enabled barcode section the ticket number section prints nothing; without one it carries the barcode', () => {
    const withBarcode = parse(html(saleReceipt('80mm')));
    expect(withBarcode.querySelectorAll('svg.rc-bc')).toHaveLength(1);
    expect(withBarcode.querySelector('svg.rc-bc')?.getAttribute('data-value')).toBe('RCP2605223F9A');
    expect(withBarcode.querySelector('script:not([src])')?.textContent).toContain('CODE128');
    const ticketOnly = (fields: Partial<ReceiptData>) =>
      blocksOf(html(saleReceipt('80mm', { ...fields, config: { sections: only('ticket_number', 'footer'), receiptShowTicketLabel: true } })));
    expect(ticketOnly({})).toEqual(['Ticket: RCP-260522-3f9a', 'Thank you for your business!']);
    expect(parse(html(saleReceipt('80mm', { config: { sections: only('ticket_number') } }))).querySelector('.rc-barcode svg.rc-bc')).not.toBeNull();
    expect(ticketOnly({ barcodeData: undefined })).toEqual(['Ticket: RCP-260522-3f9a', 'Thank you for your business!']);
    expect(parse(html(saleReceipt('80mm', { barcodeData: undefined, config: { sections: only('ticket_number') } }))).querySelector('svg')).toBeNull();
  });

  test('a ticket number "ab-12 34" encodes AB1234 under its caption; without barcode images it is boxed text', () => {
    const data = saleReceipt('58mm', { ticketNumber: 'ab-12 34', barcodeData: 'ab-12 34', config: { sections: only('barcode'), receiptShowTicketLabel: true } });
    const doc = parse(html(data));
    expect(doc.querySelector('svg.rc-bc')?.getAttribute('data-value')).toBe('AB1234');
    expect(doc.querySelector('.rc-barcode-caption')?.textContent).toBe('Ticket: ab-12 34');
    const boxed = parse(html({ ...data, config: { ...data.config, receiptBarcodeImage: false } }));
    expect(boxed.querySelector('svg.rc-bc')).toBeNull();
    expect(boxed.querySelector('.rc-barcode')?.textContent).toBe('Ticket: ab-12 34');
    expect(boxed.querySelector('script')).toBeNull();
  });

  test.each([
    ['labels by default', {}, 'Date: 22 May 2026\nTime: 14:30'],
    ['same line', { receiptDateTimeSameLine: true }, 'Date: 22 May 2026 14:30'],
    ['no labels', { receiptShowDateTimeLabels: false }, '22 May 2026\n14:30'],
  ])('date: %s', (_name, config, expected) => {
    expect(blocksOf(html(saleReceipt('80mm', { config: { sections: only('date'), ...config } })))).toEqual([expected]);
  });

  test.each([
    ['mixed with only a cash part', { paymentMethod: 'Mixed', mixedCash: 20, mixedCard: 0 }, 'Cash: £20.00'],
    ['split parts', { paymentMethod: 'split', splitParts: [{ label: 'Cash', amount: 5 }, { label: 'Bank', amount: 10.5 }] }, 'Cash: £5.00\nBank: £10.50'],
    ['another method in title case', { paymentMethod: 'bank transfer' }, 'Paid: Bank Transfer'],
  ])('payment: %s', (_name, fields, expected) => {
    expect(blocksOf(html(saleReceipt('80mm', { ...fields, config: { sections: only('payment_method') } })))).toEqual([expected]);
  });

  test('cash and change: a change of 0 is not shown; money paid out is', () => {
    const blocks = (fields: Partial<ReceiptData>) => blocksOf(html(saleReceipt('80mm', { ...fields, config: { sections: only('cash_change') } })));
    expect(blocks({ cashReceived: 20, changeDue: 0 })).toEqual(['Cash received: £20.00']);
    expect(blocks({ cashReceived: undefined, changeDue: undefined, refundDue: 12.99 })).toEqual(['Paid to customer: £12.99']);
  });

  test('a totals label in capitals is bold in a non-bold totals section', () => {
    const doc = parse(html(saleReceipt('80mm', { config: { sections: [{ id: 't', type: 'totals', order: 0, enabled: true, bold: false }] } })));
    const weights = Array.from(doc.querySelectorAll('.rc-totals tr'), (tr) => [tr.textContent, (tr.firstElementChild as HTMLElement).style.fontWeight]);
    expect(weights).toEqual([
      ['Subtotal£28.97', '400'],
      ['VAT @ 20% (included in prices)£4.83', '400'],
      ['TOTAL£28.97', '700'],
    ]);
  });

  test('item names: trade-ins, unit prices, notes, tax notes and hidden prices', () => {
    const data = saleReceipt('80mm', {
      config: { sections: only('items_table') },
      items: [
        { name: 'Trade-in iPhone', qty: 1, price: -50, line_kind: 'trade_in' },
        { name: 'iPhone', qty: 1, price: -40, line_kind: 'trade_in' },
        { name: 'Case', qty: 2, price: 5, tax_included: false },
        { name: 'Cable', qty: 1, price: '3.5', taxNote: 'inc VAT' },
        { name: 'Screen part', price: 0, hide_price: true, display_amount: 65, note: 'OEM' },
      ],
    });
    expect(blocksOf(html(data))[0]).toBe(
      'QtyItemTotal |1Trade-in iPhone-£50.00 |1Trade-In: iPhone-£40.00 |2Caseex VAT@ £5.00£10.00 |1Cableinc VAT£3.50 |1 Screen partOEM£65.00 |',
    );
    const singles = saleReceipt('80mm', { config: { sections: only('items_table') }, items: [{ name: 'Case', qty: 1, price: 5 }] });
    expect(blocksOf(html(singles))[0]).not.toContain('@');
  });

  test('custom lines: placeholders filled, a label in bold, nothing for an empty line without a label', () => {
    const data = saleReceipt('80mm', {
      config: {
        sections: only('title'),
        customLines: [
          { content: 'Served by {{staff_name}} at {{shop_name}}', enabled: true, order: 1 },
          { content: '{{unknown}} {{customer_name}}', enabled: true, order: 0 },
          { label: 'Ref', content: '{{ticket_number}}', enabled: true, order: 2, bold: true },
          { content: 'hidden', enabled: false, order: 3 },
        ],
      },
    });
    expect(blocksOf(html(data))).toEqual(['RECEIPT', 'Served by Sam Taylor at Fixit Phones', 'Ref: RCP-260522-3f9a']);
  });

  test('shared rows sit side by side in the document layout and one under another on thermal paper', () => {
    const sections: ReceiptSection[] = only('shop_name', 'shop_phone', 'title').map((s) =>
      s.type === 'shop_name' ? { ...s, rowSlot: 'left', rowId: 1 } : s.type === 'shop_phone' ? { ...s, rowSlot: 'right', rowId: 1 } : s,
    );
    const data = saleReceipt('80mm', { config: { sections } });
    const doc = parse(html(data, { layout: 'document' }));
    expect(doc.querySelectorAll('.rc-row')).toHaveLength(1);
    expect(Array.from(doc.querySelectorAll('.rc-row > div'), (d) => d.textContent)).toEqual(['Fixit Phones', '', '0113 496 0000']);
    expect(blocksOf(html(data))).toEqual(['Fixit Phones', '0113 496 0000', 'RECEIPT']);
    expect(parse(html(data)).querySelector('.rc-row')).toBeNull();
  });

  test('a promo for "before_items" on a template without an items table goes last', () => {
    const data = saleReceipt('80mm', {
      config: { sections: only('title', 'footer') },
      barcodeData: undefined,
      promoCodeData: { code: 'SAVE10NEXT', message: 'Thank you!' },
      promoLayoutPosition: 'before_items',
    });
    expect(blocksOf(html(data))).toEqual(['RECEIPT', 'Thank you for your business!', 'Thank you!Code: SAVE10NEXT']);
  });

  test('the e-mail shows the QR target as a link; print shows the image', () => {
    const data = saleReceipt('80mm', { qrCodeDataUrl: 'data:image/png;base64,iVBORw0KGgo=' });
    const email = parse(receiptHtmlForEmail(data));
    expect(email.querySelector('.rc-qr a')?.getAttribute('href')).toBe('https://fixit.example/review');
    expect(email.querySelector('.rc-qr img')).toBeNull();
    const print = parse(receiptHtmlForPrint(data));
    expect(print.querySelector('.rc-qr img')?.getAttribute('alt')).toBe('QR');
    expect(print.querySelector('.rc-qr-msg')?.textContent).toBe('Tell us how we did');
  });

  test('repair ticket sections', () => {
    const data = saleReceipt('80mm', {
      title: 'REPAIR TICKET',
      config: { sections: DEFAULT_REPAIR_SECTIONS.map((s) => ({ ...s })), repairItemsShowHeaders: true, repairItemsQtyPosition: 'right' },
      lines: [{ label: 'Staff', value: 'Priya Shah' }],
      barcodeData: undefined,
      customerName: 'Alex Doe',
      customerMobile: '07700 900123',
      deviceMake: 'Apple',
      deviceModel: 'iPhone 13',
      deviceColour: 'Blue',
      issue: 'Cracked screen\nTouch works',
      repairStatus: 'awaiting_parts',
      repairItems: [{ name: 'Screen', qty: 2, price: 40 }],
      quotedPriceJob: 80,
      accessoryTotal: 20,
      grandTotal: 100,
      depositAmount: 20,
      amountPaid: 20,
      balanceDue: 80,
      warrantyDays: 90,
      collectedBy: 'Sam',
      terms: 'No liability for data loss.',
      platformBranding: undefined,
      showPlatformBranding: false,
    });
    expect(blocksOf(html(data)).slice(4)).toEqual([
      'RCP-260522-3f9a',
      'Date: 22 May 2026\nTime: 14:30',
      '',
      'Customer: Alex Doe',
      'Mobile: 07700 900123',
      '',
      'Make: Apple',
      'Model: iPhone 13',
      'Colour: Blue',
      '',
      'Customer issue:\nCracked screen\nTouch works',
      '',
      'ItemPriceQty |Screen£80.002x |',
      'Quoted (repair): £80.00\nAccessories: £20.00\nTotal quoted: £100.00',
      'Deposit paid: £20.00',
      'Balance due: £80.00',
      '',
      'Status: Awaiting Parts',
      'Warranty: 90 days',
      '',
      'Staff: Priya Shah',
      'Collected by: Sam',
      '',
      'No liability for data loss.',
      'Thank you for your business!',
    ]);
  });

  test('buildReceiptHtml takes staff and payment from the lines and leaves out custom texts and branding', () => {
    const data = saleReceipt('58mm', {
      paymentMethod: 'card',
      lines: [
        { label: 'Staff', value: 'Sam Taylor' },
        { label: 'Payment', value: 'cash' },
      ],
      customFooter: 'Custom!',
      config: { showCustomFooter: true, sections: only('staff', 'payment_method', 'custom_footer', 'platform_branding') },
    });
    expect(blocksOf(buildReceiptHtml(data))).toEqual(['Staff: Sam Taylor', 'Paid: Cash']);
  });
});

describe('settings cannot run script in a receipt', () => {
  const hostile = '<img src=x onerror=alert(1)>\'"';
  test('texts are escaped, apostrophe included', () => {
    const out = html(saleReceipt('80mm', { shopName: hostile, footer: hostile, items: [{ name: hostile, qty: 1, price: 1 }] }));
    expect(out).not.toContain('<img src=x');
    expect(out).toContain('&lt;img src=x onerror=alert(1)&gt;&#39;&quot;');
    expect(parse(out).querySelectorAll('img')).toHaveLength(0);
  });

  test.each([
    ['a font family that closes the rule', { fontFamily: "Arial; } body { background: url(javascript:alert(1)) } x {" }, "'Courier New', Courier, monospace"],
    ['a plain family list', { fontFamily: "'Times New Roman', serif" }, "'Times New Roman', serif"],
  ])('%s', (_name, config, family) => {
    const css = parse(html(saleReceipt('80mm', { config }))).querySelector('style')?.textContent ?? '';
    expect(css).toContain(`font-family: ${family};`);
    expect(css).not.toContain('javascript');
  });

  test.each([
    ['javascript:alert(1)', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['https://fixit.example/logo.png', true],
    ['/icon-192x192.png', true],
    ['data:image/png;base64,iVBORw0KGgo=', true],
  ])('logo address %s', (logoUrl, shown) => {
    const doc = parse(html(saleReceipt('80mm', { logoUrl, config: { sections: [{ id: 'l', type: 'logo', order: 0, enabled: true }] } })));
    expect(doc.querySelector('img[alt="Logo"]')?.getAttribute('src') ?? null).toBe(shown ? logoUrl : null);
  });

  test('a hostile QR link and branding colour are left out', () => {
    const data = saleReceipt('80mm', {
      qrUrl: 'javascript:alert(1)',
      platformBranding: { enabled: true, brand_name: 'B', logo_url: '', tagline: 'T', url: 'x', primary_colour: 'red;background:url(x)' },
    });
    const email = receiptHtmlForEmail(data);
    expect(email).not.toContain('javascript:');
    expect(email).not.toContain('background:url');
  });

  test('the branding block takes the primary colour and shows the address without its scheme', () => {
    const branding = parse(html(saleReceipt('80mm'))).querySelector('.rc-branding');
    expect(branding?.textContent).toBe('Receipt powered byTillora POStillora.example');
    expect((branding?.lastElementChild as HTMLElement).style.color).toBe('rgb(5, 150, 105)');
  });
});

test('the thermal and document forms of one template config', () => {
  const config: TemplateConfig = { sections: only('title'), customLines: [] };
  const data = templateDataFromReceiptData(saleReceipt('58mm'));
  expect(buildReceiptFromTemplate(data, config)).toContain('data-thermal-width="384"');
  expect(buildReceiptFromTemplate(data, config, { layout: 'document' })).toContain('data-thermal-scale="1"');
});
