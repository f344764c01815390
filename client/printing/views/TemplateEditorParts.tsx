/**
 * What the sales and repair template editors share: the working copy kept
 * apart from the settings until saved, number boxes, the section list with
 * dragging, the eye and the style controls, the custom lines and the fonts.
 */
import { useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import type { ShopSettings } from '../../core/logic/shop-settings';
import type { ReceiptAlign } from '../logic/receipt-data';
import { newCustomLine, sectionLabel, type ReceiptCustomLine, type ReceiptRowSlot, type ReceiptSection } from '../logic/receipt-sections';
import { FONT_FAMILY_CHOICES, type TemplateDraft } from '../logic/template-drafts';
import {
  addLineSection,
  ALIGN_CHOICES,
  CUSTOM_LINE_SIZE_RANGE,
  digitsOnly,
  editorRows,
  isLineRow,
  isRemovableRow,
  moveCustomLine,
  moveSection,
  moveSectionBy,
  orderedCustomLines,
  removeCustomLine,
  removeSection,
  ROW_ID_RANGE,
  ROW_SLOT_CHOICES,
  SECTION_SIZE_RANGE,
  settleNumber,
  TEMPLATE_FONT_SIZES,
  toggleSection,
  updateCustomLine,
  updateSection,
  withRowSlot,
  type NumberRange,
  type TemplateFontSizeKey,
} from '../logic/template-editor';
import './template-editor.css';

/** Unsaved copies of sections that were closed (another settings tab opened), by section and shop. */
const unsavedCopies = new Map<string, unknown>();

/**
 * The editor's working copy: made from the settings, replaced by a fresh
 * copy when the settings change while nothing is edited (a refresh, a save),
 * kept while the user has unsaved changes — also while the section is closed
 * and opened again within the page, so switching settings tabs loses nothing.
 */
export function useTemplateDraft<D>(settings: ShopSettings | null, makeDraft: (settings: ShopSettings) => D, patchOf: (draft: D) => ShopSettings, keepAs: string) {
  const base = useMemo(() => (settings ? makeDraft(settings) : null), [makeDraft, settings]);
  const key = settings ? `${keepAs}:${String(settings.shop_id ?? '')}` : null;
  const restored = () => (key && unsavedCopies.has(key) ? (unsavedCopies.get(key) as D) : base);
  const [state, setState] = useState<{ base: D | null; draft: D | null }>(() => ({ base, draft: restored() }));
  const dirty = state.draft !== null && state.base !== null && JSON.stringify(patchOf(state.draft)) !== JSON.stringify(patchOf(state.base));
  if (state.base !== base) {
    const unchanged = state.draft === null || state.base === null || !dirty;
    // A copy the user has not touched follows the settings; an edited one waits for Save.
    setState({ base, draft: unchanged ? restored() : state.draft });
  }
  useEffect(() => {
    if (!key) return;
    if (dirty) unsavedCopies.set(key, state.draft);
    else unsavedCopies.delete(key);
  }, [dirty, key, state.draft]);
  const setDraft = (change: (draft: D) => D) => setState((current) => (current.draft !== null ? { ...current, draft: change(current.draft) } : current));
  const reset = (draft: D) => setState((current) => ({ ...current, draft }));
  return { draft: state.draft, setDraft, reset, dirty };
}

/** A number box: digits only while typing; on leaving, the fallback when empty, else clamped to its range. */
export function NumberBox({ label, value, range, onChange, hideLabel = false, className }: { label: string; value: number | undefined; range: NumberRange; onChange: (value: number) => void; hideLabel?: boolean; className?: string }) {
  const [text, setText] = useState(value === undefined ? '' : String(value));
  const [shown, setShown] = useState(value);
  if (shown !== value) {
    setShown(value);
    setText(value === undefined ? '' : String(value));
  }
  const input = (
    <input
      type="text"
      inputMode="numeric"
      aria-label={hideLabel ? label : undefined}
      value={text}
      onChange={(event) => setText(digitsOnly(event.target.value))}
      onBlur={() => {
        const settled = settleNumber(text, range);
        setText(String(settled));
        if (settled !== value) onChange(settled);
      }}
      title={`${range.min}–${range.max}`}
    />
  );
  if (hideLabel) return <span className={`te-number ${className ?? ''}`}>{input}</span>;
  return (
    <label className={`te-field te-number ${className ?? ''}`}>
      <span>{label}</span>
      {input}
    </label>
  );
}

function Toggle({ pressed, onClick, label, children }: { pressed: boolean; onClick: () => void; label: string; children: ReactNode }) {
  return (
    <button type="button" className={pressed ? 'te-toggle on' : 'te-toggle'} aria-pressed={pressed} aria-label={label} title={label} onClick={onClick}>
      {children}
    </button>
  );
}

function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z" />
      <circle cx="12" cy="12" r="3" />
      {open ? null : <path d="M3 3l18 18" />}
    </svg>
  );
}

