/**
 * The template editors' rules over plain lists: the rows in display order,
 * moving, hiding, adding and removing rows, a section's row slot, custom
 * lines, and the number boxes that take digits only and settle on leaving.
 * Every change hands back a list numbered 0, 1, 2, … in display order, so a
 * saved template never carries the fractional or doubled orders of an old one.
 */
import type { ReceiptAlign } from './receipt-data';
import { newSectionId, renumber, sortSections, type ReceiptCustomLine, type ReceiptRowSlot, type ReceiptSection } from './receipt-sections';

/** A number box's range and the value an empty box becomes. */
export interface NumberRange {
  min: number;
  max: number;
  fallback: number;
}

export const SECTION_SIZE_RANGE: NumberRange = { min: 8, max: 28, fallback: 12 };
export const ROW_ID_RANGE: NumberRange = { min: 1, max: 99, fallback: 1 };
export const CUSTOM_LINE_SIZE_RANGE: NumberRange = { min: 8, max: 24, fallback: 12 };
export const PADDING_RANGE: NumberRange = { min: 0, max: 24, fallback: 4 };

/** The template's own font sizes, each with its range and fallback. */
export const TEMPLATE_FONT_SIZES = {
  fontSizeHeader: { label: 'Header', min: 8, max: 24, fallback: 15 },
  fontSizeTitle: { label: 'Title', min: 8, max: 24, fallback: 14 },
  fontSizeBody: { label: 'Body', min: 8, max: 24, fallback: 12 },
  fontSizeFooter: { label: 'Footer', min: 8, max: 24, fallback: 11 },
} as const satisfies Record<string, NumberRange & { label: string }>;

export type TemplateFontSizeKey = keyof typeof TEMPLATE_FONT_SIZES;

/** What a number box shows while typing: its digits only. */
export function digitsOnly(text: string): string {
  return text.replace(/\D+/g, '');
}

/** A number box on leaving it: empty (or unreadable) gives the fallback, anything else is clamped to the range. */
export function settleNumber(text: string | number | null | undefined, range: NumberRange): number {
  const digits = digitsOnly(String(text ?? ''));
  if (!digits) return range.fallback;
  return Math.min(range.max, Math.max(range.min, Number.parseInt(digits, 10)));
}

/** A stored number within its range, else the fallback (a template saved by hand may hold anything). */
export function storedNumber(value: unknown, range: NumberRange): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return range.fallback;
  return Math.min(range.max, Math.max(range.min, Math.round(n)));
}

/** The rows of the editor: sections by order, ties by id. */
export function editorRows(sections: readonly ReceiptSection[]): ReceiptSection[] {
  return sortSections(sections);
}

/** Rows that are line furniture: no size, style or slot controls. */
export function isLineRow(type: string): boolean {
  return type === 'spacer' || type === 'separator';
}

/** Only blank lines, dashed lines and custom lines can be removed; the rest are hidden instead. */
export function isRemovableRow(type: string): boolean {
  return type === 'spacer' || type === 'separator' || type === 'custom_line';
}

/** The dragged row put in the target row's place; the others keep their sequence. */
export function moveSection(sections: readonly ReceiptSection[], draggedId: string, targetId: string): ReceiptSection[] {
  const rows = editorRows(sections);
  const from = rows.findIndex((s) => s.id === draggedId);
  const to = rows.findIndex((s) => s.id === targetId);
  if (from < 0 || to < 0 || from === to) return renumber(rows);
  const [dragged] = rows.splice(from, 1);
  rows.splice(to, 0, dragged!);
  return renumber(rows);
}

/** One step up (−1) or down (+1), for the keyboard; the ends stay put. */
export function moveSectionBy(sections: readonly ReceiptSection[], id: string, step: -1 | 1): ReceiptSection[] {
  const rows = editorRows(sections);
  const index = rows.findIndex((s) => s.id === id);
  const target = rows[index + step];
  return target ? moveSection(rows, id, target.id) : renumber(rows);
}

