/**
 * The till's scan pipeline in sale mode: a stock barcode, a promo code, the
 * shop's scan format, the server's stock, a repair ticket, a receipt, and
 * last "not found". It answers what the page should do; the page does it.
 */
import { findRepairsByTicket, findSaleByReceipt, type ScanLookupDeps } from '../../core/data/scan-lookup';
import { classifyScan, isProductBarcode, receiptMatches } from '../../core/logic/scan-classify';
import type { TillStockItem } from '../logic/basket-lines';
import { extractPromoCode, isKnownPromo, type PromoCode } from '../logic/promo';
import { ignoredByScanFormat, itemByBarcode, type ProductScanFormat } from '../logic/scan-rules';

type Row = Record<string, unknown>;

export type ScanAction =
  | { kind: 'ignore' }
  | { kind: 'item'; item: TillStockItem; fromServer: boolean }
  | { kind: 'promo'; code: string }
  | { kind: 'repair'; repair: Row }
  /** Two tills booking offline can give two repairs one ticket number: staff choose. */
  | { kind: 'pick-repair'; repairs: Row[] }
  | { kind: 'sale'; sale: Row }
  | { kind: 'pick-sale'; sales: Row[] }
  | { kind: 'not-found'; code: string };

export interface TillScanDeps extends ScanLookupDeps {
  items: readonly TillStockItem[];
  promoCodes: readonly PromoCode[];
  format: ProductScanFormat;
  findItemOnline: (barcode: string) => Promise<TillStockItem | null>;
}

const BOOKKEEPING = ['_syncStatus', '_localOnly', '_modifiedAt'];
const clean = (row: Row) => Object.fromEntries(Object.entries(row).filter(([key]) => !BOOKKEEPING.includes(key)));

/**
 * Every sale of the shop on the device whose receipt number matches. Receipt
 * numbers repeat (four hex digits a day), so more than one may answer.
 */
export async function findSalesByReceipt(code: string, shopId: string, deps: ScanLookupDeps): Promise<Row[]> {
  try {
    const local = await deps.db.transactions.where('shop_id').equals(shopId).toArray();
    const matches = local.filter((sale) => receiptMatches(String(sale.receipt_number ?? ''), code)).map(clean);
    if (matches.length > 0) return matches;
  } catch (error) {
    console.warn('[POS] receipt look-up failed:', error);
  }
  const online = await findSaleByReceipt(code, shopId, deps);
  return online ? [online] : [];
}

export async function resolveTillScan(raw: string, shopId: string, deps: TillScanDeps): Promise<ScanAction> {
  const code = raw.trim();
  if (!code) return { kind: 'ignore' };

  const local = itemByBarcode(deps.items, code);
  if (local) return { kind: 'item', item: local, fromServer: false };

  if (isKnownPromo(code, deps.promoCodes)) return { kind: 'promo', code: extractPromoCode(code) };

  if (ignoredByScanFormat(code, deps.format)) return { kind: 'ignore' };

  if (isProductBarcode(code)) {
    const online = deps.isOnline() ? await deps.findItemOnline(code.replace(/^#+/, '').replace(/[\s-]/g, '')) : null;
    return online ? { kind: 'item', item: online, fromServer: true } : { kind: 'not-found', code };
  }

  const kind = classifyScan(code);
  if (kind === 'ticket' || kind === 'unknown') {
    const repairs = await findRepairsByTicket(shopId, code, deps);
    if (repairs.length === 1) return { kind: 'repair', repair: repairs[0]! };
    if (repairs.length > 1) return { kind: 'pick-repair', repairs };
  }
  if (kind === 'receipt' || kind === 'unknown') {
    const sales = await findSalesByReceipt(code, shopId, deps);
    if (sales.length === 1) return { kind: 'sale', sale: sales[0]! };
    if (sales.length > 1) return { kind: 'pick-sale', sales };
  }
  return { kind: 'not-found', code };
}
