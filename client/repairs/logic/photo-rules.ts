/**
 * Repair photos: which files are taken, how big they are stored, and where
 * they go in the "repair-photos" bucket.
 */

export const PHOTO_BUCKET = 'repair-photos';
export const MAX_PHOTOS_AT_ONCE = 10;
export const MAX_PHOTO_SIDE = 2400;
export const KEEP_AS_IS_BYTES = 1_500_000;
export const JPEG_QUALITY = 0.85;
export const ACCEPTED_PHOTO_TYPES = ['image/jpeg', 'image/png', 'image/webp'] as const;

export type PhotoPlan = { kind: 'keep' } | { kind: 'jpeg'; width: number; height: number };

/**
 * What becomes of a chosen image: an SVG, or an image within 2400 px on its
 * longer side and at most 1.5 MB, is kept as it is; anything else is scaled
 * to fit and stored as a JPEG.
 */
export function photoPlan(type: string, width: number, height: number, bytes: number): PhotoPlan {
  if (type === 'image/svg+xml') return { kind: 'keep' };
  const longer = Math.max(width, height);
  const scale = longer > MAX_PHOTO_SIDE ? MAX_PHOTO_SIDE / longer : 1;
  if (scale === 1 && bytes <= KEEP_AS_IS_BYTES) return { kind: 'keep' };
  return { kind: 'jpeg', width: Math.round(width * scale), height: Math.round(height * scale) };
}

/** Whether a file may be chosen as a repair photo. */
export function isAcceptedPhoto(type: string): boolean {
  return (ACCEPTED_PHOTO_TYPES as readonly string[]).includes(type);
}

/** The file name of a photo stored as a JPEG. */
export function jpegName(name: string): string {
  return `${name.replace(/\.[^./]*$/, '') || 'photo'}.jpg`;
}

/** The extension of a file name, without the dot ("jpg" when it has none). */
export function extensionOf(name: string): string {
  const m = /\.([a-z0-9]+)$/i.exec(name);
  return m ? m[1]!.toLowerCase() : 'jpg';
}

/** The object path of a photo: "<repair id>/<ms>-<random base-36>.<ext>". */
export function photoObjectPath(repairId: string, nowMs: number, random: string, fileName: string): string {
  return `${repairId}/${nowMs}-${random}.${extensionOf(fileName)}`;
}

/** The message after photos were queued offline. */
export function queuedPhotosMessage(count: number): string {
  return `${count} ${count === 1 ? 'photo' : 'photos'} queued for upload (offline).`;
}

/** Steps of undo the photo editor keeps. */
export const EDITOR_UNDO_STEPS = 20;
export const MIN_ZOOM = 0.3;
export const MAX_ZOOM = 5;

/** The editor's state: quarter turns, square crop, zoom. */
export interface EditorState {
  rotation: 0 | 90 | 180 | 270;
  square: boolean;
  zoom: number;
}

export const INITIAL_EDITOR_STATE: EditorState = { rotation: 0, square: false, zoom: 1 };

export function rotated(state: EditorState, clockwise: boolean): EditorState {
  return { ...state, rotation: (((state.rotation + (clockwise ? 90 : 270)) % 360) as EditorState['rotation']) };
}

export function zoomed(state: EditorState, zoom: number): EditorState {
  return { ...state, zoom: Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(zoom * 100) / 100)) };
}

/** The undo history with a new step; only the last 20 steps are kept. */
export function pushHistory<T>(history: readonly T[], state: T): T[] {
  return [...history, state].slice(-EDITOR_UNDO_STEPS);
}

/**
 * Where the edited image is drawn from: the source rectangle (after the
 * square crop and zoom, centred) and the output size (after the rotation).
 */
export function editorGeometry(width: number, height: number, state: EditorState): { sx: number; sy: number; sw: number; sh: number; outWidth: number; outHeight: number } {
  let sw = width;
  let sh = height;
  if (state.square) sw = sh = Math.min(width, height);
  // Zooming in takes a smaller part of the picture; zooming out below 1 keeps the whole picture.
  const factor = Math.max(1, state.zoom);
  sw = Math.round(sw / factor);
  sh = Math.round(sh / factor);
  const sx = Math.round((width - sw) / 2);
  const sy = Math.round((height - sh) / 2);
  const turned = state.rotation === 90 || state.rotation === 270;
  return { sx, sy, sw, sh, outWidth: turned ? sh : sw, outHeight: turned ? sw : sh };
}
