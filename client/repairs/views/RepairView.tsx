/** One repair: its details, status, notes, photos, warranty jobs, payment state, and its delete. */
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import type { CurrentStaff, SessionUser } from '../../core/data/session-context';
import { formatMoney } from '../../core/data/settings-store';
import { formatDate, formatDateTime } from '../../core/logic/format';
import { useSettings } from '../../core/views/SettingsProvider';
import { useStatusToast } from '../../core/views/StatusToast';
import { sendRepairsToTill, type PaymentRepair } from '../data/repair-payments';
import { addRepairNote, changeRepairStatus, createWarrantyRepair, markRepair, refreshRepairFromServer } from '../data/repair-store';
import { isShopAdministrator } from '../data/shop-access';
import { MANAGER_PIN_NEEDED, MANAGER_PIN_PROMPT, repairDeleteAccess } from '../logic/delete-rules';
import { CHECKLIST_ITEMS, lockTypeOf, LOCK_TYPES, parsePattern } from '../logic/intake-checklist';
import { issueAsShown } from '../logic/notes';
import { repairGrandTotal, repairPaymentText } from '../logic/repair-money';
import { fullName } from '../logic/repair-list';
import type { Repair } from '../logic/repair-record';
import { balancePrompt, closedBalanceFields, type BalanceChoice } from '../logic/status-change';
import { getRepairStatuses, normaliseStatusKey, repairStatusLabel } from '../logic/statuses';
import { NO_STAFF_FOR_WARRANTY } from '../logic/warranty';
import { ChoiceDialog, ManagerPinDialog, NoteLog, PatternGrid, Sheet, StatusBadge, useOnline } from './parts';
import { PhotoPanel } from './PhotoPanel';
import { RepairPaymentPanel } from './RepairPaymentPanel';
import { tillBasketAmountOf } from './use-till-repairs';

export interface RepairViewProps {
  shopId: string;
  repair: Repair;
  repairs: readonly Repair[];
  user: SessionUser;
  staff: CurrentStaff | null;
  settings: Record<string, unknown> | null;
  paid: number;
  onChanged: (repair: Repair) => void;
  onEdit: (repair: Repair) => void;
  onOpen: (repair: Repair) => void;
  onDelete: (repair: Repair) => Promise<void>;
  onClose: () => void;
}

