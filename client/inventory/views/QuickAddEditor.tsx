import { useEffect, useMemo, useState } from 'react';
import { newId } from '../../core/data/local-store';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { useStatusToast } from '../../core/views/StatusToast';
import { useSettings } from '../../core/views/SettingsProvider';
import { getItemForPosService } from '../data/inventory-items';
import { restoreItemToTill, restoreQuestion, sameNamedItem, saveQuickProduct } from '../data/quick-add';
import { loadShopStock, type ShopStock } from '../data/shop-stock';
import { patchTillButton, saveTillButton } from '../data/till-buttons-store';
import { formValuesOf, type ItemFormValues } from '../logic/item-form';
import { generateShopBarcode } from '../logic/shop-barcode';
import type { InventoryItem, PosService, StaffStamp } from '../logic/stock-records';
import { duplicateNameMatches, duplicateNameQuestion, newButtonBase } from '../logic/till-buttons';
import { BarcodeInput } from './BarcodeField';
import { Dialog, useConfirm } from './Dialog';
import { FolderPicker } from './FolderPicker';

export type QuickAddMode = 'product' | 'button' | 'folder';

export interface QuickAddEditorProps {
  shopId: string;
  staff: StaffStamp | null;
  mode: QuickAddMode;
  /** Opened for a scanned barcode: a product with that barcode, which is then required. */
  scannedBarcode?: string | null;
  /** The till folder the editor was opened in (preselected). */
  currentFolderId?: string | null;
  /** Whether the product must be put in at least one folder (the till asks for one; a scan on the inventory page does not). */
  requireFolder?: boolean;
  /** The button being edited: a product's tile, a service, or a folder. */
  button?: PosService | null;
  onClose: () => void;
  onSaved?: (saved: { item?: InventoryItem; button?: PosService }) => void;
}

const TILE_COLOURS = ['#059669', '#2563eb', '#7c3aed', '#db2777', '#ea580c', '#ca8a04', '#0891b2', '#52525b'];
const TILE_ICONS = ['', 'phone', 'screen', 'battery', 'cable', 'case', 'tool', 'star'];

function textList(value: unknown, fallback: readonly string[]): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : [...fallback];
}

/**
 * The quick-add editor: a new product (a stock item with till tiles), the
 * product behind a tile, a service button or a folder. The till opens it
 * for unknown barcodes; the inventory page for scanned codes it lacks.
 */
