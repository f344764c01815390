/**
 * A box that shows a document at a size that fits and lets the user zoom
 * and move it: buttons, Ctrl/⌘ + wheel or +/- with a mouse, pinch and drag
 * on touch. Used by the template editors' previews and the print preview.
 */
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { clampZoom, fitScale, pinchZoom, zoomStep, type Size } from '../logic/preview-zoom';
import './preview-zoom.css';

export interface PreviewZoomAreaProps {
  contentWidth: number;
  contentHeight: number;
  /** The zoom and position return to the start whenever this changes. */
  resetKey: string;
  children: ReactNode;
  /** Accessible name of the box. */
  label?: string;
}

function isFinePointer(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia('(pointer: fine)').matches : true;
}

interface Gesture {
  kind: 'drag' | 'pinch';
  startX: number;
  startY: number;
  startOffset: { x: number; y: number };
  startZoom: number;
  startDistance: number;
}

const distanceOf = (touches: TouchList) => Math.hypot(touches[0]!.clientX - touches[1]!.clientX, touches[0]!.clientY - touches[1]!.clientY);

export function PreviewZoomArea({ contentWidth, contentHeight, resetKey, children, label = 'Preview' }: PreviewZoomAreaProps) {
  const box = useRef<HTMLDivElement>(null);
  const [boxSize, setBoxSize] = useState<Size>({ width: contentWidth + 16, height: contentHeight + 16 });
  const [fine] = useState(isFinePointer);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [seenKey, setSeenKey] = useState(resetKey);
  const gesture = useRef<Gesture | null>(null);

  // A new document (or layout) starts unzoomed and unmoved.
  if (seenKey !== resetKey) {
    setSeenKey(resetKey);
    setZoom(1);
    setOffset({ x: 0, y: 0 });
  }

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setBoxSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The wheel must be able to cancel the page's own zoom and scroll, so it is not a passive listener.
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (fine && !event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      setZoom((z) => zoomStep(z, event.deltaY > 0 ? 'out' : 'in'));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [fine]);

  const scale = fitScale(boxSize, { width: contentWidth, height: contentHeight }, fine) * zoom;
  const shownWidth = contentWidth * scale;
  const shownHeight = contentHeight * scale;

  // Zoomed wider than the box: keep the top centre in view.
  useLayoutEffect(() => {
    const element = box.current;
    if (element && element.scrollWidth > element.clientWidth) element.scrollLeft = (element.scrollWidth - element.clientWidth) / 2;
  }, [shownWidth]);

  const onTouchStart = (event: React.TouchEvent) => {
    if (fine) return;
    const touches = event.nativeEvent.touches;
    if (touches.length >= 2) {
      gesture.current = { kind: 'pinch', startX: 0, startY: 0, startOffset: offset, startZoom: zoom, startDistance: distanceOf(touches) };
    } else if (touches.length === 1) {
      gesture.current = { kind: 'drag', startX: touches[0]!.clientX, startY: touches[0]!.clientY, startOffset: offset, startZoom: zoom, startDistance: 0 };
    }
  };
  const onTouchMove = (event: React.TouchEvent) => {
    const current = gesture.current;
    if (fine || !current) return;
    const touches = event.nativeEvent.touches;
    if (current.kind === 'pinch' && touches.length >= 2) setZoom(pinchZoom(current.startZoom, current.startDistance, distanceOf(touches)));
    else if (current.kind === 'drag' && touches.length === 1) {
      setOffset({ x: current.startOffset.x + touches[0]!.clientX - current.startX, y: current.startOffset.y + touches[0]!.clientY - current.startY });
    }
  };
  const onTouchEnd = () => {
    gesture.current = null;
  };

  return (
    <div className="preview-zoom">
      <div className="preview-zoom-tools">
        <button type="button" onClick={() => setZoom((z) => zoomStep(z, 'out'))} aria-label="Zoom out" title="Zoom out">
          −
        </button>
        <button
          type="button"
          onClick={() => {
            setZoom(1);
            setOffset({ x: 0, y: 0 });
          }}
        >
          Fit to width
        </button>
        <button type="button" onClick={() => setZoom((z) => zoomStep(z, 'in'))} aria-label="Zoom in" title="Zoom in">
          +
        </button>
        <span className="preview-zoom-level" aria-live="polite">
          {Math.round(scale * 100)}%
        </span>
        <span className="hint">{fine ? 'Scroll to view · Ctrl+scroll or +/- to zoom' : 'Pinch or scroll to zoom · drag to move'}</span>
      </div>
      <div
        ref={box}
        className={fine ? 'preview-zoom-box' : 'preview-zoom-box preview-zoom-touch'}
        role="region"
        aria-label={label}
        tabIndex={0}
        data-zoom={clampZoom(zoom)}
        onKeyDown={(event) => {
          if (event.key === '+' || event.key === '=') setZoom((z) => zoomStep(z, 'in'));
          else if (event.key === '-') setZoom((z) => zoomStep(z, 'out'));
          else return;
          event.preventDefault();
        }}
        onTouchStart={onTouchStart}
        onTouchMove={onTouchMove}
        onTouchEnd={onTouchEnd}
        onTouchCancel={onTouchEnd}
      >
        <div className="preview-zoom-sizer" style={{ width: shownWidth, height: shownHeight, transform: `translate(${offset.x}px, ${offset.y}px)` }}>
          <div className="preview-zoom-content" style={{ width: contentWidth, height: contentHeight, transform: `scale(${scale})` }}>
            {children}
          </div>
        </div>
      </div>
    </div>
  );
}
