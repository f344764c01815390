/**
 * The stock item form: its values as typed, the checks before saving, and
 * the record the values make.
 */
import { categoryOrDefault, normaliseCategory } from '../../core/logic/shop-settings';
import { cleanBarcode } from './audit-rules';
import { barcodeOwner } from './shop-barcode';
import { canEditInventory, isUntracked, metadataOf, NO_EDIT_PERMISSION, numberOf, parseTypedStockLevel, withStockTracking, type InventoryItem, type InventoryMetadata, type StockTracking } from './stock-records';

/** The form as typed: numbers stay text until saved. */
export interface ItemFormValues {
  item_name: string;
  barcode: string;
  category: string;
  condition: string;
  cost_price: string;
  retail_price: string;
  /** The opening count of a new item; empty means not counted. */
  stock_level: string;
  /** "Don't track stock yet". */
  dont_track: boolean;
  low_stock_threshold: string;
  supplier_name: string;
  supplier_sku: string;
  description: string;
  image_url: string;
  is_variable_price: boolean;
  cost_price_includes_vat: boolean;
  retail_price_includes_vat: boolean;
  commissionable: boolean;
  commission_type: 'percent' | 'fixed';
  commission_rate: string;
  commission_fixed_amount: string;
}

const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

/** An empty form, or the form of an existing item. */
export function formValuesOf(item: InventoryItem | null, defaults: { category?: string; condition?: string } = {}): ItemFormValues {
  if (!item) {
    return {
      item_name: '',
      barcode: '',
      category: defaults.category ?? '',
      condition: defaults.condition ?? '',
      cost_price: '',
      retail_price: '',
      stock_level: '',
      dont_track: false,
      low_stock_threshold: '5',
      supplier_name: '',
      supplier_sku: '',
      description: '',
      image_url: '',
      is_variable_price: false,
      cost_price_includes_vat: true,
      retail_price_includes_vat: true,
      commissionable: false,
      commission_type: 'percent',
      commission_rate: '',
      commission_fixed_amount: '',
    };
  }
  const meta = metadataOf(item);
  return {
    item_name: text(item.item_name),
    barcode: text(item.barcode),
    category: text(meta.display_category || item.category),
    condition: text(item.condition),
    cost_price: text(item.cost_price),
    retail_price: text(item.retail_price),
    stock_level: isUntracked(item) ? '' : text(item.stock_level),
    dont_track: isUntracked(item),
    low_stock_threshold: text(item.low_stock_threshold ?? 5),
    supplier_name: text(item.supplier_name),
    supplier_sku: text(item.supplier_sku),
    description: text(item.description),
    image_url: text(item.image_url),
    is_variable_price: item.is_variable_price === true,
    cost_price_includes_vat: meta.cost_price_includes_vat !== false,
    retail_price_includes_vat: meta.retail_price_includes_vat !== false,
    commissionable: item.commissionable === true,
    commission_type: item.commission_type === 'fixed' ? 'fixed' : 'percent',
    commission_rate: item.commission_rate ? text(item.commission_rate) : '',
    commission_fixed_amount: item.commission_fixed_amount ? text(item.commission_fixed_amount) : '',
  };
}

function money(value: string): number | null {
  const trimmed = value.trim().replace(/^[£$€]/, '');
  if (trimmed === '') return 0;
  if (!/^\d+(\.\d{0,4})?$|^\.\d{1,4}$/.test(trimmed)) return null;
  return Number(trimmed);
}

function whole(value: string, fallback: number): number | null {
  const trimmed = value.trim();
  if (trimmed === '') return fallback;
  return /^\d+$/.test(trimmed) ? Number(trimmed) : null;
}

export interface FormContext {
  role: string | null | undefined;
  items: readonly Pick<InventoryItem, 'id' | 'item_name' | 'barcode'>[];
  /** The item being edited; none for a new one. */
  editing?: InventoryItem | null;
  /** Whether at least one till folder must be chosen (new items from the inventory page). */
  folderCount?: number;
  requireFolder?: boolean;
  /** False where the caller has decided access itself (the till's quick add). */
  checkPermission?: boolean;
}

