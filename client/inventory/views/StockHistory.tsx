import { useEffect, useState } from 'react';
import { formatMoney } from '../../core/data/settings-store';
import { formatDate, formatDateTime } from '../../core/logic/format';
import { loadAuditHistory, type AuditEntry } from '../data/stock-audit';
import { refreshBatches } from '../data/stock-levels';
import { numberOf, type StockBatch } from '../logic/stock-records';

/** "Delivery history": the batches that still hold stock. They give the average cost; the count is the item's level. */
export function DeliveryHistory({ itemId, version }: { itemId: string; version: number }) {
  const [batches, setBatches] = useState<StockBatch[] | null>(null);
  useEffect(() => {
    let live = true;
    void refreshBatches(itemId).then((rows) => live && setBatches(rows.filter((b) => numberOf(b.qty_remaining) > 0)));
    return () => {
      live = false;
    };
  }, [itemId, version]);
  if (batches === null) return <p className="hint">Loading…</p>;
  if (!batches.length) return <p className="hint">No deliveries with stock left.</p>;
  return (
    <table className="mini-table" data-testid="delivery-history">
      <thead>
        <tr>
          <th>Received</th>
          <th className="num">Received qty</th>
          <th className="num">Remaining</th>
          <th>Supplier</th>
          <th className="num">Cost</th>
        </tr>
      </thead>
      <tbody>
        {batches.map((b) => (
          <tr key={b.id}>
            <td>{formatDate(b.received_at ?? b.created_at)}</td>
            <td className="num">{b.qty_received}</td>
            <td className="num">{b.qty_remaining}</td>
            <td>{b.supplier_name || '—'}</td>
            <td className="num">{formatMoney(numberOf(b.cost_price))}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const EVENT_LABELS: Record<string, string> = { create: 'Created', update: 'Details updated', delete: 'Deleted', stock_add: 'Stock added', stock_remove: 'Stock removed' };

function describe(entry: AuditEntry): string {
  const row = entry.row;
  if (entry.kind === 'stock') return String(row.reason ?? '');
  const label = EVENT_LABELS[String(row.event_type)] ?? String(row.event_type ?? '');
  const changed = Array.isArray(row.changed_fields) && row.changed_fields.length && row.event_type === 'update' ? `: ${row.changed_fields.join(', ')}` : '';
  return `${label}${changed}${row.reason && row.event_type !== 'update' && row.event_type !== 'create' ? ` — ${String(row.reason)}` : ''}`;
}

/** The newest stock movements and edits of an item, newest first. */
export function AuditHistory({ itemId, version }: { itemId: string; version: number }) {
  const [state, setState] = useState<{ entries: AuditEntry[]; error?: string } | null>(null);
  useEffect(() => {
    let live = true;
    void loadAuditHistory(itemId).then((result) => live && setState(result));
    return () => {
      live = false;
    };
  }, [itemId, version]);
  if (state === null) return <p className="hint">Loading…</p>;
  return (
    <>
      {state.error ? <p className="form-error">{state.error}</p> : null}
      {!state.entries.length ? (
        <p className="hint">No audit history.</p>
      ) : (
        <table className="mini-table" data-testid="audit-history">
          <thead>
            <tr>
              <th>When</th>
              <th>What</th>
              <th className="num">Change</th>
              <th className="num">Stock</th>
              <th>By</th>
            </tr>
          </thead>
          <tbody>
            {state.entries.map((entry) => {
              const adjustment = entry.row.adjustment;
              const hasStock = entry.row.previous_stock !== null && entry.row.previous_stock !== undefined && entry.row.new_stock !== null && entry.row.new_stock !== undefined;
              return (
                <tr key={`${entry.kind}:${entry.id}`}>
                  <td>{formatDateTime(entry.created_at)}</td>
                  <td>{describe(entry)}</td>
                  <td className={`num ${Number(adjustment) > 0 ? 'plus' : Number(adjustment) < 0 ? 'minus' : ''}`}>{typeof adjustment === 'number' && adjustment !== 0 ? (adjustment > 0 ? `+${adjustment}` : String(adjustment)) : adjustment === 0 ? '0' : ''}</td>
                  <td className="num">{hasStock ? `${String(entry.row.previous_stock)} → ${String(entry.row.new_stock)}` : ''}</td>
                  <td>{String(entry.row.staff_name ?? '') || '—'}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </>
  );
}
