import { useEffect, useMemo, useState } from 'react';
import { newId } from '../../core/data/local-store';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { formatMoney } from '../../core/data/settings-store';
import { useStatusToast } from '../../core/views/StatusToast';
import { addInventoryItem, deleteInventoryItem, getLinkedPosServiceIds, updateInventoryItem } from '../data/inventory-items';
import { deleteItemPhoto, listItemPhotos, uploadItemPhotos, uploadMessage, type ItemPhoto } from '../data/inventory-photos';
import { loadTillButtons } from '../data/till-buttons-store';
import { alignBatchesToCount, listBatches } from '../data/stock-levels';
import { formValuesOf, type ItemFormValues } from '../logic/item-form';
import { barcodeGeneratedMessage, generateShopBarcode } from '../logic/shop-barcode';
import { isUntracked, numberOf, stockLevelOf, type InventoryItem, type PosService, type StaffStamp } from '../logic/stock-records';
import { AuthorisePin } from './AuthorisePin';
import { BarcodeImage, BarcodeInput, printBarcodeLabel } from './BarcodeField';
import { Dialog, useConfirm } from './Dialog';
import { FolderPicker } from './FolderPicker';
import { AuditHistory, DeliveryHistory } from './StockHistory';
import { StockDialog, type StockDialogKind } from './StockDialogs';

export interface ItemEditorProps {
  shopId: string;
  /** The item being edited; null for a new one. */
  item: InventoryItem | null;
  items: readonly InventoryItem[];
  buttons: readonly PosService[];
  categories: readonly string[];
  conditions: readonly string[];
  staff: StaffStamp | null;
  canEdit: boolean;
  /** A barcode scanned into the open form ("Barcode captured"). */
  captured?: { code: string; at: number } | null;
  onClose: () => void;
  onSaved: (item: InventoryItem) => void;
}

type Tab = 'deliveries' | 'history';

/** The folders a link set shows as chosen: folders themselves, and the folder of each linked item button. */
function chosenFolders(linkIds: readonly string[], buttons: readonly PosService[]): string[] {
  const byId = new Map(buttons.map((b) => [b.id, b]));
  const out: string[] = [];
  for (const id of linkIds) {
    const button = byId.get(id);
    const folder = button?.type === 'item' ? button.parent_id : button ? button.id : null;
    if (folder && !out.includes(folder)) out.push(folder);
  }
  return out;
}

/**
 * The links a set of chosen folders makes: a folder where the item already
 * has its own till tile keeps the link to that tile (the till finds the
 * product through it); other folders are linked themselves.
 */
function linksFor(folders: readonly string[], linkIds: readonly string[], buttons: readonly PosService[]): string[] {
  const tiles = buttons.filter((b) => b.type === 'item' && linkIds.includes(b.id));
  return folders.map((folder) => tiles.find((t) => t.parent_id === folder)?.id ?? folder);
}

