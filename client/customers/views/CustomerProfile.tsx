/** A customer's profile: totals, contacts and address, all notes, and repair history. */
import { useEffect, useMemo, useState, type FormEvent } from 'react';
import { Link } from 'react-router';
import { formatMoney } from '../../core/data/settings-store';
import { formatDate } from '../../core/logic/format';
import { addCustomerNote, customerRepairs, saveCustomerNotes, updateCustomer, type CustomerRepair } from '../data/customers';
import { crmCustomerUrl, refreshCrmLink, unlinkCrmCustomer } from '../data/crm-link';
import { parseNoteEntries } from '../logic/customer-notes';
import { contactsOf, customerName, formFromCustomer, type Customer } from '../logic/customer-record';
import { phoneKey, emailKey } from '../logic/contact-match';
import { crmDisplayName, crmPhone, type CrmCustomer } from '../logic/crm-customers';
import { CustomerFormPanel } from './CustomerFormPanel';

type Tab = 'details' | 'notes' | 'history';

function Notes({ notes }: { notes: string | null | undefined }) {
  const entries = parseNoteEntries(notes);
  if (!entries.length) return <p className="hint">No customer notes on record.</p>;
  return (
    <ul className="note-list">
      {entries.map((entry, i) =>
        entry.kind === 'entry' ? (
          <li key={i} className="note-entry">
            <div className="note-meta">
              {entry.time}
              {entry.author ? ` — ${entry.author}` : ''}
            </div>
            <div className="note-text">{entry.text}</div>
          </li>
        ) : (
          <li key={i} className="note-plain">
            {entry.text}
          </li>
        ),
      )}
    </ul>
  );
}

/** Phone numbers and addresses found on the customer's repairs that are not already on their record. */
function alsoUsedOnRepairs(customer: Customer, repairs: readonly CustomerRepair[]): string[] {
  const known = new Set<string>();
  const add = (value: string | null | undefined, kind: 'phone' | 'email') => {
    const key = kind === 'phone' ? phoneKey(value) : emailKey(value);
    if (key) known.add(`${kind}:${key}`);
  };
  add(customer.mobile, 'phone');
  add(customer.email, 'email');
  for (const contact of contactsOf(customer.contacts)) add(contact.value, contact.type);
  const found: string[] = [];
  for (const repair of repairs) {
    for (const [value, kind] of [
      [repair.mobile, 'phone'],
      [repair.email, 'email'],
    ] as const) {
      const key = kind === 'phone' ? phoneKey(value) : emailKey(value);
      if (key && !known.has(`${kind}:${key}`)) {
        known.add(`${kind}:${key}`);
        found.push(String(value).trim());
      }
    }
  }
  return found;
}

export function CrmOnlyProfile({ crm, onBack }: { crm: CrmCustomer; onBack: () => void }) {
  const url = crmCustomerUrl(crm.id);
  return (
    <section className="customer-profile" data-testid="customer-profile">
      <button type="button" className="link-button" onClick={onBack}>
        ← All customers
      </button>
      <h2>{crmDisplayName(crm)}</h2>
      {crm.business_name ? <p className="hint">{crm.business_name}</p> : null}
      <p className="badge">CRM customer · read-only in POS</p>
      <p>This customer exists in Tillora CRM only. Open CRM to edit details, notes, and telecom records.</p>
      <dl className="detail-list">
        <dt>Phone</dt>
        <dd>{crmPhone(crm) ?? '—'}</dd>
        <dt>Email</dt>
        <dd>{crm.email ?? '—'}</dd>
      </dl>
      {url ? (
        <a href={url} target="_blank" rel="noreferrer">
          View in CRM
        </a>
      ) : null}
    </section>
  );
}