/** The rows of a template: drag a row onto another to put it there; the eye shows or hides it. */
export function SectionList({ sections, editor, onChange }: { sections: readonly ReceiptSection[]; editor: 'sales' | 'repair'; onChange: (next: ReceiptSection[]) => void }) {
  const [dragged, setDragged] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const rows = editorRows(sections);
  const finishDrag = () => {
    setDragged(null);
    setOver(null);
  };
  return (
    <div className="te-sections">
      <ol className="te-rows" aria-label="Sections">
        {rows.map((section) => {
          const label = sectionLabel(section.type, editor);
          const set = (change: Partial<ReceiptSection>) => onChange(updateSection(sections, section.id, change));
          const classes = ['te-row', section.enabled === false ? 'hidden-row' : '', dragged === section.id ? 'dragging' : '', over === section.id && dragged !== section.id ? 'drop-target' : ''];
          return (
            <li
              key={section.id}
              className={classes.filter(Boolean).join(' ')}
              data-testid="template-row"
              data-section-type={section.type}
              data-section-id={section.id}
              draggable
              onDragStart={(event) => {
                setDragged(section.id);
                event.dataTransfer.effectAllowed = 'move';
                event.dataTransfer.setData('text/plain', section.id);
              }}
              onDragOver={(event) => {
                event.preventDefault();
                event.dataTransfer.dropEffect = 'move';
                if (over !== section.id) setOver(section.id);
              }}
              onDrop={(event) => {
                event.preventDefault();
                const from = dragged ?? event.dataTransfer.getData('text/plain');
                if (from) onChange(moveSection(sections, from, section.id));
                finishDrag();
              }}
              onDragEnd={finishDrag}
            >
              <div className="te-row-head">
                <button
                  type="button"
                  className="te-handle"
                  aria-label={`Move ${label}`}
                  title="Drag to reorder (or use the arrow keys)"
                  // Touch screens have no drag and drop: the handle follows the finger and the row under it takes the drop.
                  onPointerDown={(event) => {
                    if (event.pointerType === 'mouse') return;
                    event.currentTarget.setPointerCapture(event.pointerId);
                    setDragged(section.id);
                  }}
                  onPointerMove={(event) => {
                    if (event.pointerType === 'mouse' || dragged !== section.id) return;
                    const target = document.elementFromPoint(event.clientX, event.clientY)?.closest<HTMLElement>('[data-section-id]');
                    const id = target?.dataset.sectionId ?? null;
                    if (id && id !== over) setOver(id);
                  }}
                  onPointerUp={(event) => {
                    if (event.pointerType === 'mouse' || dragged !== section.id) return;
                    if (over && over !== section.id) onChange(moveSection(sections, section.id, over));
                    finishDrag();
                  }}
                  onPointerCancel={finishDrag}
                  onKeyDown={(event) => {
                    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
                    event.preventDefault();
                    onChange(moveSectionBy(sections, section.id, event.key === 'ArrowUp' ? -1 : 1));
                  }}
                >
                  ⠿
                </button>
                <span className="te-row-label">{label}</span>
                <button type="button" className="te-eye icon-button" aria-pressed={section.enabled !== false} aria-label={section.enabled === false ? `Show ${label}` : `Hide ${label}`} title={section.enabled === false ? 'Hidden — click to show' : 'Shown — click to hide'} onClick={() => onChange(toggleSection(sections, section.id))}>
                  <EyeIcon open={section.enabled !== false} />
                </button>
                {isRemovableRow(section.type) ? (
                  <button type="button" className="te-remove icon-button" aria-label={`Remove ${label}`} title="Remove" onClick={() => onChange(removeSection(sections, section.id))}>
                    ×
                  </button>
                ) : null}
              </div>
              {isLineRow(section.type) ? null : (
                <div className="te-row-controls">
                  <NumberBox label={`${label} size`} hideLabel value={section.fontSize ?? SECTION_SIZE_RANGE.fallback} range={SECTION_SIZE_RANGE} onChange={(fontSize) => set({ fontSize })} className="te-size" />
                  <select aria-label={`${label} alignment`} value={section.align ?? 'left'} onChange={(event) => set({ align: event.target.value as ReceiptAlign })}>
                    {ALIGN_CHOICES.map((choice) => (
                      <option key={choice.value} value={choice.value}>
                        {choice.label}
                      </option>
                    ))}
                  </select>
                  <Toggle pressed={section.bold === true} onClick={() => set({ bold: section.bold !== true })} label={`${label} bold`}>
                    <b>B</b>
                  </Toggle>
                  <Toggle pressed={section.italic === true} onClick={() => set({ italic: section.italic !== true })} label={`${label} italic`}>
                    <i>I</i>
                  </Toggle>
                  <select
                    aria-label={`${label} position`}
                    value={section.rowSlot ?? 'full'}
                    onChange={(event) => onChange(editorRows(sections).map((s) => (s.id === section.id ? withRowSlot(s, event.target.value as ReceiptRowSlot) : s)))}
                  >
                    {ROW_SLOT_CHOICES.map((choice) => (
                      <option key={choice.value} value={choice.value}>
                        {choice.label}
                      </option>
                    ))}
                  </select>
                  {section.rowSlot && section.rowSlot !== 'full' ? (
                    <label className="te-inline">
                      <span>Row</span>
                      <NumberBox label={`${label} row`} hideLabel value={section.rowId ?? ROW_ID_RANGE.fallback} range={ROW_ID_RANGE} onChange={(rowId) => set({ rowId })} className="te-row-id" />
                    </label>
                  ) : null}
                </div>
              )}
            </li>
          );
        })}
      </ol>
      <div className="te-actions">
        <button type="button" onClick={() => onChange(addLineSection(sections, 'spacer', Date.now()))}>
          Add Blank Line
        </button>
        <button type="button" onClick={() => onChange(addLineSection(sections, 'separator', Date.now()))}>
          Add Dashed Line
        </button>
      </div>
    </div>
  );
}

