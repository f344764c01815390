/**
 * Which scanned codes the till looks at, by the shop's product scan format,
 * and the messages a scanned stock item gives.
 */
import { isNonCodeText, isProductBarcode } from '../../core/logic/scan-classify';
import type { TillStockItem } from './basket-lines';
import { isUntracked } from './catalogue';

export type ProductScanFormat = 'barcode' | 'qr' | 'both';

/** Texts longer than this are not product codes (unless they are 8–18 digits). */
const MAX_CODE_LENGTH = 24;

export function readScanFormat(value: unknown): ProductScanFormat {
  return value === 'qr' || value === 'both' ? value : 'barcode';
}

/**
 * Whether the shop's scan format says to ignore a code: "barcode" ignores text
 * that is not a code and long texts that are not 8–18 digits; "qr" ignores
 * product barcodes; "both" ignores nothing.
 */
export function ignoredByScanFormat(code: string, format: ProductScanFormat): boolean {
  if (format === 'both') return false;
  if (format === 'qr') return isProductBarcode(code);
  return isNonCodeText(code) || (code.length > MAX_CODE_LENGTH && !/^\d{8,18}$/.test(code));
}

/** What the till says when a scan adds an item; selling never stops at zero stock. */
export function scannedItemMessage(item: TillStockItem, name: string): string {
  if (isUntracked(item)) return `Added: ${name} (stock not counted yet)`;
  if ((Number(item.stock_level) || 0) <= 0) return `Out of stock: ${name} — added to basket (update stock when counted)`;
  return `Added: ${name}`;
}

/** The stock item whose barcode is the code, ignoring case. */
export function itemByBarcode(items: readonly TillStockItem[], code: string): TillStockItem | null {
  const wanted = code.trim().toLowerCase();
  if (!wanted) return null;
  return items.find((item) => (item.barcode ?? '').trim().toLowerCase() === wanted) ?? null;
}
