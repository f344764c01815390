/**
 * Settings → Documents → "Repair ticket template": the repair ticket's
 * sections, fonts, repair items layout, terms and custom lines, previewed on
 * the receipt roll or on the shop's office paper.
 */
import { useDeferredValue, useMemo } from 'react';
import { useSettings } from '../../core/views/SettingsProvider';
import { receiptWidthOf } from '../logic/receipt-data';
import { REPAIR_PLACEHOLDERS } from '../logic/receipt-placeholders';
import { THERMAL_WIDTH_DOTS, type PrintLayout } from '../logic/receipt-template';
import { previewDocument, REPAIR_ITEMS_LAYOUTS, repairPreviewReceipt, repairTemplateDraft, repairTemplatePatch, type RepairQtyPosition, type RepairTemplateDraft } from '../logic/template-drafts';
import { ReceiptPreviewFrame } from './ReceiptPreviewFrame';
import { usePlatformBranding } from './ReceiptTemplateEditor';
import { SaveMessage, useSettingsSave } from './settings-save';
import { CustomLinesEditor, EditorGroup, FontSettings, SectionList, useTemplateDraft, useUnsavedWarning } from './TemplateEditorParts';

/** Office page content widths on screen (180 mm and 190 mm at 96 px per inch). */
const DOCUMENT_WIDTH_PX = { A4: 680, Letter: 718 } as const;

export function RepairTicketTemplateEditor() {
  const { settings } = useSettings();
  const { draft, setDraft, reset, dirty } = useTemplateDraft(settings, repairTemplateDraft, repairTemplatePatch, 'repair-ticket-template');
  const { saving, message, save } = useSettingsSave();
  const branding = usePlatformBranding();
  useUnsavedWarning(dirty);
  const paper = settings?.repair_document_paper_size === 'Letter' ? 'Letter' : 'A4';
  const layout: PrintLayout = draft?.previewLayout ?? 'thermal';

  const html = useMemo(() => (settings && draft ? previewDocument(repairPreviewReceipt(settings, draft, branding), layout, paper) : ''), [branding, draft, layout, paper, settings]);
  const shownHtml = useDeferredValue(html);
  if (!settings || !draft) return <p className="hint">Loading…</p>;

  const width = receiptWidthOf(settings.thermal_printer_width as string | undefined);
  const frameWidth = layout === 'document' ? DOCUMENT_WIDTH_PX[paper] : THERMAL_WIDTH_DOTS[width];
  const change = (update: (d: RepairTemplateDraft) => RepairTemplateDraft) => setDraft(update);

  return (
    <div className="te-editor" data-testid="repair-template-editor">
      <div className="te-controls">
        <EditorGroup title="Page">
          <FontSettings draft={draft} onChange={change} />
        </EditorGroup>
        <EditorGroup title="Sections" hint="Drag a row to move it; the eye shows or hides it. Columns share a row on office-paper tickets.">
          <SectionList sections={draft.sections} editor="repair" onChange={(sections) => change((d) => ({ ...d, sections }))} />
        </EditorGroup>
        <EditorGroup title="Repair items">
          <div className="te-promo">
            <label className="te-field">
              <span>Columns</span>
              <select value={draft.qtyPosition} onChange={(event) => change((d) => ({ ...d, qtyPosition: event.target.value as RepairQtyPosition }))}>
                {REPAIR_ITEMS_LAYOUTS.map((choice) => (
                  <option key={choice.value} value={choice.value}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="te-check">
              <input type="checkbox" checked={draft.showHeaders} onChange={(event) => change((d) => ({ ...d, showHeaders: event.target.checked }))} />
              <span>Show Qty / Item / Price column headers</span>
            </label>
          </div>
        </EditorGroup>
        <EditorGroup title="Terms & Conditions" hint="Left empty, the standard warranty terms are printed; hide the Terms & Conditions row to print none.">
          <textarea className="te-terms" aria-label="Terms & Conditions" rows={4} value={draft.terms} onChange={(event) => change((d) => ({ ...d, terms: event.target.value }))} />
        </EditorGroup>
        <EditorGroup title="Custom lines" hint="Printed after the sections.">
          <CustomLinesEditor lines={draft.customLines} placeholders={REPAIR_PLACEHOLDERS} onChange={(customLines) => change((d) => ({ ...d, customLines }))} />
        </EditorGroup>
        <div className="te-save">
          <button type="button" className="primary" disabled={saving} onClick={() => void save(repairTemplatePatch(draft), 'Repair ticket template saved.')}>
            {saving ? 'Saving…' : 'Save Receipt Template'}
          </button>
          <button type="button" disabled={saving} onClick={() => reset({ ...draft, sections: repairTemplateDraft({}).sections, customLines: [] })}>
            Restore Default Layout
          </button>
          {dirty ? <span className="te-dirty">Unsaved changes</span> : null}
          <SaveMessage message={message} />
        </div>
      </div>
      <div className="te-preview" aria-label="Repair ticket preview">
        <div className="te-preview-head">
          <h3>Preview</h3>
          <div className="te-segmented" role="group" aria-label="Preview layout">
            <button type="button" aria-pressed={layout === 'thermal'} className={layout === 'thermal' ? 'on' : ''} onClick={() => change((d) => ({ ...d, previewLayout: 'thermal' }))}>
              Thermal {width}
            </button>
            <button type="button" aria-pressed={layout === 'document'} className={layout === 'document' ? 'on' : ''} onClick={() => change((d) => ({ ...d, previewLayout: 'document' }))}>
              Office {paper}
            </button>
          </div>
        </div>
        <ReceiptPreviewFrame html={shownHtml} width={frameWidth} resetKey={`${layout}-${paper}-${width}`} title="Repair ticket preview" />
      </div>
    </div>
  );
}