/** Free lines under the sections, with placeholders filled from the receipt. */
export function CustomLinesEditor({ lines, placeholders, onChange }: { lines: readonly ReceiptCustomLine[]; placeholders: readonly string[]; onChange: (next: ReceiptCustomLine[]) => void }) {
  const ordered = orderedCustomLines(lines);
  return (
    <div className="te-custom-lines">
      {ordered.length === 0 ? <p className="hint">No custom lines yet.</p> : null}
      <ol className="te-rows">
        {ordered.map((line, index) => {
          const name = `Custom line ${index + 1}`;
          const set = (change: Partial<ReceiptCustomLine>) => onChange(updateCustomLine(ordered, index, change));
          return (
            <li key={index} className={line.enabled === false ? 'te-row hidden-row' : 'te-row'} data-testid="custom-line">
              <div className="te-row-head">
                <label className="te-check">
                  <input type="checkbox" checked={line.enabled !== false} onChange={(event) => set({ enabled: event.target.checked })} />
                  <span>{name}</span>
                </label>
                <button type="button" className="icon-button" aria-label={`Move ${name} up`} disabled={index === 0} onClick={() => onChange(moveCustomLine(ordered, index, -1))}>
                  ↑
                </button>
                <button type="button" className="icon-button" aria-label={`Move ${name} down`} disabled={index === ordered.length - 1} onClick={() => onChange(moveCustomLine(ordered, index, 1))}>
                  ↓
                </button>
                <button type="button" className="te-remove icon-button" aria-label={`Remove ${name}`} title="Remove" onClick={() => onChange(removeCustomLine(ordered, index))}>
                  ×
                </button>
              </div>
              <div className="te-line-texts">
                <input aria-label={`${name} label`} placeholder="Label (optional)" value={line.label ?? ''} onChange={(event) => set({ label: event.target.value })} />
                <input aria-label={`${name} text`} placeholder="Text, e.g. Served by {{staff_name}}" value={line.content} onChange={(event) => set({ content: event.target.value })} />
              </div>
              <div className="te-row-controls">
                <NumberBox label={`${name} size`} hideLabel value={line.fontSize ?? CUSTOM_LINE_SIZE_RANGE.fallback} range={CUSTOM_LINE_SIZE_RANGE} onChange={(fontSize) => set({ fontSize })} className="te-size" />
                <select aria-label={`${name} alignment`} value={line.align ?? 'left'} onChange={(event) => set({ align: event.target.value as ReceiptAlign })}>
                  {ALIGN_CHOICES.map((choice) => (
                    <option key={choice.value} value={choice.value}>
                      {choice.label}
                    </option>
                  ))}
                </select>
                <Toggle pressed={line.bold === true} onClick={() => set({ bold: line.bold !== true })} label={`${name} bold`}>
                  <b>B</b>
                </Toggle>
                <Toggle pressed={line.italic === true} onClick={() => set({ italic: line.italic !== true })} label={`${name} italic`}>
                  <i>I</i>
                </Toggle>
              </div>
            </li>
          );
        })}
      </ol>
      <div className="te-actions">
        <button type="button" onClick={() => onChange([...ordered, newCustomLine(ordered)])}>
          Add Custom Line
        </button>
      </div>
      <p className="hint">
        Placeholders: <code>{placeholders.join(' ')}</code>
      </p>
    </div>
  );
}

