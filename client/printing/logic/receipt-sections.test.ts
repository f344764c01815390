import { describe, expect, test } from 'vitest';
import {
  DEFAULT_REPAIR_SECTIONS,
  DEFAULT_SALES_SECTIONS,
  isRepairTemplate,
  newSectionId,
  normalizeRepairSections,
  normalizeSalesSections,
  sortSections,
  withAutoBarcodeSection,
  withPromoSectionAt,
  withQrSection,
  type ReceiptSection,
} from './receipt-sections';

const sec = (id: string, type: string, order: number, extra: Partial<ReceiptSection> = {}): ReceiptSection => ({ id, type, order, enabled: true, ...extra });
const ids = (sections: readonly ReceiptSection[]) => sortSections(sections).map((s) => s.id);

describe('default layouts', () => {
  test('the sales layout: footer, barcode and custom footer keep their fractional orders', () => {
    const byId = Object.fromEntries(DEFAULT_SALES_SECTIONS.map((s) => [s.id, s.order]));
    expect([byId['sec-custom_header'], byId['sec-sep1'], byId['sec-date'], byId['sec-barcode'], byId['sec-platform_branding']]).toEqual([8, 8, 11, 20.7, 24]);
    expect(DEFAULT_SALES_SECTIONS).toHaveLength(26);
  });

  test('the repair layout runs 0 to 45 and is recognised as a repair template', () => {
    expect(DEFAULT_REPAIR_SECTIONS.map((s) => s.order)).toEqual(Array.from({ length: 46 }, (_, i) => i));
    expect(isRepairTemplate(DEFAULT_REPAIR_SECTIONS)).toBe(true);
    expect(isRepairTemplate(DEFAULT_SALES_SECTIONS)).toBe(false);
    expect(DEFAULT_REPAIR_SECTIONS.find((s) => s.id === 'sec-collected_by')).toMatchObject({ enabled: true, fontSize: 10, bold: false });
  });

  test('a section id made in the editor', () => {
    expect(newSectionId('spacer', 1760000000000, () => 0.5)).toBe('sec-spacer-1760000000000-iiii');
  });
});

describe('normalising a stored list', () => {
  test.each([
    ['missing', undefined],
    ['not a list', { sections: [] }],
    ['empty', []],
    ['only junk', [null, 7, { order: 1 }]],
  ])('%s gives the defaults', (_name, stored) => {
    expect(normalizeSalesSections(stored)).toEqual(DEFAULT_SALES_SECTIONS);
    expect(normalizeRepairSections(stored)).toEqual(DEFAULT_REPAIR_SECTIONS);
  });

  test('a list without promo and branding gets both after its largest order, in the defaults\' order', () => {
    const stored = DEFAULT_SALES_SECTIONS.filter((s) => s.type !== 'promo_code' && s.type !== 'platform_branding').map((s, i) => ({ ...s, order: i * 2 }));
    const result = normalizeSalesSections(stored);
    expect(result.slice(-2).map((s) => [s.id, s.order])).toEqual([
      ['sec-promo_code', 47],
      ['sec-platform_branding', 48],
    ]);
  });

  test('equal orders are renumbered by order then id', () => {
    const stored = [sec('b', 'title', 1), sec('a', 'shop_name', 1), sec('c', 'date', 0.5)];
    const result = normalizeSalesSections(stored);
    expect(result.slice(0, 3).map((s) => [s.id, s.order])).toEqual([
      ['c', 0],
      ['a', 1],
      ['b', 2],
    ]);
    expect(new Set(result.map((s) => s.order)).size).toBe(result.length);
  });

  test('a stored list is never changed in place', () => {
    const stored = [sec('b', 'title', 1), sec('a', 'shop_name', 1)];
    const copy = structuredClone(stored);
    normalizeSalesSections(stored);
    expect(stored).toEqual(copy);
  });

  // A complete list saved when only the headings were bold.
  const headingsBold = DEFAULT_SALES_SECTIONS.map((s) => ({ ...s, bold: ['title', 'shop_name', 'ticket_number'].includes(s.type) }));
  test.each([
    ['only headings bold: the defaults\' bold sections become bold', headingsBold, { 'sec-date': true, 'sec-totals': true, 'sec-footer': false }],
    ['another bold section: nothing changes', headingsBold.map((s) => (s.type === 'footer' ? { ...s, bold: true } : s)), { 'sec-date': false, 'sec-footer': true }],
    ['nothing bold: nothing changes', headingsBold.map((s) => ({ ...s, bold: false })), { 'sec-date': false, 'sec-title': false }],
  ])('bold migration, %s', (_name, stored, expected) => {
    const result = normalizeSalesSections(stored);
    for (const [id, bold] of Object.entries(expected)) expect(result.find((s) => s.id === id)?.bold).toBe(bold);
  });
});

