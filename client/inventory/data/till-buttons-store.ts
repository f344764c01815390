/**
 * Till folders and buttons. Edits go to the backend first and are cached
 * here as synced; when the backend cannot be reached the editor says so and
 * nothing changes.
 */
import { eq } from '../../core/data/sync-remote';
import { writeStrippingMissingColumns } from '../../core/logic/missing-column';
import { isTimedOut, ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import type { PosService } from '../logic/stock-records';
import { describeSaveError, newFolderRecord } from '../logic/till-buttons';
import { pageStockDeps, type StockDeps } from './stock-deps';

export type ButtonResult = { ok: true; button: PosService } | { ok: false; error: string };

/** The shop's till buttons on this device. */
export async function loadTillButtons(shopId: string, deps: StockDeps = pageStockDeps()): Promise<PosService[]> {
  return (await deps.db.posServices.where('shop_id').equals(shopId).toArray()) as unknown as PosService[];
}

async function cache(button: PosService, deps: StockDeps): Promise<void> {
  await deps.db.posServices.put({ ...(button as unknown as Record<string, unknown>), id: button.id, _syncStatus: 'synced', _localOnly: false, _modifiedAt: deps.now().toISOString() });
  deps.notify('posServices', button.shop_id);
}

/** Inserts a button (a new id) or updates it, on the backend first. */
export async function saveTillButton(button: PosService, isNew: boolean, deps: StockDeps = pageStockDeps(), fallback = 'Could not save the button.'): Promise<ButtonResult> {
  if (!deps.isOnline()) return { ok: false, error: 'You are offline — till buttons are saved to the cloud first. Reconnect and try again.' };
  const stamp = deps.now().toISOString();
  const row = { ...button, updated_at: stamp } as unknown as Record<string, unknown>;
  const { id: _id, created_at: _created, ...changes } = row;
  const write: Promise<{ ok: boolean; error?: unknown }> = isNew
    ? writeStrippingMissingColumns(row, (p) => deps.remote.insert('pos_services', p, { returning: true }))
    : writeStrippingMissingColumns(changes, (p) => deps.remote.update('pos_services', p, [eq('id', button.id), eq('shop_id', button.shop_id)]));
  const answer = await withNetworkTimeout(write, ONLINE_WRITE_TIMEOUT_MS);
  if (isTimedOut(answer) || !answer.ok) return { ok: false, error: describeSaveError(answer.error) || fallback };
  const saved = { ...button, updated_at: stamp };
  await cache(saved, deps);
  return { ok: true, button: saved };
}

/** A new folder: "Enter a folder name." / "Missing shop." / the backend's message. */
export async function createFolder(input: { shopId: string | null | undefined; name: string; parentId: string | null }, deps: StockDeps = pageStockDeps()): Promise<{ ok: true; folder: PosService } | { ok: false; error: string }> {
  const name = input.name.trim();
  if (!name) return { ok: false, error: 'Enter a folder name.' };
  if (!input.shopId) return { ok: false, error: 'Missing shop.' };
  const folder = newFolderRecord(deps.newId(), input.shopId, name, input.parentId, deps.now().toISOString());
  const result = await saveTillButton(folder, true, deps, 'Could not create folder.');
  return result.ok ? { ok: true, folder: result.button } : { ok: false, error: result.error || 'Could not create folder.' };
}

/** Changes a few fields of a button (hide, remove from the till, move, order). */
export async function patchTillButton(button: PosService, patch: Partial<PosService>, deps: StockDeps = pageStockDeps()): Promise<ButtonResult> {
  return saveTillButton({ ...button, ...patch }, false, deps);
}

/** The sort orders of a folder's children in the order given, saved for those that changed. */
export async function reorderTillButtons(ordered: readonly PosService[], deps: StockDeps = pageStockDeps()): Promise<ButtonResult | null> {
  for (const [index, button] of ordered.entries()) {
    if ((button.sort_order ?? 0) === index) continue;
    const result = await patchTillButton(button, { sort_order: index }, deps);
    if (!result.ok) return result;
  }
  return null;
}