/** Adding or editing a stock item: details, till folders, photos, stock, deliveries and history. */
export function ItemEditor(props: ItemEditorProps) {
  const { shopId, item, staff, canEdit } = props;
  const { showStatus } = useStatusToast();
  const [confirmElement, ask] = useConfirm();
  const [values, setValues] = useState<ItemFormValues>(() => formValuesOf(item, { category: props.categories[0] ?? '', condition: props.conditions[0] ?? '' }));
  const [linkIds, setLinkIds] = useState<string[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [photoOwner] = useState(() => item?.id ?? newId());
  const [photos, setPhotos] = useState<ItemPhoto[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [tab, setTab] = useState<Tab>('deliveries');
  const [version, setVersion] = useState(0);
  const [stockDialog, setStockDialog] = useState<StockDialogKind | null>(null);
  const [authorising, setAuthorising] = useState(false);
  const current = useMemo(() => (item ? (props.items.find((i) => i.id === item.id) ?? item) : null), [item, props.items]);
  const set = <K extends keyof ItemFormValues>(key: K, value: ItemFormValues[K]) => {
    setError(null);
    setValues((v) => ({ ...v, [key]: value }));
  };
  const chooseFolders = (ids: string[]) => {
    setError(null);
    setFolders(ids);
  };

  useEffect(() => {
    if (!item) return;
    let live = true;
    void Promise.all([getLinkedPosServiceIds(shopId, item.id), loadTillButtons(shopId)]).then(([ids, buttons]) => {
      if (!live) return;
      setLinkIds(ids);
      setFolders(chosenFolders(ids, buttons));
    });
    // Batches that hold more than the count are brought down to it, so the average cost reads true.
    void listBatches(item.id).then(async (batches) => {
      if (isUntracked(item)) return;
      const held = batches.reduce((sum, b) => sum + Math.max(0, numberOf(b.qty_remaining)), 0);
      if (held <= stockLevelOf(item)) return;
      await alignBatchesToCount({ shopId, inventoryId: item.id, targetQty: stockLevelOf(item), costPrice: numberOf(item.cost_price), supplierName: item.supplier_name, notes: 'Synced to stock count' }).catch((e: unknown) =>
        console.warn('[Inventory] Batch sync skipped:', e instanceof Error ? e.message : String(e)),
      );
    });
    return () => {
      live = false;
    };
  }, [item, shopId]);

  useEffect(() => {
    let live = true;
    void listItemPhotos(photoOwner).then((list) => live && setPhotos(list));
    return () => {
      live = false;
    };
  }, [photoOwner, version]);

  // A code scanned while the form is open goes into the barcode field.
  const [seenCapture, setSeenCapture] = useState(props.captured?.at ?? null);
  if (props.captured && props.captured.at !== seenCapture) {
    const code = props.captured.code;
    setSeenCapture(props.captured.at);
    setValues((v) => ({ ...v, barcode: code }));
  }

  const categories = useMemo(() => {
    const list = [...props.categories];
    if (values.category && !list.some((c) => c.toLowerCase() === values.category.toLowerCase())) list.push(values.category);
    return list;
  }, [props.categories, values.category]);
  const conditions = useMemo(() => {
    const list = [...props.conditions];
    if (values.condition && !list.includes(values.condition)) list.push(values.condition);
    return list;
  }, [props.conditions, values.condition]);

  const generate = () => {
    const code = generateShopBarcode([...props.items.map((i) => i.barcode), ...props.buttons.map((b) => b.barcode)]);
    set('barcode', code);
    showStatus(barcodeGeneratedMessage(code));
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    beginBusy(60_000);
    try {
      const context = { shopId, staff, folderIds: item ? linksFor(folders, linkIds, props.buttons) : folders, tempPhotoOwner: item ? null : photoOwner };
      const result = item ? await updateInventoryItem(item.id, values, context) : await addInventoryItem(values, context);
      if (!result.ok) return setError(result.error);
      showStatus(result.message);
      props.onSaved(result.item);
    } finally {
      endBusy();
      setSaving(false);
    }
  };

  const remove = async (authoriser: StaffStamp) => {
    setAuthorising(false);
    if (!current) return;
    const holdsStock = !isUntracked(current) && stockLevelOf(current) > 0;
    const warning = holdsStock ? `\n\n${current.item_name} still holds ${stockLevelOf(current)} in stock: its batches, audit history and photos are deleted too. Past receipts keep showing it by name.` : '';
    if (!(await ask('Delete item', `Delete “${current.item_name}”? This action cannot be undone.${warning}`, { confirmLabel: 'Delete', danger: true }))) return;
    setSaving(true);
    const result = await deleteInventoryItem(shopId, current.id, authoriser);
    setSaving(false);
    if (!result.ok) return setError(result.error);
    showStatus(result.message);
    props.onClose();
  };

  const upload = async (files: FileList | null) => {
    if (!files?.length) return;
    beginBusy(120_000);
    try {
      const outcome = await uploadItemPhotos(shopId, photoOwner, [...files].map((f) => ({ name: f.name, type: f.type, size: f.size, body: f })));
      showStatus(uploadMessage(outcome));
    } finally {
      endBusy();
    }
    setVersion((n) => n + 1);
  };

  const disabled = !canEdit || saving;
  const title = item ? (canEdit ? `Edit ${item.item_name}` : item.item_name) : 'Add inventory item';
  return (
    <>
      <Dialog
        title={title}
        onClose={props.onClose}
        size="wide"
        busy={saving}
        testId="item-editor"
        footer={
          <>
            {item && canEdit ? (
              <button type="button" className="danger" onClick={() => setAuthorising(true)} disabled={saving}>
                Delete
              </button>
            ) : null}
            <span className="spacer" />
            {error ? (
              <p className="form-error" role="alert">
                {error}
              </p>
            ) : null}
            <button type="button" onClick={props.onClose} disabled={saving}>
              {canEdit ? 'Cancel' : 'Close'}
            </button>
            {canEdit ? (
              <button type="button" className="primary" onClick={() => void save()} disabled={saving}>
                {saving ? 'Saving…' : item ? 'Save changes' : 'Add item'}
              </button>
            ) : null}
          </>
        }
      >
        <div className="editor-grid">
          <div className="editor-section">
            <label className="field">
              <span>Item name</span>
              <input value={values.item_name} onChange={(e) => set('item_name', e.target.value)} disabled={disabled} autoFocus />
            </label>
            <label className="field">
              <span>Barcode</span>
              <BarcodeInput value={values.barcode} onChange={(v) => set('barcode', v)} disabled={disabled} onGenerate={generate} />
            </label>
            {values.barcode.trim() ? (
              <div className="inline-input" style={{ alignItems: 'center' }}>
                <BarcodeImage code={values.barcode.trim()} />
                {item ? (
                  <button type="button" onClick={() => void printBarcodeLabel(values.barcode.trim(), values.item_name)}>
                    Print Barcode
                  </button>
                ) : null}
              </div>
            ) : null}
            <div className="field-row">
              <label className="field">
                <span>Category</span>
                <select value={values.category} onChange={(e) => set('category', e.target.value)} disabled={disabled}>
                  <option value="">Choose…</option>
                  {categories.map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span>Condition</span>
                <select value={values.condition} onChange={(e) => set('condition', e.target.value)} disabled={disabled}>
                  <option value="">Choose…</option>
                  {conditions.map((c) => (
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
                <input inputMode="decimal" value={values.cost_price} onChange={(e) => set('cost_price', e.target.value)} disabled={disabled} placeholder="0.00" />
              </label>
              <label className="field">
                <span>Retail price</span>
                <input inputMode="decimal" value={values.retail_price} onChange={(e) => set('retail_price', e.target.value)} disabled={disabled} placeholder="0.00" />
              </label>
            </div>
            <div className="field-row">
              <label className="check">
                <input type="checkbox" checked={values.cost_price_includes_vat} onChange={(e) => set('cost_price_includes_vat', e.target.checked)} disabled={disabled} />
                Cost includes VAT
              </label>
              <label className="check">
                <input type="checkbox" checked={values.retail_price_includes_vat} onChange={(e) => set('retail_price_includes_vat', e.target.checked)} disabled={disabled} />
                Retail price includes VAT
              </label>
              <label className="check">
                <input type="checkbox" checked={values.is_variable_price} onChange={(e) => set('is_variable_price', e.target.checked)} disabled={disabled} />
                Ask for the price at the till
              </label>
            </div>
            {item && current ? (
              <div className="stock-box" data-testid="stock-box">
                <div>
                  <div className="hint">In stock</div>
                  <div className="level">{isUntracked(current) ? 'Not counted' : stockLevelOf(current)}</div>
                </div>
                <div className="hint">Average cost {formatMoney(numberOf(current.cost_price))}</div>
                <span className="spacer" style={{ flex: 1 }} />
                {canEdit ? (
                  <>
                    <button type="button" onClick={() => setStockDialog('add')}>
                      Add stock
                    </button>
                    <button type="button" onClick={() => setStockDialog('remove')}>
                      Remove stock
                    </button>
                  </>
                ) : null}
              </div>
            ) : (
              <div className="field-row">
                <label className="field">
                  <span>Opening stock</span>
                  <input inputMode="numeric" value={values.stock_level} onChange={(e) => set('stock_level', e.target.value)} disabled={disabled || values.dont_track} placeholder="0" />
                </label>
                <label className="check" style={{ alignSelf: 'end', paddingBottom: '0.55rem' }}>
                  <input type="checkbox" checked={values.dont_track} onChange={(e) => set('dont_track', e.target.checked)} disabled={disabled} />
                  Don&apos;t track stock yet
                </label>
              </div>
            )}
            {item ? (
              <label className="check">
                <input type="checkbox" checked={values.dont_track} onChange={(e) => set('dont_track', e.target.checked)} disabled={disabled} />
                Don&apos;t count this item&apos;s stock (sellable, never low or out)
              </label>
            ) : null}
            <div className="field-row">
              <label className="field">
                <span>Low-stock warning at</span>
                <input inputMode="numeric" value={values.low_stock_threshold} onChange={(e) => set('low_stock_threshold', e.target.value)} disabled={disabled} />
              </label>
              <label className="field">
                <span>Supplier</span>
                <input value={values.supplier_name} onChange={(e) => set('supplier_name', e.target.value)} disabled={disabled} />
              </label>
              <label className="field">
                <span>Supplier code</span>
                <input value={values.supplier_sku} onChange={(e) => set('supplier_sku', e.target.value)} disabled={disabled} />
              </label>
            </div>
            <label className="field">
              <span>Description</span>
              <textarea value={values.description} onChange={(e) => set('description', e.target.value)} disabled={disabled} />
            </label>
            <label className="field">
              <span>Image address</span>
              <input value={values.image_url} onChange={(e) => set('image_url', e.target.value)} disabled={disabled} placeholder="https://…" />
            </label>
            <div className="field-row">
              <label className="check">
                <input type="checkbox" checked={values.commissionable} onChange={(e) => set('commissionable', e.target.checked)} disabled={disabled} />
                Staff earn commission
              </label>
              {values.commissionable ? (
                <>
                  <label className="field">
                    <span>Commission</span>
                    <select value={values.commission_type} onChange={(e) => set('commission_type', e.target.value === 'fixed' ? 'fixed' : 'percent')} disabled={disabled}>
                      <option value="percent">Percent of sale</option>
                      <option value="fixed">Fixed per unit</option>
                    </select>
                  </label>
                  <label className="field">
                    <span>{values.commission_type === 'fixed' ? 'Amount' : 'Percent'}</span>
                    <input
                      inputMode="decimal"
                      value={values.commission_type === 'fixed' ? values.commission_fixed_amount : values.commission_rate}
                      onChange={(e) => set(values.commission_type === 'fixed' ? 'commission_fixed_amount' : 'commission_rate', e.target.value)}
                      disabled={disabled}
                    />
                  </label>
                </>
              ) : null}
            </div>
          </div>
          <div className="editor-section">
            <h3>Till folders</h3>
            <p className="hint" style={{ margin: 0 }}>
              Where the item appears in the POS browser.
            </p>
            <FolderPicker shopId={shopId} buttons={props.buttons} selected={folders} onChange={chooseFolders} disabled={disabled} />
            <h3>Photos</h3>
            <div className="photo-strip" data-testid="item-photos">
              {photos.map((photo) => (
                <PhotoTile
                  key={photo.id}
                  photo={photo}
                  canDelete={canEdit}
                  onDelete={async () => {
                    const result = await deleteItemPhoto(photo);
                    if (!result.ok) showStatus(result.error ?? 'Could not delete the photo.');
                    setVersion((n) => n + 1);
                  }}
                />
              ))}
              {!photos.length ? <p className="hint">No photos yet.</p> : null}
            </div>
            {canEdit ? (
              <label className="field">
                <span>Add photos</span>
                <input type="file" accept="image/*" multiple onChange={(e) => void upload(e.target.files)} aria-label="Add photos" />
              </label>
            ) : null}
          </div>
        </div>
        {item ? (
          <div className="editor-section">
            <div className="tabs" role="tablist">
              <button type="button" role="tab" className={tab === 'deliveries' ? 'active' : ''} onClick={() => setTab('deliveries')}>
                Delivery history
              </button>
              <button type="button" role="tab" className={tab === 'history' ? 'active' : ''} onClick={() => setTab('history')}>
                Audit history
              </button>
            </div>
            {tab === 'deliveries' ? <DeliveryHistory itemId={item.id} version={version} /> : <AuditHistory itemId={item.id} version={version} />}
          </div>
        ) : null}
      </Dialog>
      {stockDialog && current ? (
        <StockDialog
          kind={stockDialog}
          item={current}
          shopId={shopId}
          staff={staff}
          onClose={() => setStockDialog(null)}
          onDone={() => {
            setStockDialog(null);
            setVersion((n) => n + 1);
          }}
        />
      ) : null}
      {authorising ? <AuthorisePin shopId={shopId} title="Authorise Delete" onAuthorised={(s) => void remove(s)} onClose={() => setAuthorising(false)} /> : null}
      {confirmElement}
    </>
  );
}

function PhotoTile({ photo, canDelete, onDelete }: { photo: ItemPhoto; canDelete: boolean; onDelete: () => void }) {
  const blobUrl = useMemo(() => (photo.pending && photo.blob ? URL.createObjectURL(photo.blob instanceof Blob ? photo.blob : new Blob([photo.blob as BlobPart])) : null), [photo]);
  useEffect(
    () => () => {
      if (blobUrl) URL.revokeObjectURL(blobUrl);
    },
    [blobUrl],
  );
  const src = blobUrl ?? photo.url;
  return (
    <div className="photo-tile">
      {src ? <img src={src} alt={photo.filename ?? 'Photo'} /> : null}
      {photo.pending ? <span className="pending">Waiting to upload</span> : null}
      {canDelete ? (
        <button type="button" aria-label="Delete photo" onClick={onDelete}>
          ×
        </button>
      ) : null}
    </div>
  );
}
