/** "/staff": the shop's active staff, read-only. */
import { useEffect, useState } from 'react';
import { useSession } from '../../core/data/session-context';
import { roleLabel } from '../../core/logic/staff-roles';
import { fetchStaffMembers, readLocalStaffMembers } from '../data/staff-records';
import { staffName, type StaffMember } from '../logic/staff-record';
import { pageStaffAccess } from './staff-access';
import './staff.css';

export function StaffRosterPage() {
  const session = useSession();
  const shopId = session.activeShop?.id ?? null;
  const [members, setMembers] = useState<StaffMember[] | null>(null);

  useEffect(() => {
    if (!shopId) return;
    let cancelled = false;
    const access = pageStaffAccess();
    void (async () => {
      const local = await readLocalStaffMembers(shopId, access).catch(() => []);
      if (!cancelled) setMembers(local);
      const server = await fetchStaffMembers(shopId, access);
      if (!cancelled && server) setMembers(server);
    })();
    return () => {
      cancelled = true;
    };
  }, [shopId]);

  const active = (members ?? []).filter((member) => member.is_active !== false);
  return (
    <section className="page staff-page" data-testid="staff-roster">
      <h1>Staff</h1>
      {members === null ? (
        <p className="hint">Loading…</p>
      ) : active.length ? (
        <table className="data-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Email</th>
              <th>Role</th>
              <th>Status</th>
            </tr>
          </thead>
          <tbody>
            {active.map((member) => (
              <tr key={member.id} data-testid="roster-row">
                <td>{staffName(member)}</td>
                <td>{member.email || '—'}</td>
                <td>{roleLabel(member.role || 'sales')}</td>
                <td>
                  <span className="status-active">Active</span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p className="hint">No staff yet. Staff are added in Settings → People.</p>
      )}
    </section>
  );
}
