/**
 * The printer test receipt as the page builds it, rebuilt here from the same
 * inputs — the shop's settings row as the backend answers it, the printed
 * date read back from the bytes, the default product branding of the
 * backend's address — so the bytes that reach a printer can be compared
 * byte for byte.
 */
import { mergeSettings, settingsDefaults } from '../../core/logic/shop-settings';
import { buildEscPosReceipt } from '../../printing/logic/escpos';
import { receiptPlatformBrandingDefaults, withPlatformBranding } from '../../printing/logic/platform-branding';
import { receiptDataFromTransaction, sampleReceiptData } from '../../printing/logic/receipt-from-transaction';
import { saleReceiptData } from '../../pos/logic/sale-receipt';
import type { TransactionRecord } from '../../pos/logic/sale-record';
import { clientFor, type TestShop, type TestUser } from './shop-fixture';

/** The printed date and time ("15/12/2026" then "10:52", on one line or two), as the local time they stand for. */
function printedTime(printed: Buffer): Date {
  const match = /(\d\d)\/(\d\d)\/(\d{4})[^\d]*?(\d\d):(\d\d)/.exec(printed.toString('latin1'));
  if (!match) throw new Error('no date on the printed receipt');
  const [, day, month, year, hour, minute] = match.map(Number) as number[];
  return new Date(year as number, (month as number) - 1, day, hour, minute);
}

/** The ESC/POS bytes of the test receipt the page printed, as hex. */
export async function expectedTestReceiptHex(owner: TestUser, shop: TestShop, serverUrl: string, printed: Buffer): Promise<string> {
  const { data: row, error } = await clientFor(owner).from('shop_settings').select('*').eq('shop_id', shop.id).maybeSingle();
  if (error) throw new Error(error.message);
  const settings = mergeSettings(settingsDefaults('phone_repair'), row);
  const receipt = withPlatformBranding(sampleReceiptData(settings, printedTime(printed)), receiptPlatformBrandingDefaults(serverUrl));
  return Buffer.from(buildEscPosReceipt(receipt)).toString('hex');
}

/**
 * The ESC/POS bytes of a till sale's receipt, as hex: the receipt of the
 * sale as the server holds it, with the shop's settings row, the default
 * branding and, when the drawer rule opened it, the drawer pulse.
 */
export async function expectedSaleReceiptHex(
  owner: TestUser,
  shop: TestShop,
  serverUrl: string,
  sale: TransactionRecord,
  extras: { cashReceived?: number; changeDue?: number; openCashDrawer: boolean },
): Promise<string> {
  const { data: row, error } = await clientFor(owner).from('shop_settings').select('*').eq('shop_id', shop.id).maybeSingle();
  if (error) throw new Error(error.message);
  const settings = mergeSettings(settingsDefaults('phone_repair'), row);
  const receipt = withPlatformBranding({ ...saleReceiptData(sale, settings, extras), openCashDrawer: extras.openCashDrawer }, receiptPlatformBrandingDefaults(serverUrl));
  return Buffer.from(buildEscPosReceipt(receipt)).toString('hex');
}

/**
 * The ESC/POS bytes of a refund's receipt, as hex: the refund as the server
 * holds it, naming the sale it refunds and the amount handed back, with the
 * shop's settings row and the default branding (the drawer, when the cash
 * handed back opens it, is a job of its own).
 */
export async function expectedRefundReceiptHex(owner: TestUser, shop: TestShop, serverUrl: string, refund: TransactionRecord, originalReceipt: string): Promise<string> {
  const { data: row, error } = await clientFor(owner).from('shop_settings').select('*').eq('shop_id', shop.id).maybeSingle();
  if (error) throw new Error(error.message);
  const settings = mergeSettings(settingsDefaults('phone_repair'), row);
  const data = receiptDataFromTransaction(refund, settings, { originalReceipt, refundDue: Math.abs(Number(refund.total_amount)) });
  const receipt = withPlatformBranding({ ...data, openCashDrawer: false }, receiptPlatformBrandingDefaults(serverUrl));
  return Buffer.from(buildEscPosReceipt(receipt)).toString('hex');
}
