import { describe, expect, test } from 'vitest';
import type { ReceiptCustomLine, ReceiptSection } from './receipt-sections';
import {
  addLineSection,
  moveCustomLine,
  moveSection,
  moveSectionBy,
  removeCustomLine,
  removeSection,
  ROW_ID_RANGE,
  SECTION_SIZE_RANGE,
  PADDING_RANGE,
  settleNumber,
  storedNumber,
  TEMPLATE_FONT_SIZES,
  toggleSection,
  updateSection,
  withRowSlot,
} from './template-editor';

const sec = (id: string, type: string, order: number, extra: Partial<ReceiptSection> = {}): ReceiptSection => ({ id, type, order, enabled: true, ...extra });

// An old stored list: fractional and doubled orders, listed out of order.
const stored: ReceiptSection[] = [
  sec('sec-footer', 'footer', 20),
  sec('sec-title', 'title', 1),
  sec('sec-barcode', 'barcode', 20.7),
  sec('sec-sep1', 'separator', 8),
  sec('sec-custom_header', 'custom_header', 8),
  sec('sec-date', 'date', 11),
];
const sequence = (sections: readonly ReceiptSection[]) => sections.map((s) => `${s.order}:${s.id}`);

describe('the section rows', () => {
  test('every change hands back the rows in display order numbered 0, 1, 2, …', () => {
    // Ties broken by id: custom_header before sep1.
    const display = ['sec-title', 'sec-custom_header', 'sec-sep1', 'sec-date', 'sec-footer', 'sec-barcode'];
    const numbered = display.map((id, i) => `${i}:${id}`);
    expect(sequence(toggleSection(stored, 'sec-date'))).toEqual(numbered);
    expect(sequence(updateSection(stored, 'sec-footer', { bold: true }))).toEqual(numbered);
    expect(sequence(removeSection(stored, 'sec-title'))).toEqual(numbered);
  });

  test.each([
    ['down onto a later row', 'sec-title', 'sec-date', ['sec-custom_header', 'sec-sep1', 'sec-date', 'sec-title', 'sec-footer', 'sec-barcode']],
    ['up onto an earlier row', 'sec-barcode', 'sec-custom_header', ['sec-title', 'sec-barcode', 'sec-custom_header', 'sec-sep1', 'sec-date', 'sec-footer']],
    ['onto itself', 'sec-date', 'sec-date', ['sec-title', 'sec-custom_header', 'sec-sep1', 'sec-date', 'sec-footer', 'sec-barcode']],
    ['from an unknown id', 'sec-gone', 'sec-date', ['sec-title', 'sec-custom_header', 'sec-sep1', 'sec-date', 'sec-footer', 'sec-barcode']],
  ])('dragging %s puts the row in its place', (_case, from, to, expected) => {
    const moved = moveSection(stored, from, to);
    expect(moved.map((s) => s.id)).toEqual(expected);
    expect(moved.map((s) => s.order)).toEqual([0, 1, 2, 3, 4, 5]);
  });

  test('the keyboard steps a row one place and stops at the ends', () => {
    expect(moveSectionBy(stored, 'sec-date', -1).map((s) => s.id).slice(2, 4)).toEqual(['sec-date', 'sec-sep1']);
    expect(moveSectionBy(stored, 'sec-title', -1)[0]!.id).toBe('sec-title');
    expect(moveSectionBy(stored, 'sec-barcode', 1).at(-1)!.id).toBe('sec-barcode');
  });

  test('the eye flips shown and hidden; an unset flag counts as shown', () => {
    const hidden = toggleSection(stored, 'sec-date');
    expect(hidden.find((s) => s.id === 'sec-date')!.enabled).toBe(false);
    expect(toggleSection(hidden, 'sec-date').find((s) => s.id === 'sec-date')!.enabled).toBe(true);
    const unset = [{ id: 'sec-x', type: 'title', order: 0 } as ReceiptSection];
    expect(toggleSection(unset, 'sec-x')[0]!.enabled).toBe(false);
  });

  test('blank and dashed lines are added enabled after the last row, with fresh ids', () => {
    const added = addLineSection(addLineSection(stored, 'spacer', 1_700_000_000_000, () => 0.5), 'separator', 1_700_000_000_001, () => 0.25);
    expect(added).toHaveLength(8);
    expect(added.slice(-2).map((s) => [s.type, s.enabled, s.order])).toEqual([
      ['spacer', true, 6],
      ['separator', true, 7],
    ]);
    expect(added.at(-2)!.id).toMatch(/^sec-spacer-1700000000000-[0-9a-z]{4}$/);
    expect(new Set(added.map((s) => s.id)).size).toBe(8);
  });

  test('only blank lines, dashed lines and custom lines can be removed', () => {
    const withCustom = [...stored, sec('sec-cl', 'custom_line', 30), sec('sec-sp', 'spacer', 31)];
    expect(removeSection(withCustom, 'sec-sep1').map((s) => s.id)).not.toContain('sec-sep1');
    expect(removeSection(withCustom, 'sec-cl').map((s) => s.id)).not.toContain('sec-cl');
    expect(removeSection(withCustom, 'sec-sp').map((s) => s.id)).not.toContain('sec-sp');
    expect(removeSection(withCustom, 'sec-footer').map((s) => s.id)).toContain('sec-footer');
  });
});

