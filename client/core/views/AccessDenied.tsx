import { Link } from 'react-router';
import { roleLabel } from '../logic/staff-roles';

/** Shown instead of a page the person at the till may not open. */
export function AccessDenied({ staff, onUnlock }: { staff: { name: string; role: string } | null; onUnlock: () => void }) {
  return (
    <section className="page access-denied" data-testid="access-denied">
      <h1>Access Denied</h1>
      <p>You don&apos;t have permission to view this page.</p>
      {staff ? (
        <>
          <p>{`Logged in as ${staff.name} (${roleLabel(staff.role)})`}</p>
          <nav className="access-links">
            <Link to="/pos">POS</Link>
            <Link to="/repairs">Repairs</Link>
            <Link to="/dashboard">Dashboard</Link>
          </nav>
        </>
      ) : (
        <button type="button" onClick={onUnlock}>
          Unlock with Staff PIN
        </button>
      )}
    </section>
  );
}
