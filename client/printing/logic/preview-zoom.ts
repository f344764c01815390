/** The zoomable preview area's arithmetic: the fit scale, the user's zoom and its limits. */

export const MIN_PREVIEW_ZOOM = 0.5;
export const MAX_PREVIEW_ZOOM = 5;
/** Space kept free around the content inside the box. */
const BOX_MARGIN_PX = 16;

export interface Size {
  width: number;
  height: number;
}

/**
 * How much the content is scaled to fit the box: with a mouse only the width
 * counts (the box scrolls), on touch the whole content fits; never enlarged;
 * anything unusable counts as 1.
 */
export function fitScale(box: Size, content: Size, finePointer: boolean): number {
  const byWidth = (box.width - BOX_MARGIN_PX) / content.width;
  const fit = finePointer ? Math.min(1, byWidth) : Math.min(byWidth, (box.height - BOX_MARGIN_PX) / content.height, 1);
  return Number.isFinite(fit) && fit > 0 ? fit : 1;
}

/** The user's zoom within its limits; anything unusable is 1. */
export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom) || zoom <= 0) return 1;
  return Math.min(MAX_PREVIEW_ZOOM, Math.max(MIN_PREVIEW_ZOOM, zoom));
}

/** One wheel or button step: out ×0.9, in ×1.1. */
export function zoomStep(zoom: number, direction: 'in' | 'out'): number {
  return clampZoom(zoom * (direction === 'in' ? 1.1 : 0.9));
}

/** A pinch: the zoom at its start times how far the fingers moved apart. */
export function pinchZoom(startZoom: number, startDistance: number, distance: number): number {
  if (!(startDistance > 0)) return clampZoom(startZoom);
  return clampZoom((startZoom * distance) / startDistance);
}
