/**
 * The offline photo queue: photos taken without a network wait in the local
 * store and are uploaded, and their rows recorded, by later sync rounds.
 */
import type { PendingPhoto } from '../local-db';
import { eq } from '../sync-remote';
import { errorText, type SyncContext } from './context';

const PHOTO_REPORT_ATTEMPTS = 3;

const CONTENT_TYPES: Record<string, string> = { jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', webp: 'image/webp', svg: 'image/svg+xml' };

/** The type a stored file is served with, by the extension of its path. */
function contentTypeOf(path: string): string {
  return CONTENT_TYPES[/\.([a-z0-9]+)$/i.exec(path)?.[1]?.toLowerCase() ?? ''] ?? 'image/png';
}

export class PhotoQueue {
  constructor(private readonly ctx: SyncContext) {}

  /** Uploads the photos taken offline; each stays queued until its upload and record succeed. */
  async uploadPendingPhotos(shopId: string): Promise<void> {
    const { db, logger } = this.ctx;
    if (!this.ctx.online() || !shopId) return;
    const photos = (await db.pendingPhotos.toArray()).filter((p) => p.shop_id === shopId || (p.bucket === 'shop-assets' && p.repair_id === 'logo'));
    if (!photos.length) return;
    logger.log(`[Sync] Processing ${photos.length} pending photo uploads...`);
    for (const photo of photos) {
      try {
        await this.uploadPhoto(photo, shopId);
      } catch (error) {
        const attempts = photo.attempts + 1;
        await db.pendingPhotos.update(photo.id, { attempts, error: errorText(error) });
        logger.warn('[Sync] Photo upload failed:', errorText(error));
        if (attempts > PHOTO_REPORT_ATTEMPTS) logger.error(`[Sync] Giving up on photo ${photo.id} after ${PHOTO_REPORT_ATTEMPTS} attempts`);
      }
    }
  }

  private async uploadPhoto(photo: PendingPhoto, shopId: string): Promise<void> {
    const { db, remote } = this.ctx;
    const path = photo.storage_path || `${photo.repair_id}/${this.ctx.now().getTime()}-${Math.random().toString(36).slice(2, 10)}.png`;
    const { publicUrl, error } = await remote.upload(photo.bucket, path, photo.blob, { contentType: contentTypeOf(path) });
    if (error || !publicUrl) throw new Error(error?.message ?? 'Upload failed');
    // Keep the chosen path, so a retry after a failed record write does not upload a second copy.
    await db.pendingPhotos.update(photo.id, { storage_path: path, url: publicUrl });
    if (photo.bucket === 'shop-assets' && photo.repair_id === 'logo') {
      const { error: saveError } = await remote.update('shop_settings', { logo_url: publicUrl }, [eq('shop_id', shopId)]);
      if (saveError) throw new Error(saveError.message);
      await db.shopSettings.where('shop_id').equals(shopId).modify({ logo_url: publicUrl });
    } else if (photo.bucket === 'inventory-photos') {
      const { error: saveError } = await remote.insert('inventory_photos', { shop_id: photo.shop_id, inventory_id: photo.repair_id, storage_path: path, url: publicUrl, filename: photo.filename });
      if (saveError) throw new Error(saveError.message);
    } else {
      const { error: saveError } = await remote.insert('repair_photos', { shop_id: photo.shop_id, repair_id: photo.repair_id, storage_path: path, url: publicUrl, filename: photo.filename });
      if (saveError) throw new Error(saveError.message);
    }
    await db.pendingPhotos.delete(photo.id);
    this.ctx.logger.log(`[Sync] Photo uploaded: ${path}`);
  }
}
