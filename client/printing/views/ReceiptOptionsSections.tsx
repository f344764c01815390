/**
 * Settings → Documents: "Receipt layout options", "Receipt QR code" and
 * "Email receipt subject". Each section saves only its own keys.
 */
import { useSettings } from '../../core/views/SettingsProvider';
import { receiptEmailSubject } from '../logic/receipt-from-transaction';
import {
  emailSubjectPatch,
  emailSubjectProblem,
  emailSubjectText,
  RECEIPT_LAYOUT_SWITCHES,
  receiptLayoutForm,
  receiptLayoutPatch,
  receiptQrForm,
  receiptQrPatch,
  receiptQrProblem,
  REPAIR_DISPLAY_CHOICES,
  type ReceiptAlignment,
  type RepairDisplay,
} from '../logic/receipt-options';
import { ALIGN_CHOICES } from '../logic/template-editor';
import { SaveMessage, useSettingsSave } from './settings-save';
import { EditorGroup, useTemplateDraft } from './TemplateEditorParts';

const asSubject = (settings: Record<string, unknown>) => emailSubjectText(settings);

function SaveRow({ label, saving, dirty, onSave, message }: { label: string; saving: boolean; dirty: boolean; onSave: () => void; message: ReturnType<typeof useSettingsSave>['message'] }) {
  return (
    <div className="te-save">
      <button type="button" className="primary" disabled={saving} onClick={onSave}>
        {saving ? 'Saving…' : label}
      </button>
      {dirty ? <span className="te-dirty">Unsaved changes</span> : null}
      <SaveMessage message={message} />
    </div>
  );
}

