/**
 * What the till reads from the local store (catalogue, recent sales, promo
 * codes, card gateways) and the few records it writes besides sales: promo
 * vouchers and their links to sales. Server refreshes run in the background,
 * bounded in time, and never block a sale.
 */
import type { LocalDb, StoredRecord } from '../../core/data/local-db';
import { getSyncEngine, localDb, mergeServerRows, newId, notifyLocalDataChanged, saveLocalRecord } from '../../core/data/local-store';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { withNetworkTimeout } from '../../core/logic/network-timeout';
import type { TillStockItem } from '../logic/basket-lines';
import { POPULARITY_DAYS, type PopularitySale, type TillButton } from '../logic/catalogue';
import { tillGateways, type PaymentGatewayRecord } from '../logic/gateways';
import type { PromoCode, PromoFields } from '../logic/promo';
import type { PaymentManager } from './payment-manager';

/** Server refreshes of the till give up after this long and keep the local copy. */
export const TILL_REFRESH_TIMEOUT_MS = 4_000;

/** The catalogue as the till shows it. */
export interface TillCatalogue {
  items: TillStockItem[];
  buttons: TillButton[];
  /** Stock item id → the buttons and folders it is linked to. */
  linksByItem: Map<string, string[]>;
  /** Button or folder id → the stock items linked to it. */
  itemsByButton: Map<string, TillStockItem[]>;
}

const itemNames = new Intl.Collator('en-GB', { sensitivity: 'base', numeric: true });
const byItemName = (a: TillStockItem, b: TillStockItem) => itemNames.compare(a.item_name ?? '', b.item_name ?? '');

/**
 * The rows in name order. A reload after a sale changes stock levels, not
 * names: when every row of the previous load is still there under the same
 * name, its order is kept instead of sorting tens of thousands of names again.
 */
function inNameOrder(rows: TillStockItem[], previous: readonly TillStockItem[] | undefined): TillStockItem[] {
  if (previous && previous.length === rows.length) {
    const byId = new Map(rows.map((row) => [row.id, row]));
    const kept: TillStockItem[] = [];
    for (const before of previous) {
      const now = byId.get(before.id);
      if (!now || now.item_name !== before.item_name) return rows.sort(byItemName);
      kept.push(now);
    }
    return kept;
  }
  return rows.sort(byItemName);
}

/** The shop's stock items (by name), till buttons and the links between them, from the local store. */
export async function loadTillCatalogue(shopId: string, db: LocalDb = localDb(), previous?: TillCatalogue): Promise<TillCatalogue> {
  const [itemRows, buttonRows, linkRows] = await Promise.all([
    db.inventory.where('shop_id').equals(shopId).toArray(),
    db.posServices.where('shop_id').equals(shopId).toArray(),
    db.inventoryPosServices.where('shop_id').equals(shopId).toArray(),
  ]);
  const items = inNameOrder(itemRows as unknown as TillStockItem[], previous?.items);
  const buttons = buttonRows as unknown as TillButton[];
  const itemById = new Map(items.map((item) => [item.id, item]));
  const linksByItem = new Map<string, string[]>();
  const link = (itemId: string, buttonId: string) => {
    if (!itemId || !buttonId || !itemById.has(itemId)) return;
    const list = linksByItem.get(itemId) ?? [];
    if (!list.includes(buttonId)) list.push(buttonId);
    linksByItem.set(itemId, list);
  };
  for (const row of linkRows) link(String(row.inventory_id ?? ''), String(row.pos_service_id ?? ''));
  for (const item of items) if (item.pos_service_id) link(item.id, item.pos_service_id);
  const itemsByButton = new Map<string, TillStockItem[]>();
  for (const [itemId, buttonIds] of linksByItem) {
    for (const buttonId of buttonIds) {
      const list = itemsByButton.get(buttonId);
      if (list) list.push(itemById.get(itemId)!);
      else itemsByButton.set(buttonId, [itemById.get(itemId)!]);
    }
  }
  return { items, buttons, linksByItem, itemsByButton };
}

/**
 * The catalogue with the named stock items read again, for change notices that
 * name them (a sale moves the levels of a few items among tens of thousands):
 * only those are read and replaced where they stand. Null when that is not
 * enough — an item is new, gone, renamed or moved to another button — and the
 * whole catalogue must be loaded.
 */
export async function patchTillCatalogue(shopId: string, previous: TillCatalogue, ids: readonly string[], db: LocalDb = localDb()): Promise<TillCatalogue | null> {
  const rows = (await db.inventory.bulkGet([...ids])) as Array<TillStockItem & { shop_id?: unknown } | undefined>;
  const position = new Map(previous.items.map((item, i) => [item.id, i]));
  const changed = new Map<string, TillStockItem>();
  for (const [n, id] of ids.entries()) {
    const row = rows[n];
    const at = position.get(id);
    const ours = row !== undefined && row.shop_id === shopId;
    if (at === undefined) {
      if (ours) return null;
      continue;
    }
    const before = previous.items[at]!;
    if (!ours || row.item_name !== before.item_name || row.pos_service_id !== before.pos_service_id) return null;
    changed.set(id, row);
  }
  if (!changed.size) return previous;
  const items = previous.items.slice();
  for (const [id, row] of changed) items[position.get(id)!] = row;
  const itemsByButton = new Map(previous.itemsByButton);
  for (const id of changed.keys()) {
    for (const buttonId of previous.linksByItem.get(id) ?? []) {
      const list = itemsByButton.get(buttonId);
      if (list) itemsByButton.set(buttonId, list.map((item) => changed.get(item.id) ?? item));
    }
  }
  return { ...previous, items, itemsByButton };
}

