/**
 * Brings category names written by older versions ("accessory", "ACCESSORIES")
 * to the one accessories category, so filters, reports and commission rules
 * see one category. Each function answers the changed record, or null when
 * nothing needed changing.
 */
import { ACCESSORIES_CATEGORY, normaliseCategories, normaliseCategory } from './shop-settings';

type Row = Record<string, unknown>;

function namesAccessories(value: unknown): value is string {
  return typeof value === 'string' && normaliseCategory(value) === ACCESSORIES_CATEGORY && value !== ACCESSORIES_CATEGORY;
}

/** A stock item: its category, and the category text kept for display. */
export function migrateStockItem(item: Row): Row | null {
  let changed = false;
  const next: Row = { ...item };
  if (typeof item.category === 'string' && normaliseCategory(item.category) !== item.category) {
    next.category = normaliseCategory(item.category);
    changed = true;
  }
  const meta = item.custom_metadata;
  if (meta && typeof meta === 'object' && !Array.isArray(meta) && namesAccessories((meta as Row).display_category)) {
    next.custom_metadata = { ...(meta as Row), display_category: ACCESSORIES_CATEGORY };
    changed = true;
  }
  return changed ? next : null;
}

const RULE_FIELDS = ['category', 'id', 'label', 'target_id', 'target_name'];

/** Walks commission rules and leaderboard columns: named fields and `categories` lists. */
function migrateNested(value: unknown): { value: unknown; changed: boolean } {
  if (Array.isArray(value)) {
    let changed = false;
    const list = value.map((entry) => {
      const result = migrateNested(entry);
      changed ||= result.changed;
      return result.value;
    });
    return { value: changed ? list : value, changed };
  }
  if (!value || typeof value !== 'object') return { value, changed: false };
  let changed = false;
  const copy: Row = {};
  for (const [key, entry] of Object.entries(value as Row)) {
    if (RULE_FIELDS.includes(key) && namesAccessories(entry)) {
      copy[key] = ACCESSORIES_CATEGORY;
      changed = true;
    } else if (key === 'categories' && Array.isArray(entry)) {
      const normalised = normaliseCategories(entry);
      changed ||= JSON.stringify(normalised) !== JSON.stringify(entry);
      copy[key] = normalised;
    } else {
      const result = migrateNested(entry);
      changed ||= result.changed;
      copy[key] = result.value;
    }
  }
  return { value: changed ? copy : value, changed };
}

/** The settings row: configured categories, extras' labels, commission rules and leaderboard columns. */
export function migrateSettingsRow(row: Row): Row | null {
  let changed = false;
  const next: Row = { ...row };
  if (Array.isArray(row.inventory_categories)) {
    const normalised = normaliseCategories(row.inventory_categories);
    const categories = normalised.length === 0 ? [ACCESSORIES_CATEGORY] : normalised;
    if (JSON.stringify(categories) !== JSON.stringify(row.inventory_categories)) {
      next.inventory_categories = categories;
      changed = true;
    }
  }
  if (Array.isArray(row.repair_extras)) {
    let extrasChanged = false;
    const extras = row.repair_extras.map((extra: unknown) => {
      if (extra && typeof extra === 'object' && namesAccessories((extra as Row).label)) {
        extrasChanged = true;
        return { ...(extra as Row), label: ACCESSORIES_CATEGORY };
      }
      return extra;
    });
    if (extrasChanged) {
      next.repair_extras = extras;
      changed = true;
    }
  }
  for (const key of ['commission_bundle_rules', 'staff_leaderboard_columns']) {
    const result = migrateNested(row[key]);
    if (result.changed) {
      next[key] = result.value;
      changed = true;
    }
  }
  return changed ? next : null;
}

/** Till buttons named for accessories become "Accessories", unless a sibling already carries that name. */
export function migrateTillButtons(buttons: readonly Row[]): Row[] {
  const changed: Row[] = [];
  for (const button of buttons) {
    if (!namesAccessories(button.name)) continue;
    const taken = buttons.some(
      (other) => other !== button && (other.parent_id ?? null) === (button.parent_id ?? null) && typeof other.name === 'string' && other.name.trim().toLowerCase() === 'accessories',
    );
    if (!taken) changed.push({ ...button, name: ACCESSORIES_CATEGORY });
  }
  return changed;
}

/** A sale's items or a repair's items: each line's category. */
export function migrateLines(record: Row, field: 'items' | 'repair_items'): Row | null {
  const lines = record[field];
  if (!Array.isArray(lines)) return null;
  let changed = false;
  const next = lines.map((line: unknown) => {
    if (line && typeof line === 'object' && namesAccessories((line as Row).category)) {
      changed = true;
      return { ...(line as Row), category: ACCESSORIES_CATEGORY };
    }
    return line;
  });
  return changed ? { ...record, [field]: next } : null;
}
