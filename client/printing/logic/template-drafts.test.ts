import { describe, expect, test } from 'vitest';
import { receiptPlatformBrandingDefaults } from './platform-branding';
import { DEFAULT_SALES_SECTIONS } from './receipt-sections';
import { DEFAULT_REPAIR_TERMS, repairTicketConfigFromSettings } from './receipt-from-transaction';
import {
  fontFamilyChoice,
  previewDocument,
  repairPreviewReceipt,
  repairTemplateDraft,
  repairTemplatePatch,
  salesPreviewReceipt,
  salesTemplateDraft,
  salesTemplatePatch,
} from './template-drafts';
import { addLineSection, toggleSection } from './template-editor';

const branding = { ...receiptPlatformBrandingDefaults('https://tillora.example'), enabled: false };
const shop = { shop_name: 'Fix & Go', shop_address: '1 High St', receipt_footer: 'See you soon', thermal_printer_width: '80mm' };

describe('the sales editor copy', () => {
  test('a shop that never edited gets the default layout and sizes', () => {
    const draft = salesTemplateDraft(shop);
    expect(draft.sections.map((s) => s.type)).toEqual(DEFAULT_SALES_SECTIONS.map((s) => s.type));
    expect(draft.sections.map((s) => s.order)).toEqual(draft.sections.map((_, i) => i));
    expect([draft.fontSizeHeader, draft.fontSizeTitle, draft.fontSizeBody, draft.fontSizeFooter, draft.padding]).toEqual([15, 14, 12, 11, 4]);
    expect(draft.promoPosition).toBe('after_totals');
    expect(draft.customLines).toEqual([]);
  });

  test('stored values out of range or of the wrong kind settle within their boxes', () => {
    const draft = salesTemplateDraft({
      ...shop,
      receipt_font_size_header: 90,
      receipt_font_size_body: '10',
      receipt_padding_top: 0,
      receipt_promo_default_position: 'sideways',
      receipt_font_family: 'Arial',
      receipt_custom_lines: [{ content: 'Hi {{staff_name}}', fontSize: 2, align: 'middle', order: 5 }, 'junk', null],
    });
    expect([draft.fontSizeHeader, draft.fontSizeBody, draft.padding]).toEqual([24, 10, 0]);
    expect(draft.promoPosition).toBe('after_totals');
    expect(draft.fontFamily).toBe("'Arial', sans-serif");
    expect(draft.customLines).toEqual([{ label: '', content: 'Hi {{staff_name}}', enabled: true, order: 0, fontSize: 8, bold: false, italic: false, align: 'left' }]);
  });

  test('a family set some other way is kept as it is', () => {
    expect(fontFamilyChoice('"Comic Sans MS", cursive')).toBe('"Comic Sans MS", cursive');
    expect(fontFamilyChoice('  ')).toContain('Courier');
  });

  test('saving writes one padding to all four sides and the list as numbered', () => {
    const draft = { ...salesTemplateDraft(shop), padding: 9 };
    const patch = salesTemplatePatch({ ...draft, sections: addLineSection(draft.sections, 'separator', 1, () => 0.1) });
    expect([patch.receipt_padding_top, patch.receipt_padding_right, patch.receipt_padding_bottom, patch.receipt_padding_left]).toEqual([9, 9, 9, 9]);
    const saved = patch.receipt_template as { type: string; order: number }[];
    expect(saved.at(-1)).toMatchObject({ type: 'separator', order: saved.length - 1 });
    // What was saved reads back as the same copy.
    expect(salesTemplateDraft({ ...shop, ...patch }).sections).toEqual(saved);
  });

  test('the preview follows the unsaved copy: a hidden section and the promo position', () => {
    const draft = salesTemplateDraft(shop);
    const before = previewDocument(salesPreviewReceipt(shop, draft, branding));
    expect(before).toContain('Fix &amp; Go');
    expect(before).toContain('Staff: Alex Morgan');
    // A thermal preview carries no side nudge: the left padding is the plain scaled one.
    expect(before).toMatch(/padding:[^;]*7\.6px;/);
    const hidden = previewDocument(salesPreviewReceipt(shop, { ...draft, sections: toggleSection(draft.sections, 'sec-staff') }, branding));
    expect(hidden).not.toContain('Staff: Alex Morgan');

    const promoFirst = previewDocument(salesPreviewReceipt(shop, { ...draft, promoPosition: 'before_items', promoMessage: 'Come back soon' }, branding));
    expect(promoFirst.indexOf('Come back soon')).toBeGreaterThan(-1);
    expect(promoFirst.indexOf('Come back soon')).toBeLessThan(promoFirst.indexOf('USB-C Cable 1m'));
    const promoLast = previewDocument(salesPreviewReceipt(shop, { ...draft, promoPosition: 'after_footer', promoMessage: 'Come back soon' }, branding));
    expect(promoLast.indexOf('Come back soon')).toBeGreaterThan(promoLast.indexOf('See you soon'));
  });
});