export function CustomerProfile({
  customer,
  crmId,
  staffName,
  online,
  onChanged,
  onBack,
}: {
  customer: Customer;
  /** The CRM customer linked to this one, when the shop is connected. */
  crmId: string | null;
  staffName: string | null;
  online: boolean;
  onChanged: (customer: Customer) => void;
  onBack: () => void;
}) {
  const [tab, setTab] = useState<Tab>('details');
  const [editing, setEditing] = useState(false);
  const [repairs, setRepairs] = useState<CustomerRepair[] | null>(null);
  const [noteText, setNoteText] = useState('');
  const [allNotes, setAllNotes] = useState<string | null>(null);
  const [message, setMessage] = useState<{ error?: string; notice?: string } | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let cancelled = false;
    void customerRepairs(customer.shop_id, customer.id).then((rows) => {
      if (!cancelled) setRepairs(rows);
    });
    return () => {
      cancelled = true;
    };
  }, [customer.shop_id, customer.id]);

  const contacts = contactsOf(customer.contacts);
  const alsoUsed = useMemo(() => alsoUsedOnRepairs(customer, repairs ?? []), [customer, repairs]);
  const crmUrl = crmId ? crmCustomerUrl(crmId) : null;
  const addressLines = [customer.address, customer.city, customer.postcode].filter((part) => part && String(part).trim());

  async function run(action: () => Promise<{ success: boolean; error?: string; customer?: Customer }>, done: string) {
    setBusy(true);
    setMessage(null);
    const result = await action();
    setBusy(false);
    if (!result.success) {
      setMessage({ error: result.error });
      return false;
    }
    if (result.customer) onChanged(result.customer);
    setMessage({ notice: done });
    return true;
  }

  async function addNote(event: FormEvent) {
    event.preventDefault();
    if (!noteText.trim()) return;
    if (await run(() => addCustomerNote(customer, noteText, staffName), 'Note added.')) setNoteText('');
  }

  if (editing) {
    return (
      <section className="customer-profile" data-testid="customer-profile">
        <CustomerFormPanel
          title="Edit Customer"
          saveLabel="Save Changes"
          initial={formFromCustomer(customer)}
          onCancel={() => setEditing(false)}
          onSave={async (form) => {
            const result = await updateCustomer(customer, form);
            if (!result.success) return result.error;
            if (result.customer) onChanged(result.customer);
            void refreshCrmLink(customer.shop_id, customer.id);
            setEditing(false);
            setMessage({ notice: 'Customer updated.' });
            return null;
          }}
        />
      </section>
    );
  }

  return (
    <section className="customer-profile" data-testid="customer-profile">
      <button type="button" className="link-button" onClick={onBack}>
        ← All customers
      </button>
      <div className="profile-head">
        <div>
          <h2>{customerName(customer)}</h2>
          {customer.company_name ? <p className="hint">{customer.company_name}</p> : null}
          <p className="hint">Customer since {formatDate(customer.created_at)}</p>
        </div>
        <button type="button" onClick={() => setEditing(true)} disabled={!online} title={online ? undefined : 'Editing a profile needs a connection'}>
          Edit
        </button>
      </div>
      {crmId ? (
        <div className="crm-box">
          <span>Also in Tillora CRM</span>
          <button
            type="button"
            onClick={() => void unlinkCrmCustomer(customer.shop_id, customer.id).then((r) => setMessage(r.ok ? { notice: 'Unlinked from CRM.' } : { error: r.error }))}
          >
            Unlink
          </button>
          {crmUrl ? (
            <a href={crmUrl} target="_blank" rel="noreferrer">
              View in CRM
            </a>
          ) : null}
        </div>
      ) : null}
      <div className="totals" data-testid="customer-totals">
        <div>
          <span>Total Spend</span>
          <strong>{formatMoney(Number(customer.total_spend) || 0)}</strong>
        </div>
        <div>
          <span>Repairs</span>
          <strong>{Number(customer.repair_count) || 0}</strong>
        </div>
        <div>
          <span>Last Visit</span>
          <strong>{formatDate(customer.last_visit)}</strong>
        </div>
      </div>
      {message?.error ? (
        <p className="form-error" role="alert">
          {message.error}
        </p>
      ) : message?.notice ? (
        <p className="form-success" role="status">
          {message.notice}
        </p>
      ) : null}
      <div className="profile-tabs" role="tablist">
        {(
          [
            ['details', 'Details'],
            ['notes', 'All Notes'],
            ['history', 'Repair History'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={tab === id ? 'active' : undefined} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>

      {tab === 'details' ? (
        <div className="profile-panel" role="tabpanel">
          <h3>Contacts</h3>
          {customer.mobile || customer.email || contacts.length ? (
            <dl className="detail-list">
              {customer.mobile ? (
                <>
                  <dt>Mobile</dt>
                  <dd>
                    <a href={`tel:${customer.mobile}`}>{customer.mobile}</a>
                  </dd>
                </>
              ) : null}
              {customer.email ? (
                <>
                  <dt>Email</dt>
                  <dd>
                    <a href={`mailto:${customer.email}`}>{customer.email}</a>
                  </dd>
                </>
              ) : null}
              {contacts.map((contact, i) => (
                <div key={i} className="detail-pair">
                  <dt>{contact.label}</dt>
                  <dd>{contact.value}</dd>
                </div>
              ))}
            </dl>
          ) : (
            <p className="hint">No contacts on record.</p>
          )}
          <h3>Address</h3>
          {addressLines.length ? <p className="address">{addressLines.join(', ')}</p> : <p className="hint">No address</p>}
          {alsoUsed.length ? (
            <>
              <h3>Also used on repairs</h3>
              <ul className="plain-list">
                {alsoUsed.map((value) => (
                  <li key={value}>{value}</li>
                ))}
              </ul>
            </>
          ) : null}
        </div>
      ) : null}

      {tab === 'notes' ? (
        <div className="profile-panel" role="tabpanel">
          <div className="notes-head">
            <h3>Customer notes</h3>
            {allNotes === null ? (
              <button type="button" onClick={() => setAllNotes(customer.notes ?? '')} disabled={!online}>
                Edit All
              </button>
            ) : null}
          </div>
          {allNotes !== null ? (
            <div className="notes-edit">
              <textarea aria-label="All notes" rows={10} value={allNotes} onChange={(e) => setAllNotes(e.target.value)} />
              <div className="form-actions">
                <button
                  type="button"
                  className="primary"
                  disabled={busy}
                  onClick={() => void run(() => saveCustomerNotes(customer, allNotes), 'Notes saved.').then((ok) => ok && setAllNotes(null))}
                >
                  Save Notes
                </button>
                <button type="button" onClick={() => setAllNotes(null)} disabled={busy}>
                  Cancel
                </button>
              </div>
            </div>
          ) : (
            <Notes notes={customer.notes} />
          )}
          <form className="note-add" onSubmit={addNote}>
            <input aria-label="New note" placeholder="Add a note…" value={noteText} onChange={(e) => setNoteText(e.target.value)} disabled={!online} />
            <button type="submit" disabled={busy || !online || !noteText.trim()}>
              Add Note
            </button>
          </form>
          {online ? null : <p className="hint">Notes need a connection; they are saved on the server first.</p>}
          <h3>Customer issues</h3>
          {repairs?.some((r) => r.customer_reported_issue?.trim()) ? (
            <ul className="note-list">
              {repairs
                .filter((r) => r.customer_reported_issue?.trim())
                .map((r) => (
                  <li key={r.id} className="note-entry">
                    <Link to={`/repairs?ticket=${encodeURIComponent(r.ticket_number ?? '')}`}>{r.ticket_number ?? 'Repair'}</Link>
                    <div className="note-text">{r.customer_reported_issue}</div>
                  </li>
                ))}
            </ul>
          ) : (
            <p className="hint">No customer issues on record.</p>
          )}
          <h3>Repair notes</h3>
          {repairs?.some((r) => r.technician_notes?.trim()) ? (
            <ul className="note-list">
              {repairs
                .filter((r) => r.technician_notes?.trim())
                .map((r) => (
                  <li key={r.id} className="note-entry">
                    <Link to={`/repairs?ticket=${encodeURIComponent(r.ticket_number ?? '')}`}>{r.ticket_number ?? 'Repair'}</Link>
                    <Notes notes={r.technician_notes} />
                  </li>
                ))}
            </ul>
          ) : (
            <p className="hint">No repair notes on record.</p>
          )}
        </div>
      ) : null}

      {tab === 'history' ? (
        <div className="profile-panel" role="tabpanel">
          {repairs === null ? (
            <p className="hint">Loading…</p>
          ) : repairs.length ? (
            <table className="data-table">
              <thead>
                <tr>
                  <th>Ticket</th>
                  <th>Device</th>
                  <th>Status</th>
                  <th>Booked in</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {repairs.map((r) => (
                  <tr key={r.id}>
                    <td>{r.ticket_number ?? '—'}</td>
                    <td>{[r.device_make, r.device_model].filter(Boolean).join(' ') || '—'}</td>
                    <td>{r.status ?? '—'}</td>
                    <td>{formatDate(r.created_at)}</td>
                    <td>
                      <Link to={`/repairs?view_repair=${encodeURIComponent(r.id)}`}>View</Link>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p className="hint">No repairs on record.</p>
          )}
        </div>
      ) : null}
    </section>
  );
}