/** The template's font family and sizes. */
export function FontSettings<D extends TemplateDraft>({ draft, onChange, children }: { draft: D; onChange: (change: (draft: D) => D) => void; children?: ReactNode }) {
  const familyId = useId();
  const known = FONT_FAMILY_CHOICES.some((choice) => choice.value === draft.fontFamily);
  return (
    <div className="te-fonts">
      <label className="te-field te-family" htmlFor={familyId}>
        <span>Font</span>
        <select id={familyId} value={draft.fontFamily} onChange={(event) => onChange((d) => ({ ...d, fontFamily: event.target.value }))}>
          {FONT_FAMILY_CHOICES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
          {known ? null : <option value={draft.fontFamily}>{draft.fontFamily}</option>}
        </select>
      </label>
      {(Object.keys(TEMPLATE_FONT_SIZES) as TemplateFontSizeKey[]).map((key) => (
        <NumberBox key={key} label={`${TEMPLATE_FONT_SIZES[key].label} size`} value={draft[key]} range={TEMPLATE_FONT_SIZES[key]} onChange={(value) => onChange((d) => ({ ...d, [key]: value }))} />
      ))}
      {children}
    </div>
  );
}

/** A titled group inside an editor. */
export function EditorGroup({ title, children, hint }: { title: string; children: ReactNode; hint?: string }) {
  return (
    <fieldset className="te-group">
      <legend>{title}</legend>
      {hint ? <p className="hint te-group-hint">{hint}</p> : null}
      {children}
    </fieldset>
  );
}

/** Warns before leaving the page with unsaved template changes. */
export function useUnsavedWarning(dirty: boolean): void {
  useEffect(() => {
    if (!dirty) return;
    const warn = (event: BeforeUnloadEvent) => {
      event.preventDefault();
    };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty]);
}