/** The shop's sales of the last 120 days, for popularity and the order list. */
export async function loadRecentSales(shopId: string, now: Date, db: LocalDb = localDb()): Promise<Array<PopularitySale & StoredRecord>> {
  const since = new Date(now.getTime() - POPULARITY_DAYS * 86_400_000).toISOString();
  const rows = await db.transactions.where('[shop_id+created_at]').between([shopId, since], [shopId, '\uffff']).toArray();
  return rows as Array<PopularitySale & StoredRecord>;
}

/** The shop's promo codes on the device. */
export async function loadPromoCodes(shopId: string, db: LocalDb = localDb()): Promise<PromoCode[]> {
  return (await db.promoCodes.where('shop_id').equals(shopId).toArray()) as unknown as PromoCode[];
}

/** The shop's enabled codes from the server, written to the device (a pending local copy is kept). */
export async function refreshPromoCodes(shopId: string): Promise<boolean> {
  if (!isOnline()) return false;
  try {
    const answer = await withNetworkTimeout(getSupabase().from('promo_codes').select('*').eq('shop_id', shopId).eq('enabled', true), TILL_REFRESH_TIMEOUT_MS);
    if (!('data' in answer) || answer.error || !Array.isArray(answer.data)) return false;
    if (await mergeServerRows('promoCodes', answer.data as Record<string, unknown>[])) notifyLocalDataChanged('promoCodes', shopId);
    return true;
  } catch (error) {
    console.warn('[POS] Promo code refresh failed:', error);
    return false;
  }
}

/** A new promo code stored on the device (pending, queued), or null without a shop. */
export async function createPromoCode(shopId: string | null, fields: PromoFields, now = new Date()): Promise<PromoCode | null> {
  if (!shopId) return null;
  const stamp = now.toISOString();
  const record: PromoCode = { ...fields, id: newId(), shop_id: shopId, created_at: stamp, updated_at: stamp, valid_from: stamp, valid_until: fields.valid_until ?? null };
  await saveLocalRecord('promoCodes', 'insert', record as unknown as Record<string, unknown> & { id: string });
  return record;
}

/** Links the voucher printed on a receipt to its sale (locally and queued). */
export async function linkReceiptPromo(saleId: string, promoId: string): Promise<void> {
  const sale = await localDb().transactions.get(saleId);
  if (!sale) return;
  await saveLocalRecord('transactions', 'update', { id: saleId, shop_id: sale.shop_id, receipt_promo_code_id: promoId }, { receipt_promo_code_id: promoId });
}

/**
 * Counts a use on the device's copy of a code at once, so this till refuses a
 * used-up code straight away. The server counts the use itself when the sale
 * arrives, and its count replaces this one at the next refresh.
 */
export async function noteLocalPromoUse(promoId: string): Promise<void> {
  const db = localDb();
  await db.transaction('rw', db.promoCodes, async () => {
    const promo = await db.promoCodes.get(promoId);
    if (promo) await db.promoCodes.put({ ...promo, uses_count: (Number(promo.uses_count) || 0) + 1 });
  });
}

/** The shop's enabled gateways on the device, in the till's order. */
export async function loadGateways(shopId: string, db: LocalDb = localDb()): Promise<PaymentGatewayRecord[]> {
  return tillGateways((await db.paymentGateways.where('shop_id').equals(shopId).toArray()) as unknown as PaymentGatewayRecord[]);
}

/**
 * The server's enabled gateways: each is registered with the adapter of its
 * provider and the local copy refreshed. Offline nothing is registered, so a
 * card payment then answers "Gateway not registered" and the sale can be
 * taken another way.
 */
export async function registerGatewaysFromServer(shopId: string, manager: PaymentManager): Promise<PaymentGatewayRecord[] | null> {
  if (!isOnline()) return null;
  try {
    const answer = await withNetworkTimeout(
      getSupabase().from('payment_gateways').select('*').eq('shop_id', shopId).eq('enabled', true).order('sort_order', { ascending: true }),
      TILL_REFRESH_TIMEOUT_MS,
    );
    if (!('data' in answer) || answer.error || !Array.isArray(answer.data)) return null;
    const rows = tillGateways(answer.data as PaymentGatewayRecord[]);
    for (const gateway of rows) await manager.registerGateway(gateway.id, gateway.provider, gateway.config ?? {});
    if (await mergeServerRows('paymentGateways', rows as unknown as Record<string, unknown>[])) notifyLocalDataChanged('paymentGateways', shopId);
    return rows;
  } catch (error) {
    console.warn('[POS] Gateway refresh failed:', error);
    return null;
  }
}

/** A stock item the server knows by this barcode (merged into the device), or null. */
export async function findItemOnline(shopId: string, barcode: string): Promise<TillStockItem | null> {
  return (await getSyncEngine().findInventoryByBarcodeOnline(shopId, barcode)) as unknown as TillStockItem | null;
}

