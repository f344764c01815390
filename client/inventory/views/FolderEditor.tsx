import { useMemo, useState } from 'react';
import { formatMoney } from '../../core/data/settings-store';
import { useStatusToast } from '../../core/views/StatusToast';
import { patchTillButton, reorderTillButtons } from '../data/till-buttons-store';
import type { InventoryItem, PosService, StaffStamp } from '../logic/stock-records';
import { ancestorsOf, childrenOf } from '../logic/till-buttons';
import { Dialog, useConfirm } from './Dialog';
import { QuickAddEditor, type QuickAddMode } from './QuickAddEditor';

/**
 * The till's folders and buttons as the till shows them: open a folder, add
 * folders and services, edit, hide, reorder, take a button off the till and
 * bring removed ones back.
 */
export function FolderEditor({
  shopId,
  buttons,
  items,
  linksByItem,
  staff,
  canEdit,
  onClose,
  onOpenItem,
}: {
  shopId: string;
  buttons: readonly PosService[];
  items: readonly InventoryItem[];
  linksByItem: ReadonlyMap<string, readonly string[]>;
  staff: StaffStamp | null;
  canEdit: boolean;
  onClose: () => void;
  onOpenItem: (item: InventoryItem) => void;
}) {
  const { showStatus } = useStatusToast();
  const [confirmElement, ask] = useConfirm();
  const [folderId, setFolderId] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ mode: QuickAddMode; button: PosService | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const here = folderId ? (buttons.find((b) => b.id === folderId) ?? null) : null;
  const path = here ? [...ancestorsOf(here, buttons), here] : [];
  const children = useMemo(() => childrenOf(buttons, folderId), [buttons, folderId]);
  const active = children.filter((b) => b.is_active !== false);
  /** Stock items linked straight to a folder show in it on the till. */
  const linkedTo = (id: string) => items.filter((item) => (linksByItem.get(item.id) ?? []).includes(id) || item.pos_service_id === id);
  const linkedHere = folderId ? linkedTo(folderId) : [];
  const countInside = (id: string) => {
    const n = buttons.filter((b) => b.parent_id === id && b.is_active !== false).length + linkedTo(id).length;
    return `${n} ${n === 1 ? 'item' : 'items'} inside`;
  };
  const removed = children.filter((b) => b.is_active === false);

  const run = async (work: () => Promise<{ ok: boolean; error?: string } | null>, success?: string) => {
    setBusy(true);
    const result = await work();
    setBusy(false);
    if (result && !result.ok) showStatus(result.error ?? 'Could not save the button.');
    else if (success) showStatus(success);
  };

  const move = (index: number, by: number) => {
    const order = [...active];
    const [moved] = order.splice(index, 1);
    if (!moved) return;
    order.splice(Math.max(0, Math.min(order.length, index + by)), 0, moved);
    void run(() => reorderTillButtons(order));
  };

  const remove = async (button: PosService) => {
    if (!(await ask('Remove from till', `Remove "${button.name}" from the till?`, { confirmLabel: 'Remove', danger: true }))) return;
    await run(() => patchTillButton(button, { is_active: false }), `Removed ${button.name} from the till.`);
  };

  return (
    <>
      <Dialog
        title="Till folders"
        onClose={onClose}
        size="wide"
        testId="folder-editor"
        footer={
          canEdit ? (
            <>
              <button type="button" onClick={() => setEditing({ mode: 'folder', button: null })} disabled={busy}>
                New folder
              </button>
              <button type="button" onClick={() => setEditing({ mode: 'button', button: null })} disabled={busy}>
                New service
              </button>
              <button type="button" className="primary" onClick={() => setEditing({ mode: 'product', button: null })} disabled={busy}>
                New product
              </button>
              <span className="spacer" />
              <span className="hint">Changes show on every till.</span>
            </>
          ) : (
            <span className="hint">View-only mode. Managers can edit inventory items.</span>
          )
        }
      >
        <nav className="crumbs" aria-label="Folder path">
          {folderId ? (
            <button type="button" onClick={() => setFolderId(null)}>
              Top Level
            </button>
          ) : (
            <span className="here">Top Level</span>
          )}
          {path.map((folder, i) => (
            <span key={folder.id}>
              ›{' '}
              {i === path.length - 1 ? (
                <span className="here">{folder.name}</span>
              ) : (
                <button type="button" onClick={() => setFolderId(folder.id)}>
                  {folder.name}
                </button>
              )}
            </span>
          ))}
        </nav>
        {!active.length && !linkedHere.length ? <p className="hint">{folderId ? 'This folder is empty.' : 'No folders yet — add the first one.'}</p> : null}
        <div className="tile-grid">
          {active.map((button, index) => (
            <div
              key={button.id}
              className={`tile ${button.type === 'folder' ? 'folder' : ''} ${button.is_hidden ? 'hidden-tile' : ''}`}
              style={button.tile_border_color ? { borderColor: button.tile_border_color } : undefined}
              data-testid="till-tile"
            >
              <button type="button" className="tile-name" onClick={() => (button.type === 'folder' ? setFolderId(button.id) : canEdit && setEditing({ mode: 'button', button }))}>
                {button.name}
              </button>
              <span className="tile-kind">
                {button.type === 'folder' ? `Folder · ${countInside(button.id)}` : 'Button'}
                {button.is_hidden ? ' · hidden' : ''}
              </span>
              {button.type === 'item' && button.price !== null ? <span className="tile-price">{formatMoney(Number(button.price))}</span> : null}
              {canEdit ? (
                <div className="tile-actions">
                  <button type="button" onClick={() => setEditing({ mode: button.type === 'folder' ? 'folder' : 'button', button })} disabled={busy}>
                    Edit
                  </button>
                  <button type="button" onClick={() => void run(() => patchTillButton(button, { is_hidden: !button.is_hidden }))} disabled={busy}>
                    {button.is_hidden ? 'Show' : 'Hide'}
                  </button>
                  <button type="button" aria-label={`Move ${button.name} earlier`} onClick={() => move(index, -1)} disabled={busy || index === 0}>
                    ←
                  </button>
                  <button type="button" aria-label={`Move ${button.name} later`} onClick={() => move(index, 1)} disabled={busy || index === active.length - 1}>
                    →
                  </button>
                  <button type="button" className="danger" onClick={() => void remove(button)} disabled={busy}>
                    Remove
                  </button>
                </div>
              ) : null}
            </div>
          ))}
          {linkedHere.map((item) => (
            <div key={item.id} className="tile" data-testid="till-tile">
              <button type="button" className="tile-name" onClick={() => onOpenItem(item)}>
                {item.item_name}
              </button>
              <span className="tile-kind">Stock item</span>
              <span className="tile-price">{formatMoney(Number(item.retail_price))}</span>
            </div>
          ))}
        </div>
        {removed.length && canEdit ? (
          <div className="editor-section">
            <h3>Removed from till</h3>
            <div className="removed-list">
              {removed.map((button) => (
                <button key={button.id} type="button" onClick={() => void run(() => patchTillButton(button, { is_active: true, is_hidden: false }), `Restored ${button.name} to the till.`)} disabled={busy}>
                  Restore {button.name}
                </button>
              ))}
            </div>
          </div>
        ) : null}
      </Dialog>
      {editing ? <QuickAddEditor shopId={shopId} staff={staff} mode={editing.mode} button={editing.button} currentFolderId={folderId} requireFolder={editing.mode === 'product'} onClose={() => setEditing(null)} /> : null}
      {confirmElement}
    </>
  );
}