/** The first problem of the form, in the order staff meet them; null when it may be saved. */
export function itemFormError(values: ItemFormValues, context: FormContext): string | null {
  if (context.checkPermission !== false && !canEditInventory(context.role)) return NO_EDIT_PERMISSION;
  if (!values.item_name.trim()) return 'Item name is required.';
  const owner = barcodeOwner(context.items, cleanBarcode(values.barcode), context.editing?.id);
  if (owner) return `Barcode ${cleanBarcode(values.barcode)} is already used by “${owner.item_name}”.`;
  if (!values.category.trim()) return 'Choose an inventory category.';
  if (!values.condition.trim()) return 'Choose a condition.';
  if (context.requireFolder && !context.folderCount) return 'Link the item to at least one POS category so it appears in the POS browser.';
  if (money(values.cost_price) === null) return 'Enter the cost price as an amount, for example 4.50.';
  if (money(values.retail_price) === null) return 'Enter the retail price as an amount, for example 9.99.';
  if (!context.editing && !values.dont_track && parseTypedStockLevel(values.stock_level) === null) return 'Enter the stock level as a whole number of 0 or more.';
  if (whole(values.low_stock_threshold, 5) === null) return 'Enter the low-stock warning level as a whole number of 0 or more.';
  if (values.commissionable && money(values.commission_type === 'fixed' ? values.commission_fixed_amount : values.commission_rate) === null) return 'Enter the commission as a number.';
  return null;
}

/** The category as stored, and the text the user chose when normalising changed it. */
export function categoryFields(typed: string, meta: InventoryMetadata): { category: string; custom_metadata: InventoryMetadata } {
  const category = categoryOrDefault(typed);
  const { display_category: _old, ...rest } = meta;
  const chosen = typed.trim();
  return { category, custom_metadata: chosen && chosen !== category ? { ...rest, display_category: chosen } : rest };
}

/**
 * The record the form makes. A new item's level is the typed one (counted),
 * or 0 and untracked; an existing item keeps its level, which only moves by
 * deltas. Metadata keys the form does not own (reorder marks) are kept.
 */
export function formRecord(values: ItemFormValues, shopId: string, editing: InventoryItem | null = null): { record: Omit<InventoryItem, 'id'>; tracking: StockTracking } {
  const base = editing ? metadataOf(editing) : {};
  const typed = values.dont_track ? null : parseTypedStockLevel(values.stock_level);
  const tracking: StockTracking = values.dont_track ? 'untracked' : editing ? (isUntracked(editing) && values.stock_level.trim() === '' ? 'untracked' : 'counted') : (typed?.tracking ?? 'untracked');
  const { category, custom_metadata } = categoryFields(values.category, base);
  const meta = withStockTracking({ ...custom_metadata, cost_price_includes_vat: values.cost_price_includes_vat, retail_price_includes_vat: values.retail_price_includes_vat }, tracking);
  const level = editing ? (tracking === 'untracked' ? 0 : numberOf(editing.stock_level)) : tracking === 'untracked' ? 0 : (typed?.level ?? 0);
  return {
    tracking,
    record: {
      shop_id: shopId,
      barcode: cleanBarcode(values.barcode),
      item_name: values.item_name.trim(),
      category: normaliseCategory(category),
      condition: values.condition.trim() || null,
      cost_price: money(values.cost_price) ?? 0,
      retail_price: money(values.retail_price) ?? 0,
      tax_included: values.retail_price_includes_vat,
      is_variable_price: values.is_variable_price,
      stock_level: Math.trunc(level),
      low_stock_threshold: whole(values.low_stock_threshold, 5) ?? 5,
      supplier_name: values.supplier_name.trim() || null,
      supplier_sku: values.supplier_sku.trim() || null,
      description: values.description.trim() || null,
      image_url: values.image_url.trim() || null,
      pos_service_id: editing?.pos_service_id ?? null,
      commissionable: values.commissionable,
      commission_type: values.commissionable ? values.commission_type : 'percent',
      commission_rate: values.commissionable && values.commission_type === 'percent' ? (money(values.commission_rate) ?? 0) : 0,
      commission_fixed_amount: values.commissionable && values.commission_type === 'fixed' ? (money(values.commission_fixed_amount) ?? 0) : 0,
      custom_metadata: meta,
    },
  };
}
