import { describe, expect, test } from 'vitest';
import { editorGeometry, INITIAL_EDITOR_STATE, photoObjectPath, photoPlan, pushHistory, queuedPhotosMessage, rotated, zoomed } from './photo-rules';

describe('photo sizes', () => {
  test.each([
    ['a 3 MB photo of 4000 × 3000', 'image/jpeg', 4000, 3000, 3_000_000, { kind: 'jpeg', width: 2400, height: 1800 }],
    ['a tall 1000 × 5000 PNG', 'image/png', 1000, 5000, 800_000, { kind: 'jpeg', width: 480, height: 2400 }],
    ['a small photo stays as it is', 'image/jpeg', 1600, 1200, 900_000, { kind: 'keep' }],
    ['a photo within size but over 1.5 MB is re-encoded', 'image/png', 2000, 1500, 1_500_001, { kind: 'jpeg', width: 2000, height: 1500 }],
    ['exactly 2400 px and 1.5 MB stays', 'image/webp', 2400, 2400, 1_500_000, { kind: 'keep' }],
    ['an SVG is never redrawn', 'image/svg+xml', 9000, 9000, 9_000_000, { kind: 'keep' }],
  ])('%s', (_why, type, w, h, bytes, plan) => {
    expect(photoPlan(type, w, h, bytes)).toEqual(plan);
  });

  test('object paths and the offline message', () => {
    expect(photoObjectPath('r1', 1765792800000, 'k3j2', 'IMG_0001.JPEG')).toBe('r1/1765792800000-k3j2.jpeg');
    expect(photoObjectPath('r1', 1, 'x', 'noext')).toBe('r1/1-x.jpg');
    expect(queuedPhotosMessage(1)).toBe('1 photo queued for upload (offline).');
    expect(queuedPhotosMessage(3)).toBe('3 photos queued for upload (offline).');
  });
});

describe('the photo editor', () => {
  test('turns in quarter turns, zooms within 0.3 to 5 and keeps 20 steps of undo', () => {
    const turned = rotated(rotated(rotated(rotated(INITIAL_EDITOR_STATE, true), true), true), true);
    expect(turned.rotation).toBe(0);
    expect(rotated(INITIAL_EDITOR_STATE, false).rotation).toBe(270);
    expect(zoomed(INITIAL_EDITOR_STATE, 9).zoom).toBe(5);
    expect(zoomed(INITIAL_EDITOR_STATE, 0.1).zoom).toBe(0.3);
    let history: number[] = [];
    for (let i = 0; i < 25; i++) history = pushHistory(history, i);
    expect(history).toEqual(Array.from({ length: 20 }, (_, i) => i + 5));
  });

  test.each([
    ['a square crop of a landscape photo, turned', { rotation: 90 as const, square: true, zoom: 1 }, { sx: 500, sy: 0, sw: 3000, sh: 3000, outWidth: 3000, outHeight: 3000 }],
    ['a zoom of 2 takes the middle half', { rotation: 0 as const, square: false, zoom: 2 }, { sx: 1000, sy: 750, sw: 2000, sh: 1500, outWidth: 2000, outHeight: 1500 }],
    ['a quarter turn swaps the sides', { rotation: 270 as const, square: false, zoom: 0.5 }, { sx: 0, sy: 0, sw: 4000, sh: 3000, outWidth: 3000, outHeight: 4000 }],
  ])('%s', (_why, state, geometry) => {
    expect(editorGeometry(4000, 3000, state)).toEqual(geometry);
  });
});
