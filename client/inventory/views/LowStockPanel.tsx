import { useMemo, useState } from 'react';
import { useStatusToast } from '../../core/views/StatusToast';
import { sendLowStockList } from '../data/low-stock-mail';
import { dismissFromReorder, markItemsOrdered } from '../data/reorder-store';
import { emailAddressesIn, NO_RECIPIENT_MESSAGE } from '../logic/low-stock-email';
import { deficitOf, dismissQuestion, lowStockHeader, lowStockPanel } from '../logic/reorder-rules';
import { metadataOf, stockLevelOf, thresholdOf, type InventoryItem, type StaffStamp } from '../logic/stock-records';
import { formatDateTime } from '../../core/logic/format';
import { Dialog, useConfirm } from './Dialog';
import { StockDialog } from './StockDialogs';

/** The "Low stock" panel: what to order, what is on order, receiving it, and the reminder e-mail. */
export function LowStockPanel({ shopId, shopName, items, settings, staff, canEdit, onClose }: { shopId: string; shopName: string | null; items: readonly InventoryItem[]; settings: Record<string, unknown>; staff: StaffStamp | null; canEdit: boolean; onClose: () => void }) {
  const { showStatus } = useStatusToast();
  const [confirmElement, ask] = useConfirm();
  const panel = useMemo(() => lowStockPanel(items), [items]);
  const [tab, setTab] = useState<'needs' | 'on_order'>('needs');
  const [ticked, setTicked] = useState<string[]>([]);
  const [working, setWorking] = useState(false);
  const [receiving, setReceiving] = useState<InventoryItem | null>(null);
  const rows = tab === 'needs' ? panel.needsOrder : panel.onOrder;
  const recipients = emailAddressesIn(settings.low_stock_email);

  const mark = async (ids: string[]) => {
    setWorking(true);
    const result = await markItemsOrdered(shopId, ids, staff);
    setWorking(false);
    if (!result.ok) return showStatus(result.error);
    showStatus(result.message);
    setTicked((t) => t.filter((id) => !ids.includes(id)));
    if (ids.length >= panel.needsOrder.length) setTab('on_order');
  };

  const dismiss = async (item: InventoryItem) => {
    if (!(await ask('Remove from to-order list', dismissQuestion(item.item_name), { confirmLabel: 'Remove' }))) return;
    const result = await dismissFromReorder(shopId, item.id, staff);
    showStatus(result.ok ? result.message : result.error);
  };

  const email = async () => {
    if (!recipients.length) return showStatus(NO_RECIPIENT_MESSAGE);
    setWorking(true);
    const result = await sendLowStockList({ shopId, shopName, settings });
    setWorking(false);
    showStatus(result.message);
  };

  return (
    <>
      <Dialog
        title={lowStockHeader(panel.needsOrder.length, panel.onOrder.length)}
        onClose={onClose}
        size="medium"
        testId="low-stock-panel"
        footer={
          <>
            <button type="button" onClick={() => void email()} disabled={working} title={recipients.length ? `To ${recipients.join(', ')}` : NO_RECIPIENT_MESSAGE}>
              Send low-stock list now
            </button>
            <span className="spacer" />
            {tab === 'needs' && canEdit ? (
              <button type="button" className="primary" disabled={working || !ticked.length} onClick={() => void mark(ticked)}>
                Mark selected as ordered
              </button>
            ) : null}
          </>
        }
      >
        <div className="tabs" role="tablist">
          <button type="button" role="tab" className={tab === 'needs' ? 'active' : ''} onClick={() => setTab('needs')}>
            Needs order ({panel.needsOrder.length})
          </button>
          <button type="button" role="tab" className={tab === 'on_order' ? 'active' : ''} onClick={() => setTab('on_order')}>
            On order ({panel.onOrder.length})
          </button>
        </div>
        {!rows.length ? <p className="hint">{tab === 'needs' ? 'Nothing needs ordering.' : 'Nothing is on order.'}</p> : null}
        <div className="low-rows">
          {rows.map((item) => {
            const reorder = metadataOf(item).reorder;
            return (
              <div key={item.id} className="low-row" data-testid="low-stock-row">
                {tab === 'needs' && canEdit ? (
                  <input type="checkbox" aria-label={`Select ${item.item_name}`} checked={ticked.includes(item.id)} onChange={() => setTicked((t) => (t.includes(item.id) ? t.filter((x) => x !== item.id) : [...t, item.id]))} />
                ) : (
                  <span />
                )}
                <div>
                  <div>{item.item_name}</div>
                  <div className="meta">
                    {stockLevelOf(item)} in stock · min {thresholdOf(item)} · {item.supplier_name || 'No supplier'}
                    {reorder ? ` · ${reorder.ordered_qty} ordered ${formatDateTime(reorder.ordered_at)}${reorder.ordered_by_staff_name ? ` by ${reorder.ordered_by_staff_name}` : ''}` : ` · need ${deficitOf(item) || 1}`}
                  </div>
                </div>
                <span />
                {canEdit ? (
                  <div className="row-actions">
                    {tab === 'needs' ? (
                      <>
                        <button type="button" onClick={() => void mark([item.id])} disabled={working}>
                          Mark ordered
                        </button>
                        <button type="button" onClick={() => void dismiss(item)} disabled={working}>
                          Remove
                        </button>
                      </>
                    ) : (
                      <button type="button" className="primary" onClick={() => setReceiving(item)}>
                        Receive
                      </button>
                    )}
                  </div>
                ) : (
                  <span />
                )}
              </div>
            );
          })}
        </div>
      </Dialog>
      {receiving ? <StockDialog kind="receive" item={receiving} shopId={shopId} staff={staff} onClose={() => setReceiving(null)} onDone={() => setReceiving(null)} /> : null}
      {confirmElement}
    </>
  );
}
