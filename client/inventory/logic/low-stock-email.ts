/** The low-stock reminder e-mail: who gets it, which items, its subject and body. */
import { deficitOf, isOnOrder } from './reorder-rules';
import { isLowStock, metadataOf, stockLevelOf, thresholdOf, type InventoryItem } from './stock-records';

export const NO_RECIPIENT_MESSAGE = 'Set a low-stock recipient in Settings → Email → Low stock reminders (separate from parts-to-order).';
export const NO_RECIPIENT_SENDER_MESSAGE = 'No low-stock email configured. Set a dedicated recipient in Settings → Email → Low stock reminders (separate from parts-to-order).';
export const NO_LOW_ITEMS_MESSAGE = 'No low-stock items to include.';

const ADDRESS = /[A-Z0-9._%+'-]+@[A-Z0-9-]+(?:\.[A-Z0-9-]+)*\.[A-Z]{2,}/gi;

/** The addresses found in a text, first spelling kept, duplicates (ignoring case) dropped. */
export function emailAddressesIn(text: unknown): string[] {
  if (typeof text !== 'string') return [];
  const seen = new Set<string>();
  const out: string[] = [];
  for (const match of text.match(ADDRESS) ?? []) {
    const key = match.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(match);
  }
  return out;
}

/** All tracked low items (dismissed ones too): not on order first, then by supplier, then by name. */
export function lowStockEmailItems<T extends InventoryItem>(items: readonly T[]): T[] {
  const collator = new Intl.Collator('en-GB', { sensitivity: 'base', numeric: true });
  return items
    .filter((item) => isLowStock(item))
    .sort((a, b) => Number(isOnOrder(a)) - Number(isOnOrder(b)) || collator.compare(a.supplier_name ?? '', b.supplier_name ?? '') || collator.compare(a.item_name, b.item_name));
}

export function lowStockSubject(items: readonly InventoryItem[], shopName: string | null | undefined): string {
  const shop = shopName?.trim() ? ` (${shopName.trim()})` : '';
  const toOrder = items.filter((item) => !isOnOrder(item)).length;
  if (toOrder === 0) return `Low stock update — ${items.length} on order${shop}`;
  return `Low stock — ${toOrder} ${toOrder === 1 ? 'item' : 'items'} to order${shop}`;
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c] as string);
}

function actionText(item: InventoryItem): string {
  const ordered = metadataOf(item).reorder?.ordered_qty;
  return isOnOrder(item) && typeof ordered === 'number' && ordered > 0 ? `${ordered} on order` : `Need ${deficitOf(item) || 1}`;
}

const CELL = 'padding:6px 8px;border-bottom:1px solid #e4e4e7;text-align:left';

function table(title: string, items: readonly InventoryItem[]): string {
  if (!items.length) return '';
  const rows = items
    .map(
      (item) =>
        `<tr><td style="${CELL}">${escapeHtml(item.item_name)}</td><td style="${CELL}">${escapeHtml(item.supplier_name?.trim() || '—')}</td>` +
        `<td style="${CELL}">${stockLevelOf(item)}</td><td style="${CELL}">${thresholdOf(item)}</td><td style="${CELL}">${escapeHtml(actionText(item))}</td></tr>`,
    )
    .join('');
  return (
    `<h3 style="margin:20px 0 8px">${escapeHtml(title)}</h3>` +
    `<table style="width:100%;border-collapse:collapse;font-size:14px"><thead><tr>` +
    ['Item', 'Supplier', 'Stock', 'Min', 'Action'].map((h) => `<th style="${CELL}">${h}</th>`).join('') +
    `</tr></thead><tbody>${rows}</tbody></table>`
  );
}

/** The HTML body: every text escaped. */
export function lowStockBody(items: readonly InventoryItem[], shopName: string | null | undefined): string {
  const shop = shopName?.trim() || 'your shop';
  return (
    `<div style="font-family:Arial,sans-serif;max-width:640px;margin:0 auto;padding:16px">` +
    `<h2 style="margin:0 0 8px">Low stock reminder</h2>` +
    `<p>Items below their warning level in ${escapeHtml(shop)}. Mark items as On order in Inventory after placing supplier orders.</p>` +
    table('Needs ordering', items.filter((item) => !isOnOrder(item))) +
    table('Already on order', items.filter(isOnOrder)) +
    `<p style="color:#71717a;font-size:12px;margin-top:24px">Sent from Tillora POS</p></div>`
  );
}
