/**
 * Photos of a repair: prepared on the device (scaled, re-encoded), uploaded
 * to the "repair-photos" bucket with a row in `repair_photos`, or — offline —
 * kept as pending photos that the synchroniser uploads later.
 */
import { eq } from '../../core/data/sync-remote';
import { isAcceptedPhoto, JPEG_QUALITY, jpegName, MAX_PHOTOS_AT_ONCE, PHOTO_BUCKET, photoObjectPath, photoPlan } from '../logic/photo-rules';
import { pageDeps, type RepairsDeps } from './repair-store';

/** A photo ready to be stored. */
export interface PreparedPhoto {
  name: string;
  type: string;
  blob: Blob;
}

/** A photo as the repair view shows it. */
export interface RepairPhoto {
  key: string;
  url: string;
  filename: string;
  storage_path: string | null;
  /** Still on this device, waiting for its upload. */
  pending: boolean;
}

async function readImage(file: Blob): Promise<{ width: number; height: number; source: CanvasImageSource; close: () => void }> {
  const bitmap = await createImageBitmap(file);
  return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() };
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement | OffscreenCanvas; context: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D } {
  const canvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
  const context = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!context) throw new Error('This device cannot prepare photos.');
  return { canvas, context };
}

async function encodeJpeg(canvas: HTMLCanvasElement | OffscreenCanvas): Promise<Blob> {
  if ('convertToBlob' in canvas) return canvas.convertToBlob({ type: 'image/jpeg', quality: JPEG_QUALITY });
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Could not encode the photo.'))), 'image/jpeg', JPEG_QUALITY));
}

/**
 * A chosen image as stored: kept as it is when it is small enough, else
 * drawn on white at most 2400 px on its longer side and encoded as JPEG.
 */
export async function preparePhoto(file: File | Blob, name: string): Promise<PreparedPhoto> {
  const type = file.type || 'image/jpeg';
  if (type === 'image/svg+xml') return { name, type, blob: file };
  const image = await readImage(file);
  try {
    const plan = photoPlan(type, image.width, image.height, file.size);
    if (plan.kind === 'keep') return { name, type, blob: file };
    const { canvas, context } = canvasOf(plan.width, plan.height);
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, plan.width, plan.height);
    context.drawImage(image.source, 0, 0, plan.width, plan.height);
    return { name: jpegName(name), type: 'image/jpeg', blob: await encodeJpeg(canvas) };
  } finally {
    image.close();
  }
}

export type AddPhotosResult = { uploaded: number; queued: number; errors: string[]; refused: number };

const randomPart = () => Math.random().toString(36).slice(2, 10);

/**
 * Stores up to ten photos of a repair (or of the draft that will become it):
 * uploaded with their rows when online, queued on the device otherwise.
 */
export async function addRepairPhotos(shopId: string, repairId: string, files: ReadonlyArray<File | PreparedPhoto>, deps: RepairsDeps = pageDeps()): Promise<AddPhotosResult> {
  const { engine } = deps;
  const { context } = engine;
  const result: AddPhotosResult = { uploaded: 0, queued: 0, errors: [], refused: 0 };
  const chosen = files.slice(0, MAX_PHOTOS_AT_ONCE);
  result.refused = files.length - chosen.length;
  for (const file of chosen) {
    let photo: PreparedPhoto;
    try {
      if ('blob' in file) photo = file;
      else if (!isAcceptedPhoto(file.type)) {
        result.errors.push(`${file.name}: only JPEG, PNG or WebP images can be added.`);
        continue;
      } else photo = await preparePhoto(file, file.name);
    } catch (error) {
      result.errors.push(error instanceof Error ? error.message : 'Could not read the photo.');
      continue;
    }
    const path = photoObjectPath(repairId, context.now().getTime(), randomPart(), photo.name);
    if (!context.online()) {
      await engine.db.pendingPhotos.add({
        id: context.makeId(),
        shop_id: shopId,
        repair_id: repairId,
        bucket: PHOTO_BUCKET,
        filename: photo.name,
        blob: photo.blob,
        storage_path: path,
        url: null,
        createdAt: context.nowIso(),
        attempts: 0,
        error: null,
      });
      result.queued++;
      continue;
    }
    const upload = await context.remote.upload(PHOTO_BUCKET, path, photo.blob, { contentType: photo.type });
    if (upload.error || !upload.publicUrl) {
      result.errors.push(upload.error?.message || 'Upload failed');
      continue;
    }
    const { error } = await context.remote.insert('repair_photos', { shop_id: shopId, repair_id: repairId, storage_path: path, url: upload.publicUrl, filename: photo.name }, { returning: false });
    if (error) {
      result.errors.push(error.message);
      continue;
    }
    result.uploaded++;
  }
  return result;
}

/** A repair's photos: its backend rows (online) by their order, then its photos still on the device. */
export async function listRepairPhotos(shopId: string, repairId: string, deps: RepairsDeps = pageDeps()): Promise<RepairPhoto[]> {
  const { engine } = deps;
  const photos: RepairPhoto[] = [];
  if (engine.context.online()) {
    const answer = await engine.context.remote.select('repair_photos', {
      filters: [eq('shop_id', shopId), eq('repair_id', repairId)],
      order: [{ column: 'sort_order', ascending: true }, { column: 'created_at', ascending: true }],
    });
    for (const row of answer.data ?? []) {
      photos.push({ key: String(row.id ?? row.storage_path), url: String(row.url ?? ''), filename: String(row.filename ?? ''), storage_path: (row.storage_path as string | null) ?? null, pending: false });
    }
  }
  const pending = await engine.db.pendingPhotos.where('repair_id').equals(repairId).toArray();
  for (const photo of pending) {
    if (photo.shop_id !== shopId) continue;
    const blob = photo.blob instanceof Blob ? photo.blob : new Blob([photo.blob as BlobPart]);
    photos.push({ key: photo.id, url: typeof URL.createObjectURL === 'function' ? URL.createObjectURL(blob) : '', filename: photo.filename, storage_path: photo.storage_path, pending: true });
  }
  return photos;
}

/** Removes a photo: its stored file and its row (or, for one still on the device, the pending photo). */
export async function removeRepairPhoto(shopId: string, photo: RepairPhoto, deps: RepairsDeps = pageDeps()): Promise<string | null> {
  const { engine } = deps;
  if (photo.pending) {
    await engine.db.pendingPhotos.delete(photo.key);
    return null;
  }
  if (!photo.storage_path) return 'Photo could not be removed.';
  const removed = await engine.context.remote.removeFiles(PHOTO_BUCKET, [photo.storage_path]);
  if (removed.error) return removed.error.message;
  const { error } = await engine.context.remote.remove('repair_photos', [eq('shop_id', shopId), eq('storage_path', photo.storage_path)]);
  return error ? error.message : null;
}
