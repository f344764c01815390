/** "/settings": the shop's settings in tabs, each tab a list of sections from the section registry. */
import { Suspense, useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useCurrentStaff } from '../../core/data/current-staff';
import { useSession } from '../../core/data/session-context';
import type { RoleAccessConfig } from '../../core/logic/can-access';
import { useSettings } from '../../core/views/SettingsProvider';
import {
  chooseSettingsTab,
  searchSettingsSections,
  SETTINGS_TABS,
  tabFromAddress,
  visibleSettingsTabs,
  type SettingsTabId,
  type SettingsViewer,
} from '../logic/settings-tabs';
import { SETTINGS_SECTIONS, type SettingsSection } from './settings-sections';
import './settings.css';

/** The viewer of the page: the staff member at the till, the platform owner flag and the shop's access rules. */
export function useSettingsViewer(): SettingsViewer {
  const session = useSession();
  const staff = useCurrentStaff();
  const { settings } = useSettings();
  const roleAccess = settings?.role_access_config as RoleAccessConfig | undefined;
  return useMemo(() => ({ role: staff?.role ?? null, isOwner: session.isOwner, roleAccess }), [roleAccess, session.isOwner, staff?.role]);
}

export function SettingsPage({ sections = SETTINGS_SECTIONS }: { sections?: readonly SettingsSection[] }) {
  const viewer = useSettingsViewer();
  const [params, setParams] = useSearchParams();
  const [query, setQuery] = useState('');

  const tabs = useMemo(() => {
    const open = visibleSettingsTabs(viewer);
    return open.filter((tab) => sections.some((section) => section.tab === tab.id && (!section.visible || section.visible(viewer))));
  }, [sections, viewer]);
  const reachable = useMemo(
    () => sections.filter((section) => tabs.some((tab) => tab.id === section.tab) && (!section.visible || section.visible(viewer))),
    [sections, tabs, viewer],
  );
  const activeTab = chooseSettingsTab(tabFromAddress(params.get('tab')), tabs.map((tab) => tab.id));
  const sectionAsked = params.get('section');
  const results = useMemo(() => searchSettingsSections(reachable, query), [reachable, query]);

  // A section named in the address is brought into view once its tab is drawn.
  useEffect(() => {
    if (!sectionAsked) return;
    const frame = requestAnimationFrame(() => document.getElementById(sectionAsked)?.scrollIntoView({ block: 'start', behavior: 'smooth' }));
    return () => cancelAnimationFrame(frame);
  }, [activeTab, sectionAsked]);

  function openTab(tab: SettingsTabId, section?: string) {
    const next = new URLSearchParams(params);
    next.set('tab', tab);
    if (section) next.set('section', section);
    else next.delete('section');
    setParams(next, { replace: true });
  }

  if (!activeTab) {
    return (
      <section className="page settings-page" data-testid="settings-page">
        <h1>Settings</h1>
        <p className="hint">No settings are available for your role.</p>
      </section>
    );
  }

  return (
    <section className="page settings-page" data-testid="settings-page">
      <div className="settings-head">
        <h1>Settings</h1>
        <div className="settings-search">
          <input type="search" aria-label="Search settings" placeholder="Search settings…" value={query} onChange={(event) => setQuery(event.target.value)} />
          {query.trim() ? (
            <ul className="settings-search-results" role="listbox" aria-label="Matching settings">
              {results.length ? (
                results.map((section) => (
                  <li key={section.id}>
                    <button
                      type="button"
                      role="option"
                      aria-selected={false}
                      onClick={() => {
                        setQuery('');
                        openTab(section.tab, section.id);
                      }}
                    >
                      <span>{section.label}</span>
                      <small>{SETTINGS_TABS.find((tab) => tab.id === section.tab)?.label}</small>
                    </button>
                  </li>
                ))
              ) : (
                <li className="hint">No settings match.</li>
              )}
            </ul>
          ) : null}
        </div>
      </div>
      <div className="settings-tabs" role="tablist" aria-label="Settings">
        {tabs.map((tab) => (
          <button key={tab.id} type="button" role="tab" aria-selected={tab.id === activeTab} className={tab.id === activeTab ? 'active' : undefined} onClick={() => openTab(tab.id)}>
            {tab.label}
          </button>
        ))}
      </div>
      <div className="settings-sections" role="tabpanel" data-tab={activeTab}>
        {reachable
          .filter((section) => section.tab === activeTab)
          .map((section) => {
            const Section = section.component;
            return (
              <section key={section.id} id={section.id} className="settings-section" aria-labelledby={`${section.id}-title`}>
                <h2 id={`${section.id}-title`}>{section.title ?? section.label}</h2>
                <Suspense fallback={<p className="hint">Loading…</p>}>
                  <Section />
                </Suspense>
              </section>
            );
          })}
      </div>
    </section>
  );
}
