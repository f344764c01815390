/**
 * Saving the receipt and ticket keys of the shop's settings: written to the
 * device's settings row first (pending, with its queue item), then sent by
 * the synchroniser. Offline the save is kept and goes out when the network
 * is back. Only the keys given are written, with `updated_at` = now.
 */
import { getSupabase, isOnline, type BackendClient } from '../../core/data/backend-client';
import type { LocalDb } from '../../core/data/local-db';
import { localDb, mergeServerRows, pushSyncQueue, saveLocalRecord } from '../../core/data/local-store';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import type { ShopSettings } from '../../core/logic/shop-settings';
import type { SyncOperation } from '../../core/logic/sync-rules';

/** The save waits this long for the queue to reach the server before it reports. */
const SAVE_PUSH_WAIT_MS = 8_000;

export const SAVED_OFFLINE_MESSAGE = 'Settings saved locally. Will sync when you are back online.';
export const SETTINGS_NOT_LOADED_MESSAGE = "This device has not loaded the shop's settings yet. Connect to the internet and try again.";

export interface ReceiptSettingsAccess {
  db: Pick<LocalDb, 'shopSettings'>;
  client: () => BackendClient;
  online: () => boolean;
  save: (table: string, operation: SyncOperation, record: Record<string, unknown> & { id: string }, payload?: Record<string, unknown>) => Promise<void>;
  merge: (store: string, rows: Record<string, unknown>[]) => Promise<number>;
  push: (shopId: string) => Promise<void>;
  now: () => Date;
}

export function pageReceiptSettingsAccess(): ReceiptSettingsAccess {
  return {
    db: localDb(),
    client: getSupabase,
    online: isOnline,
    save: saveLocalRecord,
    merge: mergeServerRows,
    push: pushSyncQueue,
    now: () => new Date(),
  };
}

export type SaveSettingsResult = { success: true; offline: boolean } | { success: false; error: string };

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : 'Save failed');

/**
 * Writes the keys to the shop's settings row on the device and queues them;
 * online, waits (a bounded time) for the queue to be sent, so a reload right
 * after shows the saved template. A shop whose row this device never loaded
 * is written on the backend directly and the row taken back.
 */
export async function saveReceiptSettings(shopId: string, keys: ShopSettings, access: ReceiptSettingsAccess = pageReceiptSettingsAccess()): Promise<SaveSettingsResult> {
  const updatedAt = access.now().toISOString();
  const patch: ShopSettings = { ...keys, updated_at: updatedAt };
  try {
    const local = await access.db.shopSettings.where('shop_id').equals(shopId).first();
    if (local) {
      await access.save('shopSettings', 'update', { ...local, ...patch, id: local.id, shop_id: shopId }, { shop_id: shopId, ...patch });
      if (!access.online()) return { success: true, offline: true };
      await withNetworkTimeout(access.push(shopId), SAVE_PUSH_WAIT_MS).catch((error: unknown) => {
        // The change stays queued; the synchroniser sends it later.
        console.warn('[Sync] Settings push after save failed:', errorText(error));
      });
      return { success: true, offline: false };
    }
    if (!access.online()) return { success: false, error: SETTINGS_NOT_LOADED_MESSAGE };
    const client = access.client();
    const updated = await withNetworkTimeout(client.from('shop_settings').update(patch).eq('shop_id', shopId).select('*'), ONLINE_WRITE_TIMEOUT_MS);
    if (updated.error) return { success: false, error: updated.error.message };
    let rows = (updated.data ?? []) as Record<string, unknown>[];
    if (!rows.length) {
      const inserted = await withNetworkTimeout(client.from('shop_settings').insert({ shop_id: shopId, ...patch }).select('*'), ONLINE_WRITE_TIMEOUT_MS);
      if (inserted.error) return { success: false, error: inserted.error.message };
      rows = (inserted.data ?? []) as Record<string, unknown>[];
    }
    if (rows.length) await access.merge('shopSettings', rows);
    return { success: true, offline: false };
  } catch (error) {
    return { success: false, error: errorText(error) };
  }
}
