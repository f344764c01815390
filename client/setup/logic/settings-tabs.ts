/** The Settings page's tabs, who may open each, and finding sections by words. */
import type { RoleAccessConfig } from '../../core/logic/can-access';

export type SettingsTabId = 'shop' | 'hardware' | 'documents' | 'commerce' | 'people' | 'security' | 'integrations' | 'account';

export interface SettingsTab {
  id: SettingsTabId;
  label: string;
  /**
   * Names under which the shop's access rules may open the tab
   * ("settings:<alias>"); any one that passes opens it.
   */
  aliases: readonly string[];
}

/** The tabs in the order the page shows them. */
export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'shop', label: 'Shop', aliases: ['general', 'inventory', 'shop'] },
  { id: 'hardware', label: 'Hardware', aliases: ['hardware'] },
  { id: 'documents', label: 'Documents', aliases: ['templates', 'receipt', 'documents'] },
  { id: 'commerce', label: 'Commerce', aliases: ['payments', 'promo', 'commerce'] },
  { id: 'people', label: 'People', aliases: ['staff', 'metrics', 'people'] },
  { id: 'security', label: 'Security', aliases: ['security'] },
  { id: 'integrations', label: 'Integrations', aliases: ['integrations', 'account'] },
  { id: 'account', label: 'Account', aliases: ['account'] },
];

/** Older names of tabs that links and bookmarks may still carry in `tab`. */
const TAB_ADDRESS_ALIASES: Readonly<Record<string, SettingsTabId>> = {
  general: 'shop',
  inventory: 'shop',
  templates: 'documents',
  receipt: 'documents',
  promo: 'commerce',
  payments: 'commerce',
  staff: 'people',
  metrics: 'people',
};

/** The tab an address's `tab` value names, or null for none or an unknown one. */
export function tabFromAddress(value: string | null | undefined): SettingsTabId | null {
  const key = (value ?? '').trim().toLowerCase();
  if (!key) return null;
  if (SETTINGS_TABS.some((tab) => tab.id === key)) return key as SettingsTabId;
  return TAB_ADDRESS_ALIASES[key] ?? null;
}

function listOf(config: RoleAccessConfig, key: string): unknown[] | undefined {
  if (!Object.prototype.hasOwnProperty.call(config, key)) return undefined;
  const value = config[key];
  return Array.isArray(value) ? value : undefined;
}

/**
 * Whether one alias lets a role in: open without a role or rules; else the
 * alias's own entry "settings:<alias>" decides when there is one; else the
 * page entry "settings" decides, and without it the tab is open.
 */
export function settingsAliasPasses(alias: string, role: string | null | undefined, config: RoleAccessConfig | null | undefined): boolean {
  if (!role || !config) return true;
  const own = listOf(config, `settings:${alias}`);
  if (own) return own.includes(role);
  const page = listOf(config, 'settings');
  if (!page) return true;
  return page.includes(role);
}

/** Whether a role may open a tab: any of its aliases passes. */
export function canOpenSettingsTab(tab: SettingsTabId, role: string | null | undefined, config: RoleAccessConfig | null | undefined): boolean {
  const entry = SETTINGS_TABS.find((t) => t.id === tab);
  return !!entry && entry.aliases.some((alias) => settingsAliasPasses(alias, role, config));
}

/** Who is looking at the Settings page. */
export interface SettingsViewer {
  /** The staff member's role at the till, or none. */
  role: string | null;
  /** The platform owner, who sees only the Account tab. */
  isOwner: boolean;
  roleAccess: RoleAccessConfig | null | undefined;
}

/** The tabs a viewer may open, in page order. */
export function visibleSettingsTabs(viewer: SettingsViewer): SettingsTab[] {
  if (viewer.isOwner) return SETTINGS_TABS.filter((tab) => tab.id === 'account');
  return SETTINGS_TABS.filter((tab) => canOpenSettingsTab(tab.id, viewer.role, viewer.roleAccess));
}

/** The tab to show: the asked one when visible, else the first visible one, else none. */
export function chooseSettingsTab(asked: SettingsTabId | null, visible: readonly SettingsTabId[]): SettingsTabId | null {
  if (asked && visible.includes(asked)) return asked;
  return visible[0] ?? null;
}

/** What the search box knows of a section. */
export interface SearchableSection {
  id: string;
  tab: SettingsTabId;
  label: string;
  keywords: readonly string[];
}

/** The search box shows at most this many sections. */
export const SETTINGS_SEARCH_LIMIT = 12;

/**
 * Sections whose label, tab name and keywords hold every typed word (any
 * case, anywhere in a word), in registry order, at most twelve.
 */
export function searchSettingsSections<S extends SearchableSection>(sections: readonly S[], query: string): S[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const found: S[] = [];
  for (const section of sections) {
    const tabLabel = SETTINGS_TABS.find((tab) => tab.id === section.tab)?.label ?? '';
    const text = [section.label, tabLabel, ...section.keywords].join(' ').toLowerCase();
    if (words.every((word) => text.includes(word))) found.push(section);
    if (found.length === SETTINGS_SEARCH_LIMIT) break;
  }
  return found;
}
