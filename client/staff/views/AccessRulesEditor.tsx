/** Settings → Security → the role access matrix: which roles may open each page, tab and action. */
import { useEffect, useMemo, useState } from 'react';
import { useSession } from '../../core/data/session-context';
import type { RoleAccessConfig } from '../../core/logic/can-access';
import { roleLabel, STAFF_ROLES } from '../../core/logic/staff-roles';
import { useSettings } from '../../core/views/SettingsProvider';
import { saveRoleAccessConfig } from '../data/staff-records';
import { accessConfigFromGrid, ACCESS_KEYS, defaultAccessGrid, isGridChanged, loadAccessGrid, toggleAccess, type AccessGrid } from '../logic/access-grid';
import { pageStaffAccess } from './staff-access';
import './staff.css';

export function AccessRulesEditor() {
  const session = useSession();
  const shopId = session.activeShop?.id ?? null;
  const { settings, refresh } = useSettings();
  const stored = settings?.role_access_config as RoleAccessConfig | null | undefined;
  const [grid, setGrid] = useState<AccessGrid>(() => loadAccessGrid(stored));
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const storedText = JSON.stringify(stored ?? null);

  // The grid follows the shop's rules when they change elsewhere and nothing is being edited here.
  const [loadedFrom, setLoadedFrom] = useState(storedText);
  if (loadedFrom !== storedText && !saving) {
    setLoadedFrom(storedText);
    setGrid(loadAccessGrid(stored));
  }
  const changed = useMemo(() => isGridChanged(grid, stored), [grid, stored]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), 6_000);
    return () => clearTimeout(timer);
  }, [notice]);

  async function save() {
    if (!shopId) return;
    setSaving(true);
    const result = await saveRoleAccessConfig(shopId, accessConfigFromGrid(grid, stored), pageStaffAccess());
    if (!result.success) {
      setSaving(false);
      window.alert(`Failed to save: ${result.error}`);
      return;
    }
    await refresh({ silent: true });
    setSaving(false);
    setNotice('Access rules saved.');
  }

  return (
    <div className="access-rules" data-testid="access-rules">
      <p className="hint">
        “Settings (page entry)” only decides whether a role can open the Settings page at all; each tab needs its own permission, and a role blocked from the Settings page
        reaches no tab. Page-level password or PIN protection (Reports director password, Inventory manager PIN) applies in addition.
      </p>
      <div className="access-grid-wrap">
        <table className="data-table access-grid">
          <thead>
            <tr>
              <th>Access</th>
              {STAFF_ROLES.map((role) => (
                <th key={role} className="role-col">
                  {roleLabel(role)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {ACCESS_KEYS.map(({ key, label }) => (
              <tr key={key} className={label.startsWith('→') ? 'sub-key' : undefined}>
                <td>{label}</td>
                {STAFF_ROLES.map((role) => {
                  const allowed = (grid[key] ?? []).includes(role);
                  return (
                    <td key={role} className="role-col">
                      <button
                        type="button"
                        className={allowed ? 'cell allowed' : 'cell blocked'}
                        aria-pressed={allowed}
                        aria-label={`${label} — ${roleLabel(role)}: ${allowed ? 'Allowed' : 'Blocked'}`}
                        title={allowed ? 'Allowed' : 'Blocked'}
                        onClick={() => setGrid(toggleAccess(grid, key, role))}
                      >
                        {allowed ? '✓' : '—'}
                      </button>
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="form-actions">
        <button type="button" className="primary" onClick={() => void save()} disabled={saving || !shopId}>
          {saving ? 'Saving…' : 'Save Access Rules'}
        </button>
        <button type="button" onClick={() => setGrid(defaultAccessGrid())} disabled={saving}>
          Reset Defaults
        </button>
        {changed ? <span className="hint">Unsaved changes</span> : null}
        {notice ? (
          <span className="form-success" role="status">
            {notice}
          </span>
        ) : null}
      </div>
    </div>
  );
}
