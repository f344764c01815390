/** Settings → People → Staff Management: add, edit, set PIN and deactivate the shop's staff. */
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { useCurrentStaff } from '../../core/data/current-staff';
import { useSession } from '../../core/data/session-context';
import { roleLabel, STAFF_ROLES } from '../../core/logic/staff-roles';
import { useScreenLock } from '../../core/views/ScreenLock';
import { addStaffMember, deactivateStaffMember, fetchStaffMembers, readLocalStaffMembers, setStaffPin, updateStaffMember } from '../data/staff-records';
import { assignableRoles, canManageStaffMember } from '../logic/role-rules';
import { emptyStaffForm, formFromStaff, isValidStaffPin, staffFormError, staffName, type StaffForm, type StaffMember } from '../logic/staff-record';
import { PinField } from './PinField';
import { pageStaffAccess } from './staff-access';
import './staff.css';

type Editing = { kind: 'add' } | { kind: 'edit'; member: StaffMember } | null;

export function StaffManagement() {
  const session = useSession();
  const shopId = session.activeShop?.id ?? null;
  const current = useCurrentStaff();
  const screenLock = useScreenLock();
  const [members, setMembers] = useState<StaffMember[]>([]);
  const [editing, setEditing] = useState<Editing>(null);
  const [form, setForm] = useState<StaffForm>(emptyStaffForm());
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [pinFor, setPinFor] = useState<StaffMember | null>(null);

  // The first staff member of a new shop is added by the shop's own account, before anyone can sign in at the till.
  const setup = !current && screenLock.staffSetup;
  const actorRole = setup ? 'director' : (current?.role ?? null);
  const roles = assignableRoles(actorRole);

  const load = useCallback(async () => {
    if (!shopId) return;
    const access = pageStaffAccess();
    const local = await readLocalStaffMembers(shopId, access).catch(() => []);
    setMembers(local.filter((member) => member.is_active !== false));
    const server = await fetchStaffMembers(shopId, access);
    if (server) setMembers(server);
  }, [shopId]);

  useEffect(() => {
    queueMicrotask(() => void load());
  }, [load]);

  function open(next: Editing) {
    setError(null);
    setNotice(null);
    setEditing(next);
    setForm(next?.kind === 'edit' ? formFromStaff(next.member) : { ...emptyStaffForm(), role: setup ? 'director' : 'sales' });
  }

  /** After the first staff member exists, the lock asks for their PIN. */
  function afterSetup() {
    if (setup) screenLock.lock();
  }

  async function save(event: FormEvent) {
    event.preventDefault();
    if (!shopId || !editing) return;
    const invalid = staffFormError(form, actorRole);
    if (invalid) return setError(invalid);
    setError(null);
    setSaving(true);
    const access = pageStaffAccess();
    const result = editing.kind === 'edit' ? await updateStaffMember(editing.member, form, access) : await addStaffMember(shopId, form, access);
    setSaving(false);
    if (!result.success) return setError(result.error);
    const added = editing.kind === 'add';
    setNotice(added ? 'Staff member added.' : 'Staff member updated.');
    setEditing(null);
    setForm(emptyStaffForm());
    await load();
    if (added && !form.pin.trim()) setPinFor(result.member);
    else if (added) afterSetup();
  }

  async function deactivate(member: StaffMember) {
    const name = staffName(member);
    if (!window.confirm(`Deactivate ${name}?\n\nThey will no longer appear for till login or new work. This cannot be undone from this screen (you can re-add them later).`)) return;
    setError(null);
    setNotice(null);
    const result = await deactivateStaffMember(member, pageStaffAccess());
    if (!result.success) return setError(result.error);
    setNotice('Staff member deactivated.');
    await load();
  }

  if (!shopId) return null;

  return (
    <div className="staff-management" data-testid="staff-management">
      {setup ? (
        <p className="setup-note" role="status">
          This shop has no staff yet. Add yourself first — as Director — with a 4-digit PIN; you then sign in at the till with that PIN.
        </p>
      ) : null}
      <div className="section-actions">
        <button type="button" className="primary" onClick={() => open({ kind: 'add' })} disabled={!roles.length}>
          Add Staff
        </button>
      </div>
      {notice ? (
        <p className="form-success" role="status">
          {notice}
        </p>
      ) : null}
      {error && !editing ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {editing ? (
        <form className="staff-form" onSubmit={save} noValidate aria-label={editing.kind === 'add' ? 'Add Staff Member' : 'Edit Staff Member'}>
          <h3>{editing.kind === 'add' ? 'Add Staff Member' : 'Edit Staff Member'}</h3>
          <div className="form-grid">
            <label>
              First Name *
              <input value={form.first_name} onChange={(e) => setForm({ ...form, first_name: e.target.value })} autoFocus />
            </label>
            <label>
              Last Name
              <input value={form.last_name} onChange={(e) => setForm({ ...form, last_name: e.target.value })} />
            </label>
          </div>
          <label>
            Email
            <input type="email" value={form.email} onChange={(e) => setForm({ ...form, email: e.target.value })} />
            <small className="hint">Internal only — diary leave requests and approvals. Never used for customer receipts or repair emails.</small>
          </label>
          <div className="form-grid">
            <PinField
              label={editing.kind === 'add' ? 'PIN Code' : 'New PIN (leave blank to keep current)'}
              hint={editing.kind === 'add' ? '4-digit PIN' : 'Enter new 4-digit PIN'}
              value={form.pin}
              onChange={(pin) => setForm({ ...form, pin })}
            />
            <label>
              Role
              <select value={form.role} onChange={(e) => setForm({ ...form, role: e.target.value })}>
                {STAFF_ROLES.map((role) => (
                  <option key={role} value={role} disabled={!roles.includes(role)}>
                    {roleLabel(role)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="form-actions">
            <button type="submit" className="primary" disabled={saving}>
              {saving ? 'Saving…' : editing.kind === 'add' ? 'Add Staff Member' : 'Save Changes'}
            </button>
            <button type="button" onClick={() => setEditing(null)} disabled={saving}>
              Cancel
            </button>
          </div>
        </form>
      ) : null}
      <table className="data-table staff-table">
        <thead>
          <tr>
            <th>Name</th>
            <th>Email</th>
            <th>Role</th>
            <th>PIN</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {members.length ? (
            members.map((member) => {
              const mayChange = canManageStaffMember(actorRole, member.role);
              const active = member.is_active !== false;
              return (
                <tr key={member.id} className={active ? undefined : 'inactive'} data-testid="staff-row">
                  <td>{staffName(member)}</td>
                  <td>{member.email || '—'}</td>
                  <td>{roleLabel(member.role || 'sales')}</td>
                  <td>{member.pin_code_hash ? '••••' : '—'}</td>
                  <td className="row-actions">
                    {active ? (
                      <>
                        <button type="button" onClick={() => open({ kind: 'edit', member })} disabled={!mayChange} title={mayChange ? undefined : 'Only someone with this role or above can change this record'}>
                          Edit
                        </button>
                        <button type="button" aria-label="Deactivate staff member" title="Deactivate staff member" onClick={() => void deactivate(member)} disabled={!mayChange}>
                          Deactivate
                        </button>
                      </>
                    ) : (
                      <span className="hint">Inactive</span>
                    )}
                  </td>
                </tr>
              );
            })
          ) : (
            <tr>
              <td colSpan={5} className="hint">
                No staff yet.
              </td>
            </tr>
          )}
        </tbody>
      </table>
      {pinFor ? (
        <SetPinDialog
          member={pinFor}
          onDone={(message) => {
            setPinFor(null);
            if (message) setNotice(message);
            void load();
            afterSetup();
          }}
        />
      ) : null}
    </div>
  );
}

function SetPinDialog({ member, onDone }: { member: StaffMember; onDone: (message: string | null) => void }) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const name = staffName(member);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!isValidStaffPin(pin)) return;
    setSaving(true);
    const result = await setStaffPin(member, pin, pageStaffAccess());
    setSaving(false);
    if (!result.success) return setError(result.error);
    onDone(`PIN set for ${name}.`);
  }

  return (
    <div className="dialog-backdrop" role="presentation">
      <form className="dialog" role="dialog" aria-modal="true" aria-label="Set Staff PIN" onSubmit={submit}>
        <h2>Set Staff PIN</h2>
        <p>{`Would you like to set a 4-digit PIN for ${name}?`}</p>
        <PinField label="4-Digit PIN" hint="4-digit PIN" value={pin} onChange={setPin} autoFocus />
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="form-actions">
          <button type="submit" className="primary" disabled={!isValidStaffPin(pin) || saving}>
            Set PIN
          </button>
          <button type="button" onClick={() => onDone(null)} disabled={saving}>
            Skip for now
          </button>
        </div>
      </form>
    </div>
  );
}
