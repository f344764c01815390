/**
 * Photos of stock items, in the storage bucket "inventory-photos" under the
 * item's id. A new item's photos are uploaded under a temporary id while its
 * form is open and moved to the item when it is saved; photos taken offline
 * wait in the local store's photo queue.
 */
import type { PendingPhoto } from '../../core/data/local-db';
import { eq } from '../../core/data/sync-remote';
import { ONLINE_WRITE_TIMEOUT_MS, withNetworkTimeout } from '../../core/logic/network-timeout';
import { pageStockDeps, type StockDeps } from './stock-deps';

export const PHOTO_BUCKET = 'inventory-photos';
/** Larger files are refused before any upload: phone cameras make 4–8 MB, a till never needs more. */
export const MAX_PHOTO_BYTES = 15 * 1024 * 1024;

export interface ItemPhoto {
  id: string;
  url: string;
  filename: string | null;
  storage_path: string | null;
  /** Waiting on this device for its upload. */
  pending?: boolean;
  blob?: Blob | ArrayBuffer | Uint8Array;
}

/** The file's extension, lower case ("png" when it has none). */
export function extensionOf(filename: string, type = ''): string {
  const fromName = /\.([a-z0-9]{1,5})$/i.exec(filename)?.[1];
  if (fromName) return fromName.toLowerCase();
  const fromType = /^image\/([a-z0-9]+)/i.exec(type)?.[1];
  return fromType ? fromType.toLowerCase().replace('jpeg', 'jpg') : 'png';
}

/** "<owner>/<ms>-<random>.<ext>". */
export function photoPath(ownerId: string, filename: string, type: string, nowMs: number, random = Math.random): string {
  return `${ownerId}/${nowMs}-${random().toString(36).slice(2, 10)}.${extensionOf(filename, type)}`;
}

/** The item's photos: the backend's by their order, then those waiting on this device. */
export async function listItemPhotos(itemId: string, deps: StockDeps = pageStockDeps()): Promise<ItemPhoto[]> {
  const photos: ItemPhoto[] = [];
  if (deps.isOnline()) {
    const answer = await withNetworkTimeout(
      deps.remote.select('inventory_photos', { filters: [eq('inventory_id', itemId)], order: [{ column: 'sort_order', ascending: true }, { column: 'created_at', ascending: true }] }),
      ONLINE_WRITE_TIMEOUT_MS,
    );
    for (const row of answer.data ?? []) photos.push({ id: String(row.id), url: String(row.url ?? ''), filename: (row.filename as string | null) ?? null, storage_path: (row.storage_path as string | null) ?? null });
  }
  const waiting = (await deps.db.pendingPhotos.where('repair_id').equals(itemId).toArray()).filter((p) => p.bucket === PHOTO_BUCKET);
  for (const photo of waiting) photos.push({ id: photo.id, url: '', filename: photo.filename, storage_path: photo.storage_path, pending: true, blob: photo.blob });
  return photos;
}

export interface PhotoFile {
  name: string;
  type: string;
  size: number;
  body: Blob | ArrayBuffer | Uint8Array;
}

export interface UploadOutcome {
  uploaded: number;
  queued: number;
  errors: string[];
}

/** Uploads photos for an item (or a new item's temporary id); offline they wait in the photo queue. */
export async function uploadItemPhotos(shopId: string, ownerId: string, files: readonly PhotoFile[], deps: StockDeps = pageStockDeps()): Promise<UploadOutcome> {
  const outcome: UploadOutcome = { uploaded: 0, queued: 0, errors: [] };
  for (const file of files) {
    if (!file.type.startsWith('image/')) {
      outcome.errors.push(`${file.name} is not an image.`);
      continue;
    }
    if (file.size > MAX_PHOTO_BYTES) {
      outcome.errors.push(`${file.name} is larger than 15 MB.`);
      continue;
    }
    const path = photoPath(ownerId, file.name, file.type, deps.now().getTime());
    if (!deps.isOnline()) {
      const photo: PendingPhoto = { id: deps.newId(), shop_id: shopId, repair_id: ownerId, bucket: PHOTO_BUCKET, filename: file.name, blob: file.body, storage_path: path, url: null, createdAt: deps.now().toISOString(), attempts: 0, error: null };
      await deps.db.pendingPhotos.add(photo);
      outcome.queued++;
      continue;
    }
    const { publicUrl, error } = await deps.files.upload(PHOTO_BUCKET, path, file.body, file.type);
    if (error || !publicUrl) {
      outcome.errors.push(error?.message || 'Upload failed');
      continue;
    }
    const row = await deps.remote.insert('inventory_photos', { id: deps.newId(), shop_id: shopId, inventory_id: ownerId, storage_path: path, url: publicUrl, filename: file.name }, { returning: false });
    if (row.error) {
      outcome.errors.push(row.error.message);
      continue;
    }
    outcome.uploaded++;
  }
  return outcome;
}

/** "<n> photo(s) queued for upload (offline)." / "Photos uploaded." / the first error. */
export function uploadMessage(outcome: UploadOutcome): string {
  if (outcome.errors.length && !outcome.uploaded && !outcome.queued) return outcome.errors[0] ?? 'Upload failed';
  if (outcome.queued) return `${outcome.queued} ${outcome.queued === 1 ? 'photo' : 'photos'} queued for upload (offline).`;
  return outcome.errors.length ? `Photos uploaded. ${outcome.errors.join(' ')}` : 'Photos uploaded.';
}

/** A new item's photos move from the temporary id to the item (the stored files stay where they are). */
export async function moveItemPhotos(shopId: string, fromId: string, toId: string, deps: StockDeps = pageStockDeps()): Promise<void> {
  await deps.db.pendingPhotos.where('repair_id').equals(fromId).modify({ repair_id: toId });
  if (!deps.isOnline()) return;
  const { error } = await deps.remote.update('inventory_photos', { inventory_id: toId }, [eq('shop_id', shopId), eq('inventory_id', fromId)]);
  if (error) deps.logger.warn('[Inventory] Photos not moved to the new item:', error.message);
}

/** One photo goes: its file and its row, or its place in the queue. */
export async function deleteItemPhoto(photo: ItemPhoto, deps: StockDeps = pageStockDeps()): Promise<{ ok: boolean; error?: string }> {
  if (photo.pending) {
    await deps.db.pendingPhotos.delete(photo.id);
    return { ok: true };
  }
  const removed = await deps.remote.remove('inventory_photos', [eq('id', photo.id)]);
  if (removed.error) return { ok: false, error: removed.error.message };
  if (photo.storage_path) await deps.files.remove(PHOTO_BUCKET, [photo.storage_path]);
  return { ok: true };
}

/** Every photo of an item goes (when the item is deleted). */
export async function removeItemPhotos(shopId: string, itemId: string, deps: StockDeps = pageStockDeps()): Promise<void> {
  await deps.db.pendingPhotos.where('repair_id').equals(itemId).delete();
  const rows = await deps.remote.select('inventory_photos', { columns: 'id,storage_path', filters: [eq('shop_id', shopId), eq('inventory_id', itemId)] });
  const paths = (rows.data ?? []).map((row) => row.storage_path).filter((p): p is string => typeof p === 'string' && !!p);
  if (paths.length) {
    const { error } = await deps.files.remove(PHOTO_BUCKET, paths);
    if (error) deps.logger.warn('[Inventory] Photo files not removed:', error.message);
  }
  await deps.remote.remove('inventory_photos', [eq('shop_id', shopId), eq('inventory_id', itemId)]);
}