describe('the repair editor copy', () => {
  test('its own keys, the font sizes falling back to the receipt ones, the default terms', () => {
    const draft = repairTemplateDraft({ ...shop, receipt_font_size_body: 13, repair_ticket_font_size_title: 18, repair_ticket_items_qty_position: 'up' });
    expect([draft.fontSizeTitle, draft.fontSizeBody, draft.fontSizeHeader]).toEqual([18, 13, 15]);
    expect(draft.qtyPosition).toBe('left');
    expect(draft.terms).toBe(DEFAULT_REPAIR_TERMS);
    expect(draft.sections.some((s) => s.type === 'customer_name')).toBe(true);
    // Emptied terms print the standard ones (hiding the section prints none), in the editor as on the ticket.
    expect(repairTemplateDraft({ repair_ticket_terms: ' ' }).terms).toBe(DEFAULT_REPAIR_TERMS);
    const emptied = previewDocument(repairPreviewReceipt(shop, { ...draft, terms: '' }, branding));
    expect(emptied).toContain('90-Day Warranty from collection date.');
  });

  test('a printed ticket reads the same keys: its own where set, else the receipt ones', () => {
    const config = repairTicketConfigFromSettings({
      receipt_font_family: 'Verdana',
      receipt_font_size_body: 13,
      repair_ticket_font_size_body: '',
      repair_ticket_font_size_title: 18,
      receipt_template: [{ id: 'sec-x', type: 'title', enabled: true, order: 0 }],
      repair_ticket_items_qty_position: 'middle',
      receipt_barcode_image: false,
    });
    expect(config).toMatchObject({ fontFamily: 'Verdana', fontSizeBody: 13, fontSizeTitle: 18, sections: undefined, customLines: [], repairItemsQtyPosition: 'middle', repairItemsShowHeaders: false, receiptBarcodeImage: true });
  });

  test('the items layout, headers and terms reach the preview on both papers', () => {
    const draft = { ...repairTemplateDraft(shop), qtyPosition: 'right' as const, showHeaders: true, terms: 'No refunds on <liquid> damage' };
    const data = repairPreviewReceipt(shop, draft, branding);
    for (const layout of ['thermal', 'document'] as const) {
      const html = previewDocument(data, layout, 'Letter');
      expect(html).toContain('No refunds on &lt;liquid&gt; damage');
      const [item, price, qty] = ['>Item<', '>Price<', '>Qty<'].map((header) => html.indexOf(header)) as [number, number, number];
      expect(item).toBeGreaterThan(-1);
      expect(item < price && price < qty).toBe(true);
    }
    expect(previewDocument(data, 'document', 'Letter')).toContain('size: Letter');
    expect(repairTemplatePatch(draft)).toMatchObject({ repair_ticket_items_qty_position: 'right', repair_ticket_items_show_headers: true, repair_ticket_terms: 'No refunds on <liquid> damage' });
  });
});
