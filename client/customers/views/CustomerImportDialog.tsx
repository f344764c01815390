/** Importing customers from a CSV or JSON file: check, preview, then insert on the server. */
import { useState } from 'react';
import { importCustomers, prepareImport } from '../data/customers';
import { CUSTOMER_FILE_COLUMNS, CUSTOMER_IMPORT_TEMPLATE, IMPORT_PREVIEW_ROWS, importRowErrors, parseCustomerCsv, parseCustomerJson, type ImportRow } from '../logic/customer-csv';
import { downloadText } from './use-customers';

type Prepared = { fileName: string; rows: ImportRow[]; errors: string[]; records: Record<string, unknown>[] };

export function CustomerImportDialog({ shopId, onClose, onImported }: { shopId: string; onClose: () => void; onImported: (count: number) => void }) {
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [importing, setImporting] = useState(false);

  async function choose(file: File | undefined) {
    setError(null);
    setPrepared(null);
    if (!file) return;
    const text = await file.text();
    const isJson = file.name.toLowerCase().endsWith('.json') || /^\s*[[{]/.test(text);
    const parsed = isJson ? parseCustomerJson(text) : await parseCustomerCsv(text);
    if (!parsed.ok) return setError(parsed.error);
    const errors = importRowErrors(parsed.rows);
    // Ids are made once here, so importing the same file again after a failure does not double it.
    setPrepared({ fileName: file.name, rows: parsed.rows, errors, records: errors.length ? [] : prepareImport(parsed.rows, shopId) });
  }

  async function runImport() {
    if (!prepared) return;
    setImporting(true);
    setError(null);
    const result = await importCustomers(prepared.records, undefined, (done, total) => setProgress({ done, total }));
    setImporting(false);
    if (!result.success) {
      const partial = result.imported ? ` (${result.imported} of ${prepared.records.length} were imported; importing this file again adds only the rest)` : '';
      return setError(`${result.error}${partial}`);
    }
    onImported(result.imported);
  }

  return (
    <div className="dialog-backdrop" role="presentation">
      <section className="dialog" role="dialog" aria-modal="true" aria-label="Import Customers">
        <h2>Import Customers</h2>
        <p className="hint">
          A CSV file with the columns {CUSTOMER_FILE_COLUMNS.join(', ')} (first_name and last_name required), or a JSON list of customers.
        </p>
        <button type="button" className="link-button" onClick={() => downloadText('customer-import-template.csv', CUSTOMER_IMPORT_TEMPLATE, 'text/csv')}>
          Download template
        </button>
        <label className="file-pick">
          File
          <input type="file" accept=".csv,.json,text/csv,application/json" onChange={(e) => void choose(e.target.files?.[0])} disabled={importing} />
        </label>
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        {prepared ? (
          <>
            <p>
              {prepared.rows.length} row{prepared.rows.length === 1 ? '' : 's'} in {prepared.fileName}
            </p>
            {prepared.errors.length ? (
              <ul className="import-errors" role="alert">
                {prepared.errors.slice(0, 50).map((line) => (
                  <li key={line}>{line}</li>
                ))}
                {prepared.errors.length > 50 ? <li>… and {prepared.errors.length - 50} more</li> : null}
              </ul>
            ) : null}
            <table className="data-table import-preview">
              <thead>
                <tr>
                  {CUSTOMER_FILE_COLUMNS.map((column) => (
                    <th key={column}>{column}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {prepared.rows.slice(0, IMPORT_PREVIEW_ROWS).map((row, i) => (
                  <tr key={i}>
                    {CUSTOMER_FILE_COLUMNS.map((column) => (
                      <td key={column}>{row[column] ?? ''}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        ) : null}
        {progress && importing ? (
          <p role="status">
            Importing {progress.done.toLocaleString('en-GB')} of {progress.total.toLocaleString('en-GB')}…
          </p>
        ) : null}
        <div className="form-actions">
          <button type="button" className="primary" disabled={!prepared || prepared.errors.length > 0 || importing} onClick={() => void runImport()}>
            {importing ? 'Importing…' : prepared && !prepared.errors.length ? `Import ${prepared.records.length} customer${prepared.records.length === 1 ? '' : 's'}` : 'Import'}
          </button>
          <button type="button" onClick={onClose} disabled={importing}>
            Close
          </button>
        </div>
      </section>
    </div>
  );
}
