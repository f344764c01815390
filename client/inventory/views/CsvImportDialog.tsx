import { useState } from 'react';
import { beginBusy, endBusy, extendBusy } from '../../core/data/tab-busy-guard';
import { useStatusToast } from '../../core/views/StatusToast';
import { importInventoryCsv } from '../data/inventory-import';
import type { StaffStamp } from '../logic/stock-records';
import { Dialog } from './Dialog';

/** Importing a CSV of stock items, with a progress bar while a long file runs. */
export function CsvImportDialog({ shopId, categories, staff, onClose }: { shopId: string; categories: readonly string[]; staff: StaffStamp | null; onClose: () => void }) {
  const { showStatus } = useStatusToast();
  const [file, setFile] = useState<File | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = progress !== null;

  const run = async () => {
    if (!file) return setError('Choose a CSV file first.');
    setError(null);
    setProgress({ done: 0, total: 0 });
    beginBusy(300_000);
    try {
      const text = await file.text();
      const result = await importInventoryCsv(shopId, text, {
        categories,
        staff,
        onProgress: (done, total) => {
          extendBusy(60_000);
          setProgress({ done, total });
        },
      });
      if (!result.ok) {
        setProgress(null);
        return setError(result.error);
      }
      showStatus(result.message);
      onClose();
    } catch (e) {
      setProgress(null);
      setError(`Import failed: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      endBusy();
    }
  };

  const percent = progress && progress.total ? Math.round((progress.done / progress.total) * 100) : 0;
  return (
    <Dialog
      title="Import inventory from CSV"
      onClose={onClose}
      busy={running}
      testId="csv-import"
      footer={
        <>
          <span className="spacer" />
          <button type="button" onClick={onClose} disabled={running}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={() => void run()} disabled={running || !file}>
            {running ? 'Importing…' : 'Import'}
          </button>
        </>
      }
    >
      <p className="hint" style={{ margin: 0 }}>
        Columns: id, barcode, item_name, category, condition, cost_price, retail_price, stock_level, low_stock_threshold, supplier_name, supplier_sku, description, tax_included, is_variable_price. Only item_name is required; rows with an id of an item already here update it, and blank cells keep what is stored.
      </p>
      <input type="file" accept=".csv,text/csv" onChange={(e) => setFile(e.target.files?.[0] ?? null)} disabled={running} aria-label="CSV file" />
      {progress ? (
        <div>
          <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} data-testid="import-progress">
            <div style={{ width: `${percent}%` }} />
          </div>
          <p className="hint">{progress.total ? `${progress.done} of ${progress.total} rows` : 'Reading the file…'}</p>
        </div>
      ) : null}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
