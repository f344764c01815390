/** The repairs list: sortable columns, per-column filters, the payment state and the quick actions of a row. */
import { formatMoney } from '../../core/data/settings-store';
import { formatDate } from '../../core/logic/format';
import { repairGrandTotal, repairPaymentState, repairPaymentText } from '../logic/repair-money';
import { columnValue, fullName, listPrice, type ColumnFilterKey, type ListFilters, type SortKey, type SortOrder } from '../logic/repair-list';
import type { Repair } from '../logic/repair-record';
import { repairStatusLabel, normaliseStatusKey } from '../logic/statuses';
import { displayTicketNumber } from '../logic/tickets';
import { StatusBadge } from './parts';

const COLUMNS: ReadonlyArray<{ key: SortKey; label: string; filter?: ColumnFilterKey; numeric?: boolean }> = [
  { key: 'ticket', label: 'Ticket', filter: 'ticket' },
  { key: 'customer', label: 'Customer', filter: 'customer' },
  { key: 'make', label: 'Make', filter: 'make' },
  { key: 'model', label: 'Model', filter: 'model' },
  { key: 'colour', label: 'Colour', filter: 'colour' },
  { key: 'price', label: 'Price', numeric: true },
  { key: 'payment', label: 'Payment' },
  { key: 'booked', label: 'Booked in' },
  { key: 'ready', label: 'Ready' },
  { key: 'collected', label: 'Collected' },
  { key: 'status', label: 'Status', filter: 'status' },
];

/** The distinct values a column filter offers, from all the shop's repairs. */
function valuesOf(repairs: readonly Repair[], key: ColumnFilterKey): string[] {
  return [...new Set(repairs.map((repair) => columnValue(repair, key)).filter(Boolean))].sort((a, b) => a.localeCompare(b)).slice(0, 300);
}

export interface RepairListProps {
  all: readonly Repair[];
  rows: readonly Repair[];
  total: number;
  filters: ListFilters;
  onFilters: (filters: ListFilters) => void;
  sort: SortOrder | null;
  onSort: (key: SortKey) => void;
  paidOf: (repair: Repair) => number;
  settings: Record<string, unknown> | null;
  onOpen: (repair: Repair) => void;
  onQuick: (repair: Repair, status: 'ready' | 'collected') => void;
  onMore: () => void;
  onAll: () => void;
}

export function RepairList({ all, rows, total, filters, onFilters, sort, onSort, paidOf, settings, onOpen, onQuick, onMore, onAll }: RepairListProps) {
  const more = total - rows.length;
  const setColumn = (key: ColumnFilterKey, value: string) => onFilters({ ...filters, columns: { ...filters.columns, [key]: value ? [value] : [] } });
  return (
    <div className="card repair-table-wrap">
      <table className="repair-table" data-testid="repair-list">
        <thead>
          <tr>
            {COLUMNS.map((column) => (
              <th key={column.key} aria-sort={sort?.key === column.key ? (sort.ascending ? 'ascending' : 'descending') : undefined}>
                <button type="button" onClick={() => onSort(column.key)}>
                  {column.label}
                  {sort?.key === column.key ? (sort.ascending ? ' ▲' : ' ▼') : ''}
                </button>
                {column.filter ? (
                  <select aria-label={`Filter ${column.label}`} value={filters.columns[column.filter]?.[0] ?? ''} onChange={(event) => setColumn(column.filter!, event.target.value)}>
                    <option value="">All</option>
                    {valuesOf(all, column.filter).map((value) => (
                      <option key={value} value={value}>
                        {column.filter === 'status' ? repairStatusLabel(value, settings) : value}
                      </option>
                    ))}
                  </select>
                ) : null}
              </th>
            ))}
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {rows.map((repair) => {
            const status = normaliseStatusKey(repair.status);
            const grand = repairGrandTotal(repair);
            const paid = paidOf(repair);
            const state = repairPaymentState(grand, paid);
            return (
              <tr key={repair.id} data-testid="repair-row" data-ticket={repair.ticket_number ?? ''} onClick={() => onOpen(repair)}>
                <td className="ticket">
                  {displayTicketNumber(repair.ticket_number)}
                  {repair._syncStatus === 'pending' ? <span className="pending-dot" title="Waiting to sync" /> : null}
                </td>
                <td>{fullName(repair) || repair.company_name || '—'}</td>
                <td>{repair.device_make || '—'}</td>
                <td>{repair.device_model || '—'}</td>
                <td>{repair.colour || '—'}</td>
                <td className="num">{formatMoney(listPrice(repair))}</td>
                <td>
                  <span className={`pay-state ${state}`}>{repairPaymentText(repair, grand, paid)}</span>
                  {state === 'unpaid' && grand > 0 ? <span className="hint"> {formatMoney(grand)}</span> : null}
                  {state === 'part' ? <span className="hint"> {formatMoney(paid)}</span> : null}
                </td>
                <td>{formatDate(repair.created_at)}</td>
                <td>{status === 'ready' || status === 'collected' ? formatDate(repair.updated_at) : '—'}</td>
                <td>{repair.collected_at ? formatDate(repair.collected_at) : '—'}</td>
                <td>
                  <StatusBadge status={repair.status} settings={settings} />
                </td>
                <td>
                  <div className="actions" onClick={(event) => event.stopPropagation()}>
                    {!['ready', 'collected', 'warranty_return'].includes(status) ? (
                      <button type="button" onClick={() => onQuick(repair, 'ready')}>
                        Ready
                      </button>
                    ) : null}
                    {status === 'ready' ? (
                      <button type="button" onClick={() => onQuick(repair, 'collected')}>
                        Collected
                      </button>
                    ) : null}
                  </div>
                </td>
              </tr>
            );
          })}
          {rows.length === 0 ? (
            <tr>
              <td colSpan={COLUMNS.length + 1} className="hint">
                No repairs match.
              </td>
            </tr>
          ) : null}
        </tbody>
      </table>
      {more > 0 ? (
        <div className="list-more">
          <button type="button" onClick={onMore}>
            Show more ({more} more)
          </button>
          <button type="button" onClick={onAll}>
            Show all
          </button>
        </div>
      ) : null}
    </div>
  );
}
