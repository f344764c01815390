/**
 * A receipt document shown as it prints: a frame as wide as the paper (the
 * printer's dots, or the office page's content width) whose height follows
 * the document, inside the zoomable preview area.
 */
import { useEffect, useRef, useState } from 'react';
import { PreviewZoomArea } from './PreviewZoomArea';

/** The frame is measured when it loads and again as late content (barcodes, images) settles. */
const REMEASURE_AFTER_MS = [150, 600, 1200];
const MIN_FRAME_HEIGHT = 200;

export function ReceiptPreviewFrame({ html, width, resetKey, title = 'Receipt preview' }: { html: string; width: number; resetKey: string; title?: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(MIN_FRAME_HEIGHT);

  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    const timers: number[] = [];
    const measure = () => {
      const doc = element.contentDocument;
      if (!doc?.body) return;
      const next = Math.max(MIN_FRAME_HEIGHT, Math.ceil(Math.max(doc.documentElement.scrollHeight, doc.body.scrollHeight, doc.body.offsetHeight)));
      setHeight((current) => (current === next ? current : next));
    };
    const onLoad = () => {
      measure();
      for (const delay of REMEASURE_AFTER_MS) timers.push(window.setTimeout(measure, delay));
    };
    element.addEventListener('load', onLoad);
    return () => {
      element.removeEventListener('load', onLoad);
      for (const timer of timers) window.clearTimeout(timer);
    };
  }, [html]);

  return (
    <PreviewZoomArea contentWidth={width} contentHeight={height} resetKey={resetKey} label={title}>
      <iframe
        ref={frame}
        title={title}
        srcDoc={html}
        // The document is built here with every value escaped; its one script draws the barcodes.
        sandbox="allow-same-origin allow-scripts"
        style={{ width, height, border: 0, display: 'block', pointerEvents: 'none', background: '#fff' }}
        data-testid="receipt-preview-frame"
      />
    </PreviewZoomArea>
  );
}
