/**
 * The settings object every page reads: built-in defaults for the shop's type,
 * then the shop's `shop_settings` row, then values this device had to keep
 * because the database lacked their column.
 */
import { shopTypeProfile } from './shop-type-profiles';

export type ShopSettings = Record<string, unknown>;

export const ACCESSORIES_CATEGORY = 'Accessories';
export const FALLBACK_CATEGORIES = ['Accessories', 'Part', 'Service', 'Bundle', 'Phone'];

/** Local-storage prefix of values whose column the database did not know. */
export const DEVICE_SETTING_PREFIX = 'tillora-pos-shop-setting-';

function isAccessoriesName(name: string): boolean {
  const lower = name.trim().toLowerCase();
  return lower === 'accessory' || lower === 'accessories';
}

/** "accessory" or "accessories" in any case → "Accessories"; other names unchanged. */
export function normaliseCategory(name: string): string {
  return isAccessoriesName(name) ? ACCESSORIES_CATEGORY : name;
}

/** Each name in canonical form, empty entries kept, only the first accessories entry kept. */
export function normaliseCategories(list: readonly unknown[]): string[] {
  const result: string[] = [];
  let seenAccessories = false;
  for (const entry of list) {
    const name = typeof entry === 'string' ? entry : '';
    if (isAccessoriesName(name)) {
      if (seenAccessories) continue;
      seenAccessories = true;
    }
    result.push(normaliseCategory(name));
  }
  return result;
}

/** Both normalised, compared in lower case, and not empty. */
export function sameCategory(a: string | null | undefined, b: string | null | undefined): boolean {
  const x = normaliseCategory(a ?? '').trim().toLowerCase();
  const y = normaliseCategory(b ?? '').trim().toLowerCase();
  return x !== '' && x === y;
}

/** The normalised name, or "Accessories" for an empty one. */
export function categoryOrDefault(name: string | null | undefined): string {
  const normalised = normaliseCategory(name ?? '').trim();
  return normalised || ACCESSORIES_CATEGORY;
}

const WELCOME_EMAIL = {
  subject: 'Your repair ticket — {{ticket_number}}',
  body:
    '<p>Hi {{customer_name}},</p>' +
    '<p>Thank you for choosing {{shop_name}}. Your device has been booked in and your repair ticket is attached as a PDF.</p>' +
    '<p>If you have any questions, call us on {{shop_phone}}.</p>' +
    '<p>Kind regards,<br>{{current_staff_name}}<br>{{shop_name}}</p>',
};

const INTAKE_EMAIL = {
  subject: 'Ticket Confirmation — {{ticket_number}}',
  body:
    '<div style="font-family:Arial,sans-serif;max-width:560px;margin:0 auto;border:1px solid #e4e4e7;border-radius:8px;padding:24px">' +
    '<h2 style="margin:0">{{shop_name}}</h2><p style="margin:0 0 16px;color:#71717a">Service &amp; Support</p>' +
    '<h3>Ticket Confirmation</h3><p>Hi {{customer_name}},</p><p>Your item has been checked in. Here are your ticket details:</p>' +
    '<table style="width:100%;border-collapse:collapse">' +
    '<tr><td>Ticket #</td><td>{{ticket_number}}</td></tr><tr><td>Item</td><td>{{device}}</td></tr>' +
    '<tr><td>Reference</td><td>{{imei}}</td></tr><tr><td>Colour</td><td>{{colour}}</td></tr>' +
    '<tr><td>Quoted Price</td><td>{{due}}</td></tr><tr><td>Status</td><td>{{status}}</td></tr></table>' +
    '<p>You can track your ticket at any time by scanning the QR code on your receipt.</p>' +
    '<p>{{shop_name}}<br>{{shop_address}}<br>{{shop_phone}}</p>' +
    '<p style="color:#a1a1aa;font-size:12px">This email was sent from {{shop_name}} POS system.</p></div>',
};

const READY_EMAIL = {
  id: 'default-ready',
  name: 'Professional — Ready for Collection',
  subject: 'Your ticket is ready for collection — {{ticket_number}}',
  body:
    '<div style="font-family:Arial,sans-serif;max-width:560px;margin:0 auto;padding:24px">' +
    '<h2>Good News — Your Ticket is Ready!</h2><p>Hi {{customer_name}},</p>' +
    "<p>Your item has been completed and passed all quality checks. It's ready for collection.</p>" +
    '<table style="width:100%;border-collapse:collapse"><tr><td>Ticket #</td><td>{{ticket_number}}</td></tr>' +
    '<tr><td>Item</td><td>{{device}}</td></tr><tr><td>Status</td><td>Ready for Collection</td></tr></table>' +
    '<p>{{shop_name}}</p></div>',
};