describe('automatic sections', () => {
  test.each([
    ['after the last section below the footer', [sec('f', 'footer', 20), sec('cf', 'custom_footer', 21), sec('q', 'qr_code', 22)], 21.1],
    ['0.3 below a footer that nothing follows', [sec('t', 'title', 1), sec('f', 'footer', 20)], 20.3],
    ['at the end without a footer', [sec('t', 'title', 1), sec('x', 'totals', 6)], 7],
    ['at 1 on an empty list', [], 1],
  ])('the barcode goes %s', (_name, sections, order) => {
    const added = withAutoBarcodeSection(sections).find((s) => s.id === 'sec-barcode-auto');
    expect(added).toEqual({ id: 'sec-barcode-auto', type: 'barcode', enabled: true, order, fontSize: 11, bold: false, align: 'center' });
  });

  test('an existing barcode section is kept as it is', () => {
    const sections = [sec('b', 'barcode', 3, { enabled: false })];
    expect(withAutoBarcodeSection(sections)).toEqual(sections);
  });

  test('QR sections are enabled, or one is added half a step after the last', () => {
    expect(withQrSection([sec('q1', 'qr_code', 2, { enabled: false }), sec('q2', 'qr_code', 3, { enabled: false })]).every((s) => s.enabled)).toBe(true);
    expect(withQrSection([sec('t', 'title', 1), sec('f', 'footer', 9)]).at(-1)).toMatchObject({ id: 'sec-qr_code-auto', order: 9.5 });
    expect(withQrSection([]).at(-1)).toMatchObject({ order: 1 });
  });

  const layout = [sec('t', 'title', 0), sec('i', 'items_table', 1), sec('to', 'totals', 2), sec('f', 'footer', 3), sec('b', 'platform_branding', 4)];
  test.each([
    ['before_items', ['t', 'sec-promo_code', 'i', 'to', 'f', 'b']],
    ['after_items', ['t', 'i', 'sec-promo_code', 'to', 'f', 'b']],
    ['after_totals', ['t', 'i', 'to', 'sec-promo_code', 'f', 'b']],
    ['after_footer', ['t', 'i', 'to', 'f', 'sec-promo_code', 'b']],
    ['somewhere else', ['t', 'i', 'to', 'f', 'sec-promo_code', 'b']],
  ])('the promo block %s', (position, expected) => {
    const result = withPromoSectionAt(layout, position);
    expect(ids(result)).toEqual(expected);
    expect(result.map((s) => s.order)).toEqual([0, 1, 2, 3, 4, 5]);
  });

  test('the promo block goes last when its anchor is missing, and an existing one is moved and enabled', () => {
    const withoutItems = layout.filter((s) => s.type !== 'items_table');
    expect(ids(withPromoSectionAt(withoutItems, 'before_items')).at(-1)).toBe('sec-promo_code');
    const moved = withPromoSectionAt([...layout, sec('p', 'promo_code', 9, { enabled: false })], 'after_items');
    expect(ids(moved)).toEqual(['t', 'i', 'p', 'to', 'f', 'b']);
    expect(moved.find((s) => s.id === 'p')?.enabled).toBe(true);
  });
});