export function QuickAddEditor(props: QuickAddEditorProps) {
  const { shopId, staff } = props;
  const { settings } = useSettings();
  const { showStatus } = useStatusToast();
  const [confirmElement, ask] = useConfirm();
  const [stock, setStock] = useState<ShopStock | null>(null);
  const [productId, setProductId] = useState<string | null>(null);
  const [mode, setMode] = useState<QuickAddMode>(props.mode);
  const categories = useMemo(() => textList(settings?.inventory_categories, ['Accessories', 'Part', 'Service', 'Bundle', 'Phone']), [settings]);
  const conditions = useMemo(() => textList(settings?.inventory_conditions, ['New', 'Refurbished', 'Used', 'Open Box']), [settings]);
  const [values, setValues] = useState<ItemFormValues>(() => ({ ...formValuesOf(null), barcode: props.scannedBarcode ?? '' }));
  const [folders, setFolders] = useState<string[]>(props.currentFolderId ? [props.currentFolderId] : []);
  const [button, setButton] = useState<PosService>(() => props.button ?? { ...newButtonBase(newId(), shopId, new Date().toISOString()), type: props.mode === 'folder' ? 'folder' : 'item', parent_id: props.currentFolderId ?? null });
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const set = <K extends keyof ItemFormValues>(key: K, value: ItemFormValues[K]) => setValues((v) => ({ ...v, [key]: value }));
  const setB = <K extends keyof PosService>(key: K, value: PosService[K]) => setButton((b) => ({ ...b, [key]: value }));

  useEffect(() => {
    let live = true;
    void loadShopStock(shopId).then(async (loaded) => {
      if (!live) return;
      setStock(loaded);
      // A product's tile opens the product itself.
      if (props.button?.type === 'item') {
        const itemId = await getItemForPosService(shopId, props.button.id);
        const item = loaded.items.find((i) => i.id === itemId);
        if (!live || !item) return;
        setProductId(item.id);
        setMode('product');
        setValues(formValuesOf(item));
        const tiles = loaded.buttons.filter((b) => b.type === 'item' && b.is_active !== false && (loaded.linksByItem.get(item.id) ?? []).includes(b.id));
        setFolders([...new Set(tiles.map((t) => t.parent_id).filter((p): p is string => !!p))]);
      }
    });
    return () => {
      live = false;
    };
  }, [props.button, shopId]);

  const isNewButton = !props.button;
  const buttonIds = useMemo(() => (productId && stock ? (stock.linksByItem.get(productId) ?? []) : []), [productId, stock]);

  const confirmDuplicate = async (name: string): Promise<boolean> => {
    const matches = duplicateNameMatches(name, stock?.items ?? [], stock?.buttons ?? [], { itemId: productId ?? undefined, buttonIds: props.button ? [props.button.id, ...buttonIds] : buttonIds });
    if (!matches.length) return true;
    return ask('Name already used', duplicateNameQuestion(name, matches), { confirmLabel: 'Save anyway' });
  };

  const saveProduct = async () => {
    if (!productId && folders.length && values.item_name.trim()) {
      const existing = await sameNamedItem(shopId, values.item_name, null);
      if (existing && (await ask('Already in inventory', restoreQuestion(values.item_name), { confirmLabel: 'Restore' }))) {
        const restored = await restoreItemToTill(shopId, existing.id, folders);
        if (!restored.ok) return setError(restored.error);
        showStatus(restored.warning ?? restored.message);
        props.onSaved?.({ item: restored.item, button: restored.buttons[0] });
        return props.onClose();
      }
    }
    if (!(await confirmDuplicate(values.item_name))) return;
    const result = await saveQuickProduct({
      shopId,
      staff,
      values,
      folderIds: folders,
      fromScan: !!props.scannedBarcode,
      requireFolder: props.requireFolder ?? !props.scannedBarcode,
      existingItemId: productId,
    });
    if (!result.ok) return setError(result.error);
    showStatus(result.warning ?? result.message);
    props.onSaved?.({ item: result.item, button: result.buttons[0] });
    props.onClose();
  };

  const saveButton = async () => {
    const name = button.name.trim();
    if (!name) return setError(button.type === 'folder' ? 'Enter a folder name.' : 'Enter a name.');
    if (button.type === 'item' && !(await confirmDuplicate(name))) return;
    const result = await saveTillButton({ ...button, name, price: button.type === 'folder' ? null : button.price, cost_price: button.type === 'folder' ? null : button.cost_price }, isNewButton);
    if (!result.ok) return setError(result.error);
    showStatus(button.type === 'folder' ? `Folder saved: ${name}` : `Saved: ${name}`);
    props.onSaved?.({ button: result.button });
    props.onClose();
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    beginBusy(60_000);
    try {
      if (mode === 'product') await saveProduct();
      else await saveButton();
    } finally {
      endBusy();
      setSaving(false);
    }
  };

  const removeFromTill = async () => {
    if (!props.button) return;
    if (!(await ask('Remove from till', `Remove "${props.button.name}" from the till?`, { confirmLabel: 'Remove', danger: true }))) return;
    const result = await patchTillButton(props.button, { is_active: false });
    if (!result.ok) return setError(result.error);
    showStatus(`Removed ${props.button.name} from the till.`);
    props.onSaved?.({ button: result.button });
    props.onClose();
  };

  const money = (value: number | null) => (value === null || value === undefined ? '' : String(value));
  const toMoney = (text: string) => (text.trim() === '' ? null : Number.isFinite(Number(text)) ? Number(text) : null);
  const title = mode === 'product' ? (productId ? `Edit product — ${values.item_name}` : 'Add product') : mode === 'folder' || button.type === 'folder' ? (isNewButton ? 'New folder' : `Edit folder — ${button.name}`) : isNewButton ? 'New till button' : `Edit button — ${button.name}`;

  return (
    <>
      <Dialog
        title={title}
        onClose={props.onClose}
        size="medium"
        busy={saving}
        testId="quick-add-editor"
        footer={
          <>
            {props.button && props.button.is_active !== false ? (
              <button type="button" className="danger" onClick={() => void removeFromTill()} disabled={saving}>
                Remove from till
              </button>
            ) : null}
            <span className="spacer" />
            {error ? (
              <p className="form-error" role="alert">
                {error}
              </p>
            ) : null}
            <button type="button" onClick={props.onClose} disabled={saving}>
              Cancel
            </button>
            <button type="button" className="primary" onClick={() => void save()} disabled={saving || !stock}>
              {saving ? 'Saving…' : 'Save'}
            </button>
          </>
        }
      >
        {mode === 'product' ? (
          <>
            <label className="field">
              <span>Product name</span>
              <input value={values.item_name} onChange={(e) => set('item_name', e.target.value)} autoFocus />
            </label>
            <label className="field">
              <span>Barcode{props.scannedBarcode ? '' : ' (optional)'}</span>
              <BarcodeInput value={values.barcode} onChange={(v) => set('barcode', v)} onGenerate={() => set('barcode', generateShopBarcode([...(stock?.items ?? []).map((i) => i.barcode), ...(stock?.buttons ?? []).map((b) => b.barcode)]))} />
            </label>
            <div className="field-row">
              <label className="field">
                <span>Category</span>
                <select value={values.category} onChange={(e) => set('category', e.target.value)}>
                  <option value="">Choose…</option>
                  {[...new Set([...categories, values.category].filter(Boolean))].map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span>Condition</span>
                <select value={values.condition} onChange={(e) => set('condition', e.target.value)}>
                  <option value="">Choose…</option>
                  {[...new Set([...conditions, values.condition].filter(Boolean))].map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div className="field-row">
              <label className="field">
                <span>Cost price</span>
                <input inputMode="decimal" value={values.cost_price} onChange={(e) => set('cost_price', e.target.value)} placeholder="0.00" />
              </label>
              <label className="field">
                <span>Retail price</span>
                <input inputMode="decimal" value={values.retail_price} onChange={(e) => set('retail_price', e.target.value)} placeholder="0.00" />
              </label>
              {!productId ? (
                <label className="field">
                  <span>Stock (empty: not counted)</span>
                  <input inputMode="numeric" value={values.stock_level} onChange={(e) => set('stock_level', e.target.value)} />
                </label>
              ) : null}
            </div>
            <label className="check">
              <input type="checkbox" checked={values.commissionable} onChange={(e) => set('commissionable', e.target.checked)} />
              Staff earn commission
            </label>
            <span className="hint">Till folders</span>
            <FolderPicker shopId={shopId} buttons={stock?.buttons ?? []} selected={folders} onChange={setFolders} />
          </>
        ) : (
          <>
            <div className="field-row">
              <label className="field">
                <span>Name</span>
                <input value={button.name} onChange={(e) => setB('name', e.target.value)} autoFocus />
              </label>
              <label className="field">
                <span>Type</span>
                <select value={button.type} onChange={(e) => setB('type', e.target.value === 'folder' ? 'folder' : 'item')}>
                  <option value="folder">Folder (category)</option>
                  <option value="item">Service / Product</option>
                </select>
              </label>
            </div>
            <span className="hint">Inside</span>
            <FolderPicker shopId={shopId} buttons={(stock?.buttons ?? []).filter((b) => b.id !== button.id)} selected={button.parent_id ? [button.parent_id] : []} onChange={(ids) => setB('parent_id', ids[0] ?? null)} single />
            {button.type === 'item' ? (
              <div className="field-row">
                <label className="field">
                  <span>Price</span>
                  <input inputMode="decimal" value={money(button.price)} onChange={(e) => setB('price', toMoney(e.target.value))} />
                </label>
                <label className="field">
                  <span>Cost</span>
                  <input inputMode="decimal" value={money(button.cost_price)} onChange={(e) => setB('cost_price', toMoney(e.target.value))} />
                </label>
                <label className="field">
                  <span>Barcode</span>
                  <input value={button.barcode ?? ''} onChange={(e) => setB('barcode', e.target.value.trim() || null)} />
                </label>
              </div>
            ) : null}
            {button.type === 'item' ? (
              <div className="field-row">
                <label className="check">
                  <input type="checkbox" checked={button.commissionable} onChange={(e) => setB('commissionable', e.target.checked)} />
                  Staff earn commission
                </label>
                {button.commissionable ? (
                  <label className="field">
                    <span>{button.commission_type === 'fixed' ? 'Commission per sale' : 'Commission %'}</span>
                    <div className="inline-input">
                      <select value={button.commission_type} onChange={(e) => setB('commission_type', e.target.value === 'fixed' ? 'fixed' : 'percent')}>
                        <option value="percent">%</option>
                        <option value="fixed">Fixed</option>
                      </select>
                      <input
                        inputMode="decimal"
                        value={button.commission_type === 'fixed' ? money(button.commission_fixed_amount) : money(button.staff_commission_rate)}
                        onChange={(e) => setB(button.commission_type === 'fixed' ? 'commission_fixed_amount' : 'staff_commission_rate', toMoney(e.target.value) ?? 0)}
                      />
                    </div>
                  </label>
                ) : null}
              </div>
            ) : null}
            <div className="field-row">
              <label className="field">
                <span>Picture address</span>
                <input value={button.image_url ?? ''} onChange={(e) => setButton((b) => ({ ...b, image_url: e.target.value.trim() || null, tile_icon: e.target.value.trim() ? null : b.tile_icon }))} placeholder="https://…" />
              </label>
              <label className="field">
                <span>Icon</span>
                <select value={button.tile_icon ?? ''} onChange={(e) => setButton((b) => ({ ...b, tile_icon: e.target.value || null, image_url: e.target.value ? null : b.image_url }))}>
                  {TILE_ICONS.map((icon) => (
                    <option key={icon} value={icon}>
                      {icon || 'None'}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <span className="hint">Tile colour</span>
            <div className="swatches">
              {TILE_COLOURS.map((colour) => (
                <button
                  key={colour}
                  type="button"
                  className={`swatch ${button.tile_bg_color === colour ? 'chosen' : ''}`}
                  style={{ background: colour }}
                  aria-label={`Colour ${colour}`}
                  onClick={() => setButton((b) => ({ ...b, tile_bg_color: b.tile_bg_color === colour ? null : colour, tile_border_color: b.tile_bg_color === colour ? null : colour }))}
                />
              ))}
            </div>
          </>
        )}
      </Dialog>
      {confirmElement}
    </>
  );
}