/** The built-in settings of a shop of the given type, before its own row. */
export function settingsDefaults(shopType: string | null | undefined): ShopSettings {
  const profile = shopTypeProfile(shopType);
  return {
    vat_rate: 20,
    vat_registered: true,
    currency_code: 'GBP',
    thermal_printer_width: '80mm',
    barcode_scanner_enabled: true,
    printer_enabled: true,
    camera_scanner_enabled: true,
    product_scan_format: 'barcode',
    receipt_footer: 'Thank you for your business!',
    inventory_categories: normaliseCategories(profile.defaultCategories),
    inventory_conditions: ['New', 'Refurbished', 'Used', 'Open Box'],
    repair_extras: profile.defaultExtras.map((extra) => ({ ...extra })),
    receipt_show_shop_name: true,
    receipt_show_shop_address: true,
    receipt_show_shop_phone: true,
    receipt_show_shop_email: false,
    receipt_show_vat_number: false,
    receipt_show_staff_name: true,
    receipt_staff_name_format: 'full',
    receipt_show_payment_method: true,
    receipt_show_change_due: true,
    receipt_show_custom_header: false,
    receipt_show_custom_footer: false,
    receipt_custom_header: '',
    receipt_custom_footer: '',
    receipt_show_qr_code: false,
    receipt_show_logo: false,
    receipt_header_alignment: 'center',
    receipt_items_show_cost: false,
    receipt_template: null,
    receipt_font_family: 'Courier New',
    receipt_font_size_header: 15,
    receipt_font_size_title: 14,
    receipt_font_size_body: 12,
    receipt_font_size_footer: 11,
    receipt_custom_lines: [],
    receipt_promo_default_message: 'Thank you! Scan for 10% off your next visit.',
    receipt_promo_default_position: 'after_totals',
    promo_checkout_presets: [],
    promo_auto_rules: [],
    repair_print_destination: 'thermal',
    repair_preview_layout: 'thermal',
    repair_document_paper_size: 'A4',
    receipt_date_time_same_line: false,
    receipt_show_date_time_labels: true,
    receipt_items_wrap_names: false,
    receipt_show_item_barcode: false,
    receipt_barcode_image: true,
    receipt_show_ticket_label: false,
    screen_lock_timeout_minutes: 5,
    screen_lock_after_sale_seconds: 10,
    screen_lock_after_repair_seconds: 10,
    screen_lock_on_page_change: true,
    screen_lock_return_page: '/pos',
    pos_enabled_payment_methods: { card: true, cash: true, mixed: true, transfer: true, invoice: true },
    open_drawer_on_payment_methods: { cash: true, mixed: true, card: false, transfer: false, invoice: false, terminal: false },
    repair_email_default_mode: 'inline_ticket',
    repair_welcome_email_template: { ...WELCOME_EMAIL },
    repair_intake_email_template: { ...INTAKE_EMAIL },
    ready_email_templates: [{ ...READY_EMAIL }],
  };
}

/** Bookkeeping of the local store that is never part of the settings. */
const BOOKKEEPING = new Set(['_syncStatus', '_localOnly', '_modifiedAt']);

/**
 * Defaults, then each layer key by key. A null or absent value in a layer
 * keeps what is below it, so a row written before a setting existed still
 * gets the default. Categories come out normalised.
 */
export function mergeSettings(defaults: ShopSettings, ...layers: Array<ShopSettings | null | undefined>): ShopSettings {
  const merged: ShopSettings = { ...defaults };
  for (const layer of layers) {
    if (!layer) continue;
    for (const [key, value] of Object.entries(layer)) {
      if (BOOKKEEPING.has(key) || value === null || value === undefined) continue;
      merged[key] = value;
    }
  }
  if (Array.isArray(merged.inventory_categories)) merged.inventory_categories = normaliseCategories(merged.inventory_categories);
  return merged;
}

/** The values this device keeps for columns the database lacks, from local-storage entries. */
export function deviceKeptSettings(entries: ReadonlyArray<readonly [string, string | null]>): ShopSettings {
  const kept: ShopSettings = {};
  for (const [key, text] of entries) {
    if (!key.startsWith(DEVICE_SETTING_PREFIX) || text === null) continue;
    try {
      kept[key.slice(DEVICE_SETTING_PREFIX.length)] = JSON.parse(text);
    } catch {
      // an unreadable value counts as absent
    }
  }
  return kept;
}

/** The VAT rate in force: `vat_rate` as a number, 20 when missing or unreadable. */
export function vatRateOf(settings: ShopSettings | null | undefined): number {
  const rate = Number(settings?.vat_rate);
  return settings?.vat_rate !== undefined && settings?.vat_rate !== null && Number.isFinite(rate) ? rate : 20;
}
