/**
 * Receipts made ready to print or e-mail: the shop's logo switch, the receipt
 * QR image, a promo voucher for the next visit and the product branding. An
 * image that cannot be made is left out; the receipt is still built.
 */
import type { ShopSettings } from '../../core/logic/shop-settings';
import { localDb } from '../../core/data/local-store';
import { defaultVoucherMessage, promoAddress, voucherPosition, type PromoCode } from '../../pos/logic/promo';
import { withReceiptLogo } from '../logic/receipt-from-transaction';
import type { PromoCodeData, ReceiptData } from '../logic/receipt-data';
import { enrichReceiptWithPlatformBranding, enrichReceiptWithPlatformBrandingSync } from './platform-branding-cache';

/** The receipt QR code and a promo QR code are drawn at these sizes (px), with a one-module margin. */
const RECEIPT_QR_PX = 120;
const PROMO_QR_PX = 100;

export function prepareReceiptDataForThermalPrint(data: ReceiptData, settings?: ShopSettings | null): ReceiptData {
  return enrichReceiptWithPlatformBrandingSync(withReceiptLogo(data, settings));
}

/** A QR code of the text as a PNG data address; undefined when it cannot be made. */
export async function qrCodeDataUrl(text: string, width: number): Promise<string | undefined> {
  try {
    const QRCode = await import('qrcode');
    return await QRCode.toDataURL(text, { width, margin: 1, errorCorrectionLevel: 'M' });
  } catch (error) {
    console.warn('[Print] QR code could not be made:', error instanceof Error ? error.message : error);
    return undefined;
  }
}

async function voucherOf(voucher: PromoCode | string | null | undefined): Promise<PromoCode | null> {
  if (!voucher) return null;
  if (typeof voucher !== 'string') return voucher;
  try {
    return ((await localDb().promoCodes.get(voucher)) as PromoCode | undefined) ?? null;
  } catch {
    return null;
  }
}

export interface EnrichOptions {
  /** An e-mailed receipt shows its QR target as a link: no image is made. */
  forEmail?: boolean;
}

/** The receipt with its QR code, the promo voucher (given, or read from the device by id) and the branding. */
export async function enrichReceiptForPrint(
  data: ReceiptData,
  settings: ShopSettings,
  voucher?: PromoCode | string | null,
  options: EnrichOptions = {},
): Promise<ReceiptData> {
  let out: ReceiptData = { ...data };
  const qrUrl = typeof settings.receipt_qr_url === 'string' ? settings.receipt_qr_url.trim() : '';
  if (settings.receipt_show_qr_code === true && qrUrl) {
    out.qrUrl = qrUrl;
    out.qrMessage = typeof settings.receipt_qr_message === 'string' ? settings.receipt_qr_message : out.qrMessage;
    if (!options.forEmail) out.qrCodeDataUrl = (await qrCodeDataUrl(qrUrl, RECEIPT_QR_PX)) ?? out.qrCodeDataUrl;
  }
  if (options.forEmail) return out;

  const promo = await voucherOf(voucher);
  if (promo?.code) {
    const block: PromoCodeData = { code: promo.code, message: promo.receipt_message || defaultVoucherMessage(promo.code) };
    if (String(promo.barcode_format ?? '').toUpperCase() === 'QR') {
      const website = typeof settings.website === 'string' ? settings.website : '';
      block.qrCodeDataUrl = await qrCodeDataUrl(promoAddress(website, promo.code), PROMO_QR_PX);
    } else {
      block.barcodeData = promo.code;
    }
    out = { ...out, promoCodeData: block, promoLayoutPosition: voucherPosition(promo, settings.receipt_promo_default_position) };
  }
  return enrichReceiptWithPlatformBranding(out);
}
