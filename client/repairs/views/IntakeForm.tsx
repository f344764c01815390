/**
 * The intake form: books a device in (or edits a repair), keeps a draft while
 * a new intake is open, and walks a new repair through payment, ticket and
 * label before it closes.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { getSyncEngine, pushSyncWithRetry } from '../../core/data/local-store';
import type { CurrentStaff, SessionUser } from '../../core/data/session-context';
import { formatMoney } from '../../core/data/settings-store';
import { fromPennies, toPennies } from '../../core/logic/money';
import { shopTypeProfile } from '../../core/logic/shop-type-profiles';
import { useScreenLock } from '../../core/views/ScreenLock';
import { useStatusToast } from '../../core/views/StatusToast';
import { sendRepairsToTill, type PaymentRepair } from '../data/repair-payments';
import { loadDisplayNames, storeDisplayNames } from '../data/device-display';
import { printRepairLabel, printRepairTicket } from '../data/documents';
import type { DraftStore } from '../data/drafts';
import { linkCustomerForSave, refreshCustomerTotals } from '../data/customers';
import { markRepair } from '../data/repair-store';
import type { PickerCatalogue } from '../data/stock-items';
import { previousContactChoices, type CustomerLike } from '../logic/customer-link';
import { canonicalMake, canonicalModel, displayMake, displayModel, learnDisplayNames, MAKES, normaliseName, tableModels } from '../logic/device-names';
import { appendTimestampedNote } from '../logic/notes';
import { assembleRepairFields, draftDataOf, emptyIntakeForm, formFromDraft, formFromRepair, hasDraftContent, nextDeviceForm, validateIntake, type IntakeFormData } from '../logic/intake-form';
import { jobQuote, shopRepairCategory } from '../logic/repair-items';
import { repairBalance, repairGrandTotal } from '../logic/repair-money';
import type { Repair } from '../logic/repair-record';
import { defaultWarrantyDays, statusChangeFields } from '../logic/status-change';
import { getRepairStatuses } from '../logic/statuses';
import { makeTicketNumber, pickRepairId } from '../logic/tickets';
import { ChecklistSection, CustomerSection, CustomFieldsSection, DeviceSection, ExtrasSection, ItemsSection, LockSection, LogSection, type Update } from './intake-sections';
import { PaymentOptions } from './PaymentOptions';
import { PhotoPanel } from './PhotoPanel';
import { Sheet, StaffPinDialog, useOnline } from './parts';

/** How often an open new intake is checked for a draft to keep. */
const DRAFT_CHECK_MS = 2000;

export type IntakeMode = { kind: 'new'; draftId?: string; data?: Record<string, unknown> } | { kind: 'edit'; repair: Repair };

type Step = 'form' | 'payment' | 'ticket' | 'label';

export const openIntakeKey = (shopId: string) => `tillora-open-intake-${shopId}`;

export interface IntakeFormProps {
  shopId: string;
  shopType: string | null;
  user: SessionUser;
  staff: CurrentStaff | null;
  settings: Record<string, unknown> | null;
  mode: IntakeMode;
  repairs: readonly Repair[];
  customers: readonly CustomerLike[];
  catalogue: PickerCatalogue;
  drafts: DraftStore;
  /** Continue a new intake at this step (after the till took its payment). */
  resumeAt?: { repair: Repair; step: 'label' };
  onClose: () => void;
  onSaved: (repair: Repair) => void;
  /** The form registers its scan handler here while it is open. */
  registerScan: (handler: ((code: string) => void) | null) => void;
  onScanItem: (code: string, form: IntakeFormData, update: Update, pickerMode: 'repair' | 'accessory') => Promise<void>;
}

function freshDraftId(repairs: readonly Repair[]): string {
  const taken = new Set(repairs.map((r) => String(r.ticket_number ?? '').toLowerCase()));
  return pickRepairId(() => getSyncEngine().context.makeId(), new Date(), (ticket) => taken.has(ticket.toLowerCase()));
}