describe('row slots', () => {
  test.each([
    ['own line clears the row number', sec('a', 'date', 0, { rowSlot: 'left', rowId: 7 }), 'full', { rowSlot: 'full', rowId: undefined }],
    ['a column keeps the row it had', sec('a', 'date', 0, { rowSlot: 'left', rowId: 7 }), 'right', { rowSlot: 'right', rowId: 7 }],
    ['a column from own line takes row 1', sec('a', 'date', 0, { rowSlot: 'full' }), 'center', { rowSlot: 'center', rowId: 1 }],
    ['a column on an unset slot takes row 1', sec('a', 'date', 0), 'left', { rowSlot: 'left', rowId: 1 }],
  ] as const)('%s', (_case, section, slot, expected) => {
    const next = withRowSlot(section, slot);
    expect({ rowSlot: next.rowSlot, rowId: next.rowId }).toEqual(expected);
    if (slot === 'full') expect('rowId' in next).toBe(false);
  });
});

describe('number boxes', () => {
  test.each([
    ['empty gives the fallback', '', SECTION_SIZE_RANGE, 12],
    ['below the range is raised', '3', SECTION_SIZE_RANGE, 8],
    ['above the range is lowered', '40', SECTION_SIZE_RANGE, 28],
    ['inside the range is kept', '17', SECTION_SIZE_RANGE, 17],
    ['letters are dropped', '1a4', SECTION_SIZE_RANGE, 14],
    ['row 0 becomes 1', '0', ROW_ID_RANGE, 1],
    ['row 150 becomes 99', '150', ROW_ID_RANGE, 99],
    ['padding 0 stays 0', '0', PADDING_RANGE, 0],
    ['empty padding is 4', '', PADDING_RANGE, 4],
    ['header size empty is 15', '', TEMPLATE_FONT_SIZES.fontSizeHeader, 15],
    ['footer size 26 is 24', '26', TEMPLATE_FONT_SIZES.fontSizeFooter, 24],
  ])('%s', (_case, text, range, expected) => {
    expect(settleNumber(text, range)).toBe(expected);
  });

  test.each([
    [14.6, 15],
    ['11', 11],
    ['', 14],
    [null, 14],
    ['big', 14],
    [200, 24],
  ])('a stored title size %j reads as %d', (value, expected) => {
    expect(storedNumber(value, TEMPLATE_FONT_SIZES.fontSizeTitle)).toBe(expected);
  });
});

describe('custom lines', () => {
  const line = (content: string, order: number): ReceiptCustomLine => ({ label: '', content, enabled: true, order, fontSize: 12, bold: false, italic: false, align: 'left' });
  const lines = [line('c', 7), line('a', 0.5), line('b', 3)];

  test('moving and removing keep the lines in order numbered 0, 1, 2', () => {
    expect(moveCustomLine(lines, 0, 1).map((l) => [l.content, l.order])).toEqual([
      ['b', 0],
      ['a', 1],
      ['c', 2],
    ]);
    expect(moveCustomLine(lines, 2, 1).map((l) => l.content)).toEqual(['a', 'b', 'c']);
    expect(removeCustomLine(lines, 1).map((l) => [l.content, l.order])).toEqual([
      ['a', 0],
      ['c', 1],
    ]);
  });
});
