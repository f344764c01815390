import { describe, expect, test } from 'vitest';
import { clampZoom, fitScale, pinchZoom, zoomStep } from './preview-zoom';

describe('the preview area', () => {
  test.each([
    ['mouse, wide box: never enlarged', { width: 1000, height: 300 }, true, 1],
    ['mouse, narrow box: fits the width only', { width: 304, height: 100 }, true, 0.5],
    ['touch: fits the height too', { width: 1000, height: 616 }, false, 0.5],
    ['an unmeasured box counts as 1', { width: 0, height: 0 }, true, 1],
  ])('%s', (_case, box, fine, expected) => {
    expect(fitScale(box, { width: 576, height: 1200 }, fine)).toBeCloseTo(expected, 5);
  });

  test('the zoom stays within 0.5–5 through buttons and pinches', () => {
    expect(zoomStep(1, 'in')).toBeCloseTo(1.1);
    expect(zoomStep(1, 'out')).toBeCloseTo(0.9);
    expect(zoomStep(0.52, 'out')).toBe(0.5);
    expect(zoomStep(4.9, 'in')).toBe(5);
    expect(pinchZoom(2, 100, 150)).toBe(3);
    expect(pinchZoom(2, 0, 150)).toBe(2);
    expect([clampZoom(Number.NaN), clampZoom(-1), clampZoom(40)]).toEqual([1, 1, 5]);
  });
});