export function RepairView({ shopId, repair, repairs, user, staff, settings, paid, onChanged, onEdit, onOpen, onDelete, onClose }: RepairViewProps) {
  const { showStatus } = useStatusToast();
  const { vatRate } = useSettings();
  const navigate = useNavigate();
  const online = useOnline();
  const [revealed, setRevealed] = useState(false);
  const [note, setNote] = useState('');
  const [issue, setIssue] = useState('');
  const [prompt, setPrompt] = useState<{ status: string; title: string; text: string; choices: Array<{ key: BalanceChoice; label: string }> } | null>(null);
  const [deleting, setDeleting] = useState<'confirm' | 'pin' | null>(null);
  const context = { shopId, staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings };

  useEffect(() => {
    let live = true;
    void refreshRepairFromServer(shopId, repair.id)
      .then((fresh) => {
        if (live && fresh && fresh.updated_at !== repair.updated_at) onChanged(fresh);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
    // Once per repair opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repair.id, shopId, online]);

  const total = repairGrandTotal(repair);
  const outstanding = Math.max(0, Math.round((total - paid) * 100) / 100);
  const parent = repair.parent_repair_id ? repairs.find((r) => r.id === repair.parent_repair_id) : null;
  const children = useMemo(() => repairs.filter((r) => r.parent_repair_id === repair.id), [repair.id, repairs]);
  const lock = lockTypeOf(repair);
  const batch = useMemo(() => (repair.intake_batch_id ? repairs.filter((r) => r.intake_batch_id === repair.intake_batch_id) : []), [repair.intake_batch_id, repairs]);
  const inBasket = useMemo(() => tillBasketAmountOf(repair.id), [repair.id]);

  const applyStatus = async (status: string, choice: BalanceChoice | null) => {
    try {
      const extra = choice === 'no_charge' ? closedBalanceFields(repair, false) : choice === 'charge_item' ? closedBalanceFields(repair, true) : undefined;
      const next = await changeRepairStatus(repair, status, context, { extra });
      onChanged(next);
      showStatus(`Status changed to ${repairStatusLabel(status, settings)}.`);
      if (choice === 'pay') sendRepairsToTill([next], null, 'view_payment', navigate);
      if (choice === 'charge_item') navigate(`/pos?repair_ticket=${encodeURIComponent(next.ticket_number ?? '')}&repair_payment=charge`);
    } catch {
      showStatus('Could not change the status.');
    }
  };

  const chooseStatus = (status: string) => {
    if (normaliseStatusKey(status) === normaliseStatusKey(repair.status)) return;
    const question = balancePrompt(status, outstanding, repair.ticket_number ?? '', formatMoney);
    if (question) setPrompt({ status, ...question });
    else void applyStatus(status, null);
  };

  const startDelete = async () => {
    const admin = await isShopAdministrator(shopId, user.id);
    const access = repairDeleteAccess(admin, staff?.role, settings);
    if (access === 'allowed') setDeleting('confirm');
    else if (access === 'manager-pin') setDeleting('pin');
    else showStatus(MANAGER_PIN_NEEDED);
  };

  const addNote = async (field: 'technician_notes' | 'customer_reported_issue') => {
    const text = (field === 'technician_notes' ? note : issue).trim();
    if (!text) return;
    const next = await addRepairNote(repair, field, text, shopId, staff?.name ?? null);
    onChanged(next);
    if (field === 'technician_notes') setNote('');
    else setIssue('');
    showStatus(field === 'technician_notes' ? 'Note added.' : 'Customer issue added.');
  };

  const warranty = async () => {
    const by = staff ?? (repair.staff_id ? { id: repair.staff_id, name: repair.staff_member ?? '' } : null);
    if (!by?.name) return showStatus(NO_STAFF_FOR_WARRANTY);
    try {
      const result = await createWarrantyRepair(repair, { id: by.id ?? null, name: by.name }, shopId, settings);
      showStatus(`Warranty repair ${result.repair.ticket_number} linked to ${repair.ticket_number}${result.cloudSynced ? '' : ' (offline — will sync)'}.`);
      onEdit(result.repair);
    } catch {
      showStatus('Failed to create warranty repair.');
    }
  };

  const mark = async (status: 'ready' | 'collected') => {
    try {
      const result = await markRepair(repair, status, context);
      onChanged(result.repair);
      if (result.error) return showStatus(result.error);
      showStatus(status === 'ready' ? 'Repair marked as ready for collection.' : 'Repair marked as collected.');
    } catch {
      showStatus(status === 'ready' ? 'Failed to mark ready.' : 'Failed to mark collected.');
    }
  };

  const status = normaliseStatusKey(repair.status);
  return (
    <Sheet
      title={
        <>
          <span className="ticket">{repair.ticket_number}</span> · {repair.device_make} {repair.device_model}
        </>
      }
      onClose={onClose}
      testId="repair-view"
      footer={
        <>
          <button type="button" onClick={() => void startDelete()} style={{ marginRight: 'auto', color: 'var(--warn)' }}>
            Delete
          </button>
          <button type="button" onClick={() => void warranty()}>
            Create warranty repair
          </button>
          {status !== 'ready' && status !== 'collected' ? (
            <button type="button" onClick={() => void mark('ready')}>
              Mark as ready
            </button>
          ) : null}
          {status !== 'collected' ? (
            <button type="button" onClick={() => void mark('collected')}>
              Mark Collected
            </button>
          ) : null}
          <button type="button" className="primary" onClick={() => onEdit(repair)}>
            Edit
          </button>
        </>
      }
    >
      <div className="status-control">
        <StatusBadge status={repair.status} settings={settings} />
        <label className="inline">
          <span className="hint">Change status</span>
          <select aria-label="Status" value={status} onChange={(e) => chooseStatus(e.target.value)}>
            {getRepairStatuses(settings).map((s) => (
              <option key={s.key} value={s.key}>
                {s.label}
              </option>
            ))}
            {!getRepairStatuses(settings).some((s) => s.key === status) ? <option value={status}>{repairStatusLabel(status, settings)}</option> : null}
          </select>
        </label>
        {repair._syncStatus === 'pending' ? <span className="hint">Waiting to sync</span> : null}
      </div>
      <div className="view-grid">
        <div className="card">
          <dl className="facts" data-testid="repair-facts">
            <dt>Customer</dt>
            <dd>{fullName(repair) || repair.company_name || '—'}</dd>
            {repair.company_name ? (
              <>
                <dt>Company</dt>
                <dd>{repair.company_name}</dd>
              </>
            ) : null}
            <dt>Mobile</dt>
            <dd>{repair.mobile || '—'}</dd>
            <dt>Email</dt>
            <dd>{repair.email || '—'}</dd>
            <dt>Device</dt>
            <dd>
              {repair.device_make} {repair.device_model}
              {repair.colour ? ` · ${repair.colour}` : ''}
            </dd>
            <dt>IMEI / serial</dt>
            <dd>{[repair.imei, repair.serial_number].filter(Boolean).join(' · ') || '—'}</dd>
            <dt>Lock</dt>
            <dd>
              {LOCK_TYPES.find((l) => l.key === lock)?.label}
              {lock !== 'none' ? (
                <>
                  {' '}
                  {revealed ? (
                    lock === 'pattern' ? (
                      <PatternGrid dots={parsePattern(repair.lock_pattern)} testId="pattern-view" />
                    ) : (
                      <span className="secret" data-testid="passcode">
                        {repair.pin}
                      </span>
                    )
                  ) : (
                    <span className="secret">••••••</span>
                  )}{' '}
                  <button type="button" className="link-button" onClick={() => setRevealed(!revealed)}>
                    {revealed ? 'Hide' : 'Reveal'}
                  </button>
                </>
              ) : null}
            </dd>
            <dt>Booked in</dt>
            <dd>
              {formatDateTime(repair.created_at)} by {repair.staff_member || '—'}
            </dd>
            {repair.ready_by_staff_name ? (
              <>
                <dt>Ready</dt>
                <dd>by {repair.ready_by_staff_name}</dd>
              </>
            ) : null}
            {repair.collected_at ? (
              <>
                <dt>Collected</dt>
                <dd>
                  {formatDateTime(repair.collected_at)} by {repair.collected_by_staff_name || '—'}
                </dd>
              </>
            ) : null}
            {repair.warranty_expiry ? (
              <>
                <dt>Warranty until</dt>
                <dd>{formatDate(repair.warranty_expiry)}</dd>
              </>
            ) : null}
            <dt>Price</dt>
            <dd>
              {formatMoney(total)} · <span data-testid="payment-text">{repairPaymentText(repair, total, paid)}</span>
              {outstanding > 0.009 ? ` · Outstanding ${formatMoney(outstanding)}` : ''}
            </dd>
          </dl>
          <RepairPaymentPanel
            repair={repair as PaymentRepair}
            batch={batch as PaymentRepair[]}
            shopId={shopId}
            settings={settings ?? {}}
            staff={staff}
            vatRate={vatRate}
            inBasket={inBasket}
            navigate={navigate}
            onMessage={showStatus}
          />
          {parent || children.length ? (
            <div style={{ marginTop: '0.75rem' }}>
              {parent ? (
                <p>
                  Warranty for original ticket{' '}
                  <button type="button" className="link-button" onClick={() => onOpen(parent)}>
                    {parent.ticket_number}
                  </button>
                </p>
              ) : null}
              {children.length ? (
                <ul className="links-list" data-testid="linked-repairs">
                  {children.map((child) => (
                    <li key={child.id}>
                      {child.is_warranty ? 'Warranty' : 'Follow-up'}{' '}
                      <button type="button" className="link-button" onClick={() => onOpen(child)}>
                        {child.ticket_number}
                      </button>{' '}
                      · {repairStatusLabel(child.status, settings)}
                    </li>
                  ))}
                </ul>
              ) : null}
            </div>
          ) : null}
        </div>
        <div className="card">
          <h3>Customer reported issue</h3>
          <NoteLog log={issueAsShown(repair.customer_reported_issue, repair.device_in_possession)} testId="issue-log" />
          <div className="note-add">
            <input aria-label="Add customer issue" value={issue} onChange={(e) => setIssue(e.target.value)} placeholder="Add to the customer's issue" />
            <button type="button" disabled={!issue.trim()} onClick={() => void addNote('customer_reported_issue')}>
              Add
            </button>
          </div>
          <h3 style={{ marginTop: '1rem' }}>Technician notes</h3>
          <NoteLog log={repair.technician_notes} testId="notes-log" />
          <div className="note-add">
            <input aria-label="Add technician note" value={note} onChange={(e) => setNote(e.target.value)} placeholder="Add a technician note" />
            <button type="button" disabled={!note.trim()} onClick={() => void addNote('technician_notes')}>
              Add
            </button>
          </div>
        </div>
      </div>
      {repair.repair_items?.length ? (
        <div className="card">
          <h3>Parts, services and accessories</h3>
          <table className="item-table">
            <tbody>
              {repair.repair_items.map((item, i) => (
                <tr key={i}>
                  <td>{item.name}</td>
                  <td>{item.item_kind === 'accessory' ? 'Accessory' : 'Repair'}</td>
                  <td className="num">× {item.qty}</td>
                  <td className="num">{formatMoney(item.price * item.qty)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      {repair.master_untested === false ? (
        <div className="card">
          <h3>Intake checklist</h3>
          <div className="checklist">
            {CHECKLIST_ITEMS.map((item) => (
              <div key={item.key} className="checklist-row">
                {item.label}
                <strong>{repair.intake_checklist?.[item.key] ?? 'UNTESTED'}</strong>
              </div>
            ))}
          </div>
        </div>
      ) : null}
      <div className="card">
        <PhotoPanel shopId={shopId} repairId={repair.id} />
      </div>
      {prompt ? (
        <ChoiceDialog
          title={prompt.title}
          text={prompt.text}
          choices={prompt.choices}
          testId="balance-prompt"
          onChoose={(key) => {
            const chosen = prompt;
            setPrompt(null);
            if (!key || key === 'cancel') return;
            void applyStatus(chosen.status, key);
          }}
        />
      ) : null}
      {deleting === 'pin' ? <ManagerPinDialog hash={settings?.refund_auth_pin} prompt={MANAGER_PIN_PROMPT} onClose={() => setDeleting(null)} onAccepted={() => setDeleting('confirm')} /> : null}
      {deleting === 'confirm' ? (
        <ChoiceDialog
          title="Delete Repair?"
          text={`You are about to permanently delete repair #${repair.ticket_number}. This action cannot be undone.`}
          choices={[
            { key: 'delete', label: 'Delete' },
            { key: 'cancel', label: 'Cancel' },
          ]}
          testId="delete-confirm"
          onChoose={(key) => {
            setDeleting(null);
            if (key === 'delete') void onDelete(repair);
          }}
        />
      ) : null}
    </Sheet>
  );
}
