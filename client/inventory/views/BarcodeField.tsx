import { useEffect, useRef } from 'react';

/** Draws a CODE128 barcode; the library loads the first time a barcode is shown. */
export function BarcodeImage({ code }: { code: string }) {
  const svg = useRef<SVGSVGElement>(null);
  useEffect(() => {
    let live = true;
    void import('jsbarcode').then(({ default: JsBarcode }) => {
      if (!live || !svg.current) return;
      try {
        JsBarcode(svg.current, code, { format: 'CODE128', height: 48, width: 1.6, fontSize: 13, margin: 4 });
      } catch {
        svg.current.replaceChildren();
      }
    });
    return () => {
      live = false;
    };
  }, [code]);
  return (
    <div className="barcode-preview">
      <svg ref={svg} role="img" aria-label={`Barcode ${code}`} />
    </div>
  );
}

/** Prints one barcode label through the page's own print dialog. */
export async function printBarcodeLabel(code: string, name: string): Promise<void> {
  const { default: JsBarcode } = await import('jsbarcode');
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  JsBarcode(svg, code, { format: 'CODE128', height: 60, width: 2, fontSize: 14, margin: 6 });
  const frame = document.createElement('iframe');
  frame.style.cssText = 'position:fixed;width:0;height:0;border:0;right:0;bottom:0';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  if (!doc) return frame.remove();
  const title = doc.createElement('p');
  title.textContent = name;
  title.style.cssText = 'font:600 12px system-ui,sans-serif;margin:0 0 4px;text-align:center';
  doc.body.style.margin = '8px';
  doc.body.append(title, doc.importNode(svg, true));
  frame.contentWindow?.focus();
  frame.contentWindow?.print();
  setTimeout(() => frame.remove(), 1000);
}

/** The barcode input, with a button that makes a shop barcode. */
export function BarcodeInput({ value, onChange, disabled, onGenerate }: { value: string; onChange: (value: string) => void; disabled?: boolean; onGenerate?: () => void }) {
  return (
    <div className="inline-input">
      <input
        value={value}
        onChange={(e) => onChange(e.target.value)}
        disabled={disabled}
        placeholder="Type barcode..."
        aria-label="Barcode"
      />
      {onGenerate && !disabled ? (
        <button type="button" onClick={onGenerate}>
          Generate
        </button>
      ) : null}
    </div>
  );
}