export function IntakeForm(props: IntakeFormProps) {
  const { shopId, settings, mode, repairs, staff, user, drafts } = props;
  const { showStatus } = useStatusToast();
  const screenLock = useScreenLock();
  const navigate = useNavigate();
  const online = useOnline();
  const profile = shopTypeProfile(props.shopType);
  const warrantyDays = defaultWarrantyDays(settings);
  const editing = mode.kind === 'edit' ? mode.repair : null;

  const [form, setForm] = useState<IntakeFormData>(() => {
    if (mode.kind === 'edit') return formFromRepair(mode.repair, warrantyDays);
    const base = mode.data ? formFromDraft(mode.data, warrantyDays) : emptyIntakeForm(warrantyDays);
    return staff && !base.staff_id ? { ...base, staff_id: staff.id, staff_member: staff.name } : base;
  });
  const [draftId, setDraftId] = useState<string>(() => (mode.kind === 'edit' ? mode.repair.id : (mode.draftId ?? freshDraftId(repairs))));
  const [touched, setTouched] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [step, setStep] = useState<Step>(props.resumeAt ? props.resumeAt.step : 'form');
  const [saved, setSaved] = useState<Repair | null>(props.resumeAt?.repair ?? null);
  const [pickStaff, setPickStaff] = useState(false);
  const [pickerMode, setPickerMode] = useState<'repair' | 'accessory'>('repair');
  const [sessionMakes, setSessionMakes] = useState<string[]>([]);
  const [sessionModels, setSessionModels] = useState<string[]>([]);
  const [names, setNames] = useState(() => loadDisplayNames(shopId));
  const savingRef = useRef(false);
  const lastDraftJson = useRef<string>('');
  const formRef = useRef(form);
  useEffect(() => {
    formRef.current = form;
  }, [form]);

  const update: Update = useCallback((patch) => {
    setTouched(true);
    setForm((current) => {
      const next = { ...current, ...patch };
      // While repair-work lines are present the quote follows their sum.
      if (patch.repair_items && next.repair_items.some((item) => item.item_kind === 'repair')) next.quoted_price = String(jobQuote(next.repair_items, 0));
      return next;
    });
  }, []);

  // Scans while the form is open add stock items.
  useEffect(() => {
    if (step !== 'form') return props.registerScan(null);
    props.registerScan((code) => void props.onScanItem(code, formRef.current, update, pickerMode));
    return () => props.registerScan(null);
  }, [props, update, pickerMode, step]);

  const makeOptions = useMemo(() => {
    const all = new Map<string, string>();
    const add = (make: string) => {
      const canonical = canonicalMake(make);
      if (canonical) all.set(normaliseName(canonical), displayMake(canonical, names));
    };
    MAKES.forEach((m) => add(m.name));
    repairs.forEach((r) => r.device_make && add(r.device_make));
    sessionMakes.forEach(add);
    return [...all.values()].sort((a, b) => a.localeCompare(b));
  }, [names, repairs, sessionMakes]);

  const modelOptions = useMemo(() => {
    const make = canonicalMake(form.device_make);
    const all = new Map<string, string>();
    const add = (model: string) => {
      const canonical = canonicalModel(make, model);
      if (canonical) all.set(normaliseName(canonical), displayModel(make, canonical, names));
    };
    tableModels(make).forEach((m) => add(m.name));
    repairs.filter((r) => normaliseName(canonicalMake(r.device_make)) === normaliseName(make)).forEach((r) => r.device_model && add(r.device_model));
    sessionModels.forEach(add);
    if (form.device_model.trim()) add(form.device_model);
    return [...all.values()].sort((a, b) => a.localeCompare(b));
  }, [form.device_make, form.device_model, names, repairs, sessionModels]);

  const author = useMemo(() => ({ userId: user.id, userName: staff?.name || user.email || 'Unknown', staffId: staff?.id ?? null, staffName: staff?.name ?? null }), [staff, user]);

  // A new intake keeps a draft once touched; an emptied form drops it.
  useEffect(() => {
    if (mode.kind !== 'new' || step !== 'form' || !touched) return;
    const timer = setInterval(() => {
      const data = draftDataOf(formRef.current);
      if (!hasDraftContent(data)) {
        drafts.cancelAutoSave();
        if (lastDraftJson.current) void drafts.deleteDraft(shopId, draftId);
        lastDraftJson.current = '';
        return;
      }
      const json = JSON.stringify(data);
      if (json === lastDraftJson.current) return;
      lastDraftJson.current = json;
      void drafts.autoSave(shopId, author, draftId, data);
    }, DRAFT_CHECK_MS);
    return () => clearInterval(timer);
  }, [author, draftId, drafts, mode.kind, shopId, step, touched]);

  const close = useCallback(async () => {
    if (mode.kind === 'new' && step === 'form' && touched) {
      const data = draftDataOf(formRef.current);
      if (hasDraftContent(data)) await drafts.saveDraft(shopId, author, draftId, data).catch(() => null);
      else if (lastDraftJson.current) await drafts.deleteDraft(shopId, draftId).catch(() => undefined);
    }
    if (step !== 'form') {
      window.sessionStorage.removeItem(openIntakeKey(shopId));
      const seconds = Number(settings?.screen_lock_after_repair_seconds ?? 10);
      if (seconds > 0) screenLock.scheduleLock(seconds * 1000);
    }
    props.onClose();
  }, [author, draftId, drafts, mode.kind, props, screenLock, settings, shopId, step, touched]);

  const batch = useMemo(() => {
    const id = form.intake_batch_id;
    if (!id) return [];
    return repairs.filter((r) => r.intake_batch_id === id).sort((a, b) => (a.intake_batch_index ?? 0) - (b.intake_batch_index ?? 0));
  }, [form.intake_batch_id, repairs]);

  const save = async (addAnother: boolean) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    try {
      const current = formRef.current;
      const invalid = validateIntake(current, makeOptions, modelOptions);
      if (invalid) {
        setError(invalid);
        showStatus(invalid);
        return;
      }
      const learned = learnDisplayNames(names, current.device_make, current.device_model);
      const shown = learned ?? names;
      if (learned) {
        storeDisplayNames(shopId, learned);
        setNames(learned);
      }
      const isNew = mode.kind === 'new';
      const customerId = await linkCustomerForSave(shopId, current, isNew);
      const now = new Date();
      const stampName = current.staff_member || staff?.name || null;
      const { fields } = assembleRepairFields(
        { ...current, customer_id: customerId },
        { stampName, defaultWarrantyDays: warrantyDays, now, existing: editing, displayMake: (m) => displayMake(m, shown), displayModel: (m, mo) => displayModel(m, mo, shown) },
      );
      delete fields.amount_paid;
      delete fields.deposit_amount;
      if (editing) {
        // A status chosen here has the same side effects as anywhere else (collected: time and warranty).
        const statusFields = fields.status && fields.status !== editing.status ? statusChangeFields(editing, fields.status, { staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings, note: false }, now) : {};
        const record = { ...fields, ...statusFields, technician_notes: fields.technician_notes } as Repair;
        getSyncEngine()
          .repairStorage.saveRepair(shopId, editing.id, record as unknown as Record<string, unknown>)
          .catch((e: unknown) => showStatus(e instanceof Error && e.message ? e.message : 'Could not save the repair.'));
        props.onSaved({ ...editing, ...record });
        showStatus('Repair saved.');
        props.onClose();
        return;
      }
      let batchId = current.intake_batch_id ?? null;
      let batchIndex: number | null = null;
      if (addAnother || batchId) {
        batchId = batchId ?? getSyncEngine().context.makeId();
        batchIndex = repairs.filter((r) => r.intake_batch_id === batchId).length;
      }
      const { repair } = await getSyncEngine().repairStorage.createRepair(shopId, { ...fields, intake_batch_id: batchId, intake_batch_index: batchIndex } as Record<string, unknown>, draftId);
      drafts.cancelAutoSave();
      lastDraftJson.current = '';
      await drafts.finalizeDraft(shopId, draftId).catch(() => undefined);
      if (customerId) await refreshCustomerTotals(shopId, customerId).catch(() => undefined);
      if (online) {
        void getSyncEngine()
          .repairStorage.forcePushRepairs(shopId)
          .then(() => pushSyncWithRetry(8, 1500, shopId));
      }
      const savedRepair = repair as unknown as Repair;
      props.onSaved(savedRepair);
      if (addAnother) {
        const next = nextDeviceForm({ ...current, customer_id: customerId, intake_batch_id: batchId }, warrantyDays);
        setForm(next);
        setTouched(false);
        setDraftId(freshDraftId([...repairs, savedRepair]));
        showStatus('Device saved. Add another device or tap Save repair when finished.');
        return;
      }
      window.sessionStorage.setItem(openIntakeKey(shopId), savedRepair.id);
      setSaved(savedRepair);
      setStep('payment');
      showStatus(`Repair saved. Ticket: ${savedRepair.ticket_number} — choose payment option below.`);
    } catch (e) {
      const message = e instanceof Error && e.message ? e.message : 'Could not save the repair.';
      setError(message);
      showStatus(message);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const mark = async (status: 'ready' | 'collected') => {
    if (!editing) return;
    try {
      const result = await markRepair(editing, status, { shopId, staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings });
      if (result.error) return showStatus(result.error);
      props.onSaved(result.repair);
      showStatus(status === 'ready' ? 'Repair marked as ready for collection.' : 'Repair marked as collected.');
      props.onClose();
    } catch {
      showStatus(status === 'ready' ? 'Failed to mark ready.' : 'Failed to mark collected.');
    }
  };

  const addLog = (field: 'customer_reported_issue' | 'technician_notes', pending: 'pending_issue' | 'pending_note') => {
    const text = form[pending].trim();
    if (!text) return;
    update({ [field]: appendTimestampedNote(form[field], text, form.staff_member || staff?.name || null), [pending]: '' } as Partial<IntakeFormData>);
  };

  const quote = jobQuote(form.repair_items, Number(form.quoted_price) || 0);
  const itemsDriveQuote = form.repair_items.some((item) => item.item_kind === 'repair');
  const batchTotal = fromPennies(
    batch.reduce((sum, r) => sum + toPennies(r.quoted_price ?? 0), 0) +
      (batch.some((r) => normaliseName(r.device_make) === normaliseName(form.device_make) && normaliseName(r.device_model) === normaliseName(form.device_model) && (r.imei ?? '') === form.imei) ? 0 : toPennies(quote)),
  );
  const extras = Array.isArray(settings?.repair_extras) ? (settings.repair_extras as Array<{ key: string; label: string }>) : [];
  const previousContacts = useMemo(() => {
    const customer = props.customers.find((c) => c.id === form.customer_id) ?? null;
    const others = form.customer_id ? repairs.filter((r) => r.customer_id === form.customer_id && r.id !== editing?.id) : [];
    return previousContactChoices(customer, others, form.mobile, form.email);
  }, [editing?.id, form.customer_id, form.email, form.mobile, props.customers, repairs]);

  if (step !== 'form' && saved) {
    const intake = saved.intake_batch_id ? [saved, ...repairs.filter((r) => r.intake_batch_id === saved.intake_batch_id && r.id !== saved.id)] : [saved];
    return <AfterSave step={step} repair={saved} intake={intake} settings={settings} onStep={setStep} onClose={() => void close()} navigate={navigate} />;
  }

  const title = editing ? `Edit repair ${editing.ticket_number ?? ''}` : 'Book in a device';
  return (
    <Sheet
      title={title}
      onClose={() => void close()}
      testId="intake-form"
      footer={
        <>
          {error ? <p className="form-error" role="alert" style={{ marginRight: 'auto' }}>{error}</p> : null}
          {editing ? (
            <>
              <button type="button" onClick={() => void mark('ready')}>
                Mark as ready
              </button>
              <button type="button" onClick={() => void mark('collected')}>
                Mark Collected
              </button>
            </>
          ) : (
            <button type="button" disabled={saving} onClick={() => void save(true)}>
              Save &amp; add another device
            </button>
          )}
          <button type="button" onClick={() => void close()}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={saving} onClick={() => void save(false)}>
            {saving ? 'Saving…' : 'Save repair'}
          </button>
        </>
      }
    >
      {batch.length ? (
        <div className="card" data-testid="intake-batch">
          <h3>Devices on this intake</h3>
          <ul className="links-list">
            {batch.map((r) => (
              <li key={r.id}>
                {r.ticket_number} — {r.device_make} {r.device_model} · {formatMoney(Number(r.quoted_price ?? 0))}
              </li>
            ))}
          </ul>
          <p className="hint">Total quoted on this intake: {formatMoney(batchTotal)}</p>
        </div>
      ) : null}
      <div className="card inline" style={{ justifyContent: 'space-between' }}>
        <span>
          Booked in by <strong data-testid="booked-by">{form.staff_member || '—'}</strong>
        </span>
        <button type="button" onClick={() => setPickStaff(true)}>
          {form.staff_member ? 'Change (PIN)' : 'Select staff (PIN)'}
        </button>
      </div>
      <CustomerSection form={form} update={update} customers={props.customers} previousContacts={previousContacts} />
      <DeviceSection
        form={form}
        update={update}
        makeOptions={makeOptions}
        modelOptions={modelOptions}
        idLabel={profile.idFieldLabel}
        idPlaceholder={profile.idFieldPlaceholder}
        onNewMake={(name) => {
          setSessionMakes((m) => [...m, name]);
          update({ device_make: name });
        }}
        onNewModel={(name) => {
          setSessionModels((m) => [...m, name]);
          update({ device_model: name });
        }}
      />
      <LockSection form={form} update={update} />
      <LogSection
        title="Customer reported issue"
        log={form.customer_reported_issue}
        pending={form.pending_issue}
        onPending={(text) => update({ pending_issue: text })}
        onAdd={() => addLog('customer_reported_issue', 'pending_issue')}
        placeholder={profile.exampleIssue}
        testId="issue-input"
      />
      <ItemsSection
        form={form}
        update={update}
        catalogue={props.catalogue}
        settings={settings}
        staff={staff}
        repairCategory={shopRepairCategory((settings?.inventory_categories as string[]) ?? [], props.catalogue.folderNames)}
        pickerMode={pickerMode}
        onPickerMode={setPickerMode}
        onError={showStatus}
      />
      <section className="card" aria-label="Price and status">
        <div className="form-grid">
          <label>
            <span>Quote (repair work)</span>
            <input name="quoted_price" type="number" min={0} step={0.01} value={form.quoted_price} disabled={itemsDriveQuote} onChange={(e) => update({ quoted_price: e.target.value })} />
          </label>
          <label>
            <span>Warranty (days)</span>
            <input name="warranty_period_days" type="number" min={0} step={1} value={form.warranty_period_days} onChange={(e) => update({ warranty_period_days: e.target.value })} />
          </label>
          {editing ? (
            <label>
              <span>Status</span>
              <select name="status" value={form.status} onChange={(e) => update({ status: e.target.value })}>
                {getRepairStatuses(settings).map((s) => (
                  <option key={s.key} value={s.key}>
                    {s.label}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          <div className="field">
            <span>Total with accessories</span>
            <strong>{formatMoney(repairGrandTotal({ quoted_price: quote, final_price: quote, repair_items: form.repair_items }))}</strong>
          </div>
        </div>
      </section>
      <ExtrasSection form={form} update={update} extras={extras} staff={staff} />
      <ChecklistSection form={form} update={update} />
      <LogSection
        title="Technician notes"
        log={form.technician_notes}
        pending={form.pending_note}
        onPending={(text) => update({ pending_note: text })}
        onAdd={() => addLog('technician_notes', 'pending_note')}
        placeholder="A note for the workshop"
        testId="note-input"
      />
      <CustomFieldsSection form={form} update={update} />
      <section className="card" aria-label="Photos">
        <PhotoPanel shopId={shopId} repairId={draftId} />
      </section>
      {pickStaff ? (
        <StaffPinDialog
          shopId={shopId}
          title="Who is booking this device in?"
          onClose={() => setPickStaff(false)}
          onStaff={(s) => {
            update({ staff_id: s.id, staff_member: s.name });
            setPickStaff(false);
          }}
        />
      ) : null}
    </Sheet>
  );
}

/** Payment, ticket and label after a new repair is saved; each can be skipped. */
function AfterSave({
  step,
  repair,
  intake,
  settings,
  onStep,
  onClose,
  navigate,
}: {
  step: Exclude<Step, 'form'>;
  repair: Repair;
  /** The devices booked in together (this one first); the options offer the unpaid ones. */
  intake: readonly Repair[];
  settings: Record<string, unknown> | null;
  onStep: (step: Step) => void;
  onClose: () => void;
  navigate: (to: string) => void;
}) {
  const { showStatus } = useStatusToast();
  const afterPayment = (): Step | null => (settings?.repair_intake_prompt_ticket !== false ? 'ticket' : settings?.repair_intake_prompt_label !== false ? 'label' : null);
  const afterTicket = (): Step | null => (settings?.repair_intake_prompt_label !== false ? 'label' : null);
  const go = (next: Step | null) => (next ? onStep(next) : onClose());
  const ticket = repair.ticket_number ?? makeTicketNumber(repair.id);
  const device = `${repair.device_make} ${repair.device_model}`.trim();
  if (step === 'payment') {
    const devices = intake.map((r) => ({ repair: r as PaymentRepair, balance: repairBalance(r as PaymentRepair, []).balanceDue }));
    return (
      <PaymentOptions
        device={devices[0]!}
        batch={devices}
        currency={typeof settings?.currency_code === 'string' && settings.currency_code ? settings.currency_code : 'GBP'}
        onSend={(repairs, deposit) => sendRepairsToTill(repairs, deposit, 'intake', navigate)}
        onSkip={() => go(afterPayment())}
        onClose={onClose}
      />
    );
  }
  const isTicket = step === 'ticket';
  return (
    <Sheet title={isTicket ? 'Print repair ticket?' : 'Print device label?'} onClose={onClose} testId={isTicket ? 'ticket-prompt' : 'label-prompt'} narrow>
      <p>
        Ticket <strong>{ticket}</strong> · {device}
      </p>
      <div className="choice-list">
        <button
          type="button"
          className="primary"
          onClick={async () => {
            const result = isTicket ? await printRepairTicket(repair) : await printRepairLabel(repair);
            if (!result.ok) return showStatus(result.error);
            go(isTicket ? afterTicket() : null);
          }}
        >
          {isTicket ? 'Print ticket' : 'Print label'}
        </button>
        <button type="button" onClick={() => go(isTicket ? afterTicket() : null)}>
          Skip
        </button>
      </div>
    </Sheet>
  );
}