/** The section with the given id changed; the list renumbered. */
export function updateSection(sections: readonly ReceiptSection[], id: string, change: Partial<Omit<ReceiptSection, 'id' | 'order'>>): ReceiptSection[] {
  return renumber(editorRows(sections).map((s) => (s.id === id ? { ...s, ...change } : s)));
}

/** The eye button: shown ↔ hidden. */
export function toggleSection(sections: readonly ReceiptSection[], id: string): ReceiptSection[] {
  const section = sections.find((s) => s.id === id);
  return section ? updateSection(sections, id, { enabled: section.enabled === false }) : renumber(editorRows(sections));
}

/** "Add Blank Line" / "Add Dashed Line": a new enabled row after the last one. */
export function addLineSection(sections: readonly ReceiptSection[], type: 'spacer' | 'separator', nowMs: number, random: () => number = Math.random): ReceiptSection[] {
  const rows = editorRows(sections);
  rows.push({ id: newSectionId(type, nowMs, random), type, enabled: true, order: rows.length });
  return renumber(rows);
}

/** Removes a removable row; any other row stays (it can only be hidden). */
export function removeSection(sections: readonly ReceiptSection[], id: string): ReceiptSection[] {
  return renumber(editorRows(sections).filter((s) => s.id !== id || !isRemovableRow(s.type)));
}

/**
 * A section's slot: "full" is its own line and forgets its row; a column
 * keeps the row it had, or takes row 1.
 */
export function withRowSlot(section: ReceiptSection, slot: ReceiptRowSlot): ReceiptSection {
  if (slot === 'full') {
    const { rowId: _rowId, ...rest } = section;
    return { ...rest, rowSlot: 'full' };
  }
  return { ...section, rowSlot: slot, rowId: section.rowId ?? ROW_ID_RANGE.fallback };
}

/** The slot choices of a section row. */
export const ROW_SLOT_CHOICES: ReadonlyArray<{ value: ReceiptRowSlot; label: string }> = [
  { value: 'full', label: 'Own line' },
  { value: 'left', label: 'Col left' },
  { value: 'center', label: 'Col centre' },
  { value: 'right', label: 'Col right' },
];

export const ALIGN_CHOICES: ReadonlyArray<{ value: ReceiptAlign; label: string }> = [
  { value: 'left', label: 'Left' },
  { value: 'center', label: 'Centre' },
  { value: 'right', label: 'Right' },
];

/** Custom lines in their order, numbered 0, 1, 2, …. */
export function orderedCustomLines(lines: readonly ReceiptCustomLine[]): ReceiptCustomLine[] {
  return [...lines].sort((a, b) => a.order - b.order).map((line, order) => ({ ...line, order }));
}

/** The custom line at a position changed. */
export function updateCustomLine(lines: readonly ReceiptCustomLine[], index: number, change: Partial<Omit<ReceiptCustomLine, 'order'>>): ReceiptCustomLine[] {
  return orderedCustomLines(lines).map((line, i) => (i === index ? { ...line, ...change } : line));
}

export function removeCustomLine(lines: readonly ReceiptCustomLine[], index: number): ReceiptCustomLine[] {
  return orderedCustomLines(orderedCustomLines(lines).filter((_, i) => i !== index));
}

/** The custom line at a position moved one step up (−1) or down (+1). */
export function moveCustomLine(lines: readonly ReceiptCustomLine[], index: number, step: -1 | 1): ReceiptCustomLine[] {
  const ordered = orderedCustomLines(lines);
  const target = index + step;
  if (index < 0 || index >= ordered.length || target < 0 || target >= ordered.length) return ordered;
  [ordered[index], ordered[target]] = [ordered[target]!, ordered[index]!];
  return orderedCustomLines(ordered.map((line, order) => ({ ...line, order })));
}
