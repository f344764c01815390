/**
 * Settings → Documents → "Receipt template editor": the sales receipt's
 * sections, fonts, padding, promo voucher defaults and custom lines, with a
 * live preview of a sample sale as wide as the printer's paper.
 */
import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { useSettings } from '../../core/views/SettingsProvider';
import { getReceiptPlatformBranding, getReceiptPlatformBrandingSync } from '../data/platform-branding-cache';
import { qrCodeDataUrl } from '../data/receipt-print-data';
import { PROMO_LAYOUT_POSITIONS, receiptWidthOf, type PlatformBranding, type PromoLayoutPosition } from '../logic/receipt-data';
import { SALES_PLACEHOLDERS } from '../logic/receipt-placeholders';
import { THERMAL_WIDTH_DOTS } from '../logic/receipt-template';
import {
  previewDocument,
  PROMO_POSITION_LABELS,
  SAMPLE_PROMO_CODE,
  SAMPLE_PROMO_MESSAGE,
  salesPreviewReceipt,
  salesTemplateDraft,
  salesTemplatePatch,
  type PreviewImages,
  type SalesTemplateDraft,
} from '../logic/template-drafts';
import { PADDING_RANGE } from '../logic/template-editor';
import { promoAddress } from '../../pos/logic/promo';
import { ReceiptPreviewFrame } from './ReceiptPreviewFrame';
import { SaveMessage, useSettingsSave } from './settings-save';
import { CustomLinesEditor, EditorGroup, FontSettings, NumberBox, SectionList, useTemplateDraft, useUnsavedWarning } from './TemplateEditorParts';

/** The receipt QR and the sample promo QR of the preview, made once per address (the QR library loads on first use). */
function usePreviewImages(receiptQrUrl: string, website: string): PreviewImages {
  const [images, setImages] = useState<PreviewImages>({});
  useEffect(() => {
    let live = true;
    void Promise.all([receiptQrUrl ? qrCodeDataUrl(receiptQrUrl, 120) : Promise.resolve(undefined), qrCodeDataUrl(promoAddress(website, SAMPLE_PROMO_CODE), 100)]).then(
      ([receiptQr, promoQr]) => {
        if (live) setImages({ receiptQr, promoQr });
      },
    );
    return () => {
      live = false;
    };
  }, [receiptQrUrl, website]);
  return images;
}

/** The product branding in force, refreshed once when the editor opens. */
export function usePlatformBranding(): PlatformBranding {
  const [branding, setBranding] = useState(getReceiptPlatformBrandingSync);
  useEffect(() => {
    let live = true;
    void getReceiptPlatformBranding().then((next) => {
      if (live) setBranding(next);
    });
    return () => {
      live = false;
    };
  }, []);
  return branding;
}

export function ReceiptTemplateEditor() {
  const { settings } = useSettings();
  const { draft, setDraft, reset, dirty } = useTemplateDraft(settings, salesTemplateDraft, salesTemplatePatch, 'receipt-template');
  const { saving, message, save } = useSettingsSave();
  const branding = usePlatformBranding();
  const showQr = settings?.receipt_show_qr_code === true && typeof settings.receipt_qr_url === 'string' ? settings.receipt_qr_url.trim() : '';
  const images = usePreviewImages(showQr, typeof settings?.website === 'string' ? settings.website : '');
  useUnsavedWarning(dirty);

  const html = useMemo(() => (settings && draft ? previewDocument(salesPreviewReceipt(settings, draft, branding, images)) : ''), [branding, draft, images, settings]);
  const shownHtml = useDeferredValue(html);
  if (!settings || !draft) return <p className="hint">Loading…</p>;

  const width = receiptWidthOf(settings.thermal_printer_width as string | undefined);
  const change = (update: (d: SalesTemplateDraft) => SalesTemplateDraft) => setDraft(update);

  return (
    <div className="te-editor" data-testid="receipt-template-editor">
      <div className="te-controls">
        <EditorGroup title="Page">
          <FontSettings draft={draft} onChange={change}>
            <div className="te-padding">
              <NumberBox label="Padding (px)" value={draft.padding} range={PADDING_RANGE} onChange={(padding) => change((d) => ({ ...d, padding }))} />
              <p className="hint">Applied on all sides of the printed receipt.</p>
            </div>
          </FontSettings>
        </EditorGroup>
        <EditorGroup title="Sections" hint="Drag a row to move it; the eye shows or hides it. Columns share a row only on office-paper documents.">
          <SectionList sections={draft.sections} editor="sales" onChange={(sections) => change((d) => ({ ...d, sections }))} />
        </EditorGroup>
        <EditorGroup title="Promo voucher defaults" hint="Used by vouchers printed for the customer's next visit that set no message or position of their own.">
          <div className="te-promo">
            <label className="te-field">
              <span>Message</span>
              <input value={draft.promoMessage} placeholder={SAMPLE_PROMO_MESSAGE} onChange={(event) => change((d) => ({ ...d, promoMessage: event.target.value }))} />
            </label>
            <label className="te-field">
              <span>Position</span>
              <select value={draft.promoPosition} onChange={(event) => change((d) => ({ ...d, promoPosition: event.target.value as PromoLayoutPosition }))}>
                {PROMO_LAYOUT_POSITIONS.map((position) => (
                  <option key={position} value={position}>
                    {PROMO_POSITION_LABELS[position]}
                  </option>
                ))}
              </select>
            </label>
          </div>
        </EditorGroup>
        <EditorGroup title="Custom lines" hint="Printed after the sections.">
          <CustomLinesEditor lines={draft.customLines} placeholders={SALES_PLACEHOLDERS} onChange={(customLines) => change((d) => ({ ...d, customLines }))} />
        </EditorGroup>
        <div className="te-save">
          <button type="button" className="primary" disabled={saving} onClick={() => void save(salesTemplatePatch(draft), 'Receipt template saved.')}>
            {saving ? 'Saving…' : 'Save Receipt Template'}
          </button>
          <button type="button" disabled={saving} onClick={() => reset({ ...draft, sections: salesTemplateDraft({}).sections, customLines: [] })}>
            Restore Default Layout
          </button>
          {dirty ? <span className="te-dirty">Unsaved changes</span> : null}
          <SaveMessage message={message} />
        </div>
      </div>
      <div className="te-preview" aria-label="Receipt preview">
        <h3>
          Preview <span className="hint">({width} paper, sample sale)</span>
        </h3>
        <ReceiptPreviewFrame html={shownHtml} width={THERMAL_WIDTH_DOTS[width]} resetKey={width} />
      </div>
    </div>
  );
}