export function ReceiptLayoutOptions() {
  const { settings } = useSettings();
  const { draft: form, setDraft, dirty } = useTemplateDraft(settings, receiptLayoutForm, receiptLayoutPatch, 'receipt-layout');
  const { saving, message, save } = useSettingsSave();
  if (!settings || !form) return <p className="hint">Loading…</p>;
  const hasLogo = typeof settings.logo_url === 'string' && settings.logo_url.trim() !== '';
  return (
    <div className="te-options" data-testid="receipt-layout-options">
      <div className="te-option-groups">
        {RECEIPT_LAYOUT_SWITCHES.map(({ group, switches }) => (
          <EditorGroup key={group} title={group}>
            {switches.map((item) => (
              <label key={item.key} className="te-check">
                <input type="checkbox" checked={form.switches[item.key] ?? item.defaultOn} onChange={(event) => setDraft((f) => ({ ...f, switches: { ...f.switches, [item.key]: event.target.checked } }))} />
                <span>
                  {item.label}
                  {item.hint ? <small className="hint"> — {item.hint}</small> : null}
                </span>
              </label>
            ))}
            {group === 'Shop details' ? (
              <>
                <label className="te-check">
                  <input type="checkbox" checked={form.showLogo} disabled={!hasLogo && !form.showLogo} onChange={(event) => setDraft((f) => ({ ...f, showLogo: event.target.checked }))} />
                  <span>
                    Shop logo{hasLogo ? null : <small className="hint"> — upload a logo under Shop first</small>}
                  </span>
                </label>
                <label className="te-field">
                  <span>Shop details alignment (printer text)</span>
                  <select value={form.headerAlignment} onChange={(event) => setDraft((f) => ({ ...f, headerAlignment: event.target.value as ReceiptAlignment }))}>
                    {ALIGN_CHOICES.map((choice) => (
                      <option key={choice.value} value={choice.value}>
                        {choice.label}
                      </option>
                    ))}
                  </select>
                </label>
              </>
            ) : null}
            {group === 'Sale details' ? (
              <label className="te-field">
                <span>Staff name as</span>
                <select value={form.staffNameFormat} onChange={(event) => setDraft((f) => ({ ...f, staffNameFormat: event.target.value === 'first' ? 'first' : 'full' }))}>
                  <option value="full">Full name</option>
                  <option value="first">First name only</option>
                </select>
              </label>
            ) : null}
            {group === 'Items' ? (
              <label className="te-field">
                <span>Repairs sold at the till</span>
                <select value={form.repairDisplay} onChange={(event) => setDraft((f) => ({ ...f, repairDisplay: event.target.value as RepairDisplay }))}>
                  {REPAIR_DISPLAY_CHOICES.map((choice) => (
                    <option key={choice.value} value={choice.value}>
                      {choice.label}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
          </EditorGroup>
        ))}
      </div>
      <div className="te-option-groups">
        <EditorGroup title="Custom header">
          <label className="te-check">
            <input type="checkbox" checked={form.showCustomHeader} onChange={(event) => setDraft((f) => ({ ...f, showCustomHeader: event.target.checked }))} />
            <span>Print a custom header</span>
          </label>
          <textarea aria-label="Custom header text" rows={2} value={form.customHeader} placeholder="e.g. Open 7 days · 9am–6pm" onChange={(event) => setDraft((f) => ({ ...f, customHeader: event.target.value }))} />
        </EditorGroup>
        <EditorGroup title="Custom footer" hint="When on, it replaces the receipt footer text.">
          <label className="te-check">
            <input type="checkbox" checked={form.showCustomFooter} onChange={(event) => setDraft((f) => ({ ...f, showCustomFooter: event.target.checked }))} />
            <span>Print a custom footer</span>
          </label>
          <textarea aria-label="Custom footer text" rows={2} value={form.customFooter} placeholder="e.g. Returns within 14 days with this receipt" onChange={(event) => setDraft((f) => ({ ...f, customFooter: event.target.value }))} />
        </EditorGroup>
      </div>
      <SaveRow label="Save Layout Options" saving={saving} dirty={dirty} message={message} onSave={() => void save(receiptLayoutPatch(form), 'Receipt layout options saved.')} />
    </div>
  );
}

export function ReceiptQrSection() {
  const { settings } = useSettings();
  const { draft: form, setDraft, dirty } = useTemplateDraft(settings, receiptQrForm, receiptQrPatch, 'receipt-qr');
  const { saving, message, save, say } = useSettingsSave();
  if (!settings || !form) return <p className="hint">Loading…</p>;
  return (
    <div className="te-options te-narrow" data-testid="receipt-qr-settings">
      <label className="te-check">
        <input type="checkbox" checked={form.show} onChange={(event) => setDraft((f) => ({ ...f, show: event.target.checked }))} />
        <span>Print a QR code on receipts</span>
      </label>
      <label className="te-field">
        <span>Web address the QR code opens</span>
        <input type="url" value={form.url} placeholder="https://example.com/review" onChange={(event) => setDraft((f) => ({ ...f, url: event.target.value }))} />
      </label>
      <label className="te-field">
        <span>Text above the QR code</span>
        <textarea rows={2} value={form.message} placeholder="e.g. Scan to leave us a review" onChange={(event) => setDraft((f) => ({ ...f, message: event.target.value }))} />
      </label>
      <p className="hint">E-mailed receipts show the address as a link instead of the code.</p>
      <SaveRow
        label="Save QR Code"
        saving={saving}
        dirty={dirty}
        message={message}
        onSave={() => {
          const problem = receiptQrProblem(form);
          if (problem) say(problem);
          else void save(receiptQrPatch(form), 'Receipt QR code saved.');
        }}
      />
    </div>
  );
}

export function EmailSubjectSection() {
  const { settings } = useSettings();
  const { draft: subject, setDraft, dirty } = useTemplateDraft(settings, asSubject, emailSubjectPatch, 'email-subject');
  const { saving, message, save, say } = useSettingsSave();
  if (!settings || subject === null) return <p className="hint">Loading…</p>;
  const shopName = typeof settings.shop_name === 'string' && settings.shop_name ? settings.shop_name : 'Tillora POS';
  return (
    <div className="te-options te-narrow" data-testid="email-subject-settings">
      <label className="te-field">
        <span>Subject of e-mailed receipts</span>
        <input value={subject} onChange={(event) => setDraft(() => event.target.value)} />
      </label>
      <p className="hint">
        Placeholders: <code>{'{{receipt_number}} {{shop_name}}'}</code>. Example: <strong data-testid="email-subject-example">{receiptEmailSubject(subject, 'RCP-260522-1042', shopName)}</strong>
      </p>
      <SaveRow
        label="Save Subject"
        saving={saving}
        dirty={dirty}
        message={message}
        onSave={() => {
          const problem = emailSubjectProblem(subject);
          if (problem) say(problem);
          else void save(emailSubjectPatch(subject), 'Email receipt subject saved.');
        }}
      />
    </div>
  );
}
