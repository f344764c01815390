import { useEffect, useState } from 'react';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { useStatusToast } from '../../core/views/StatusToast';
import { addStock, receiveOnOrder, removeStock, type MovementResult } from '../data/stock-movements';
import { refreshBatches } from '../data/stock-levels';
import { receiveDefaults } from '../logic/reorder-rules';
import { isUntracked, stockLevelOf, type InventoryItem, type StaffStamp } from '../logic/stock-records';
import { Dialog } from './Dialog';

export type StockDialogKind = 'add' | 'remove' | 'receive';

const TITLES: Record<StockDialogKind, string> = { add: 'Add stock', remove: 'Remove stock', receive: 'Receive order' };

/** Adding, removing or receiving stock of one item. */
export function StockDialog({ kind, item, shopId, staff, onClose, onDone }: { kind: StockDialogKind; item: InventoryItem; shopId: string; staff: StaffStamp | null; onClose: () => void; onDone: () => void }) {
  const { showStatus } = useStatusToast();
  const [qty, setQty] = useState(kind === 'receive' ? '' : '');
  const [reason, setReason] = useState('');
  const [cost, setCost] = useState('');
  const [supplier, setSupplier] = useState('');
  const [price, setPrice] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (kind !== 'receive') return;
    let live = true;
    void refreshBatches(item.id).then((batches) => {
      if (!live) return;
      const d = receiveDefaults(item, batches);
      setQty(String(d.qty));
      setReason(d.reason);
      setCost(d.cost ? String(d.cost) : '');
      setSupplier(d.supplier);
    });
    return () => {
      live = false;
    };
  }, [item, kind]);

  const submit = async () => {
    setSaving(true);
    setError(null);
    beginBusy(120_000);
    let result: MovementResult;
    try {
      const input = { qty, reason, batchCost: cost, batchSupplier: supplier, newRetailPrice: price };
      result = kind === 'add' ? await addStock(shopId, item.id, input, staff) : kind === 'remove' ? await removeStock(shopId, item.id, { qty, reason }, staff) : await receiveOnOrder(shopId, item.id, input, staff);
    } finally {
      endBusy();
      setSaving(false);
    }
    if (!result.ok) return setError(result.error);
    showStatus(result.message);
    onDone();
  };

  const level = isUntracked(item) ? 'Not counted' : String(stockLevelOf(item));
  return (
    <Dialog
      title={`${TITLES[kind]} — ${item.item_name}`}
      onClose={onClose}
      busy={saving}
      testId={`stock-dialog-${kind}`}
      footer={
        <>
          <span className="hint">In stock: {level}</span>
          <span className="spacer" />
          <button type="button" onClick={onClose} disabled={saving}>
            Cancel
          </button>
          <button type="button" className={kind === 'remove' ? 'danger solid' : 'primary'} onClick={() => void submit()} disabled={saving}>
            {saving ? 'Saving…' : TITLES[kind]}
          </button>
        </>
      }
    >
      <div className="field-row">
        <label className="field">
          <span>Quantity</span>
          <input inputMode="numeric" value={qty} onChange={(e) => setQty(e.target.value)} autoFocus />
        </label>
        {kind !== 'remove' ? (
          <label className="field">
            <span>Cost per unit (batch)</span>
            <input inputMode="decimal" placeholder={String(item.cost_price ?? '')} value={cost} onChange={(e) => setCost(e.target.value)} />
          </label>
        ) : null}
      </div>
      <label className="field">
        <span>Reason</span>
        <input placeholder={kind === 'remove' ? 'Damaged, lost, used in a repair…' : 'Delivery from supplier…'} value={reason} onChange={(e) => setReason(e.target.value)} />
      </label>
      {kind !== 'remove' ? (
        <div className="field-row">
          <label className="field">
            <span>Supplier (batch)</span>
            <input placeholder={item.supplier_name ?? ''} value={supplier} onChange={(e) => setSupplier(e.target.value)} />
          </label>
          <label className="field">
            <span>New list price (optional)</span>
            <input inputMode="decimal" placeholder={String(item.retail_price ?? '')} value={price} onChange={(e) => setPrice(e.target.value)} />
          </label>
        </div>
      ) : null}
      {error ? <p className="form-error" role="alert">{error}</p> : null}
    </Dialog>
  );
}
