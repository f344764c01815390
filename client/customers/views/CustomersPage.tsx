/** "/customers": the shop's customers — search, sort, profiles, new customers, import and export. */
import { useEffect, useMemo, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { isOnline } from '../../core/data/backend-client';
import { useCurrentStaff } from '../../core/data/current-staff';
import { readKey, writeKey } from '../../core/data/device-storage';
import { formatMoney } from '../../core/data/settings-store';
import { useSession } from '../../core/data/session-context';
import { formatDate } from '../../core/logic/format';
import { canExportCustomers } from '../../staff/logic/role-rules';
import { createCustomer, refreshCustomersFromServer } from '../data/customers';
import { fetchCrmCustomers, type CrmListAnswer } from '../data/crm-link';
import { customersToCsv, customersToJson } from '../logic/customer-csv';
import { emptyCustomerForm } from '../logic/customer-record';
import { buildCustomerIndex, parseCustomerSort, searchCustomerIndex, searchWords, sortCustomers, type CustomerSort, type CustomerSortColumn } from '../logic/customer-search';
import { crmOnlyRows, passesSourceFilter, rowMatchesWords, shopCustomerRow, type CustomerListRow, type SourceFilter } from '../logic/crm-customers';
import { CustomerFormPanel } from './CustomerFormPanel';
import { CustomerImportDialog } from './CustomerImportDialog';
import { CrmOnlyProfile, CustomerProfile } from './CustomerProfile';
import { downloadText, useDebounced, useLocalCustomers } from './use-customers';
import './customers.css';

/** The search is applied this long after typing stops. */
const SEARCH_SETTLE_MS = 300;
/** Rows drawn at first and added by "Show more": a long list stays quick to draw. */
const ROWS_PER_STEP = 200;

const NO_LINKS: ReadonlySet<string> = new Set();

const SORT_LABELS: Record<CustomerSortColumn, string> = { name: 'Name', repair_count: 'Repairs', total_spend: 'Total Spend', last_visit: 'Last Visit' };

function useOnline(): boolean {
  const [online, setOnline] = useState(isOnline());
  useEffect(() => {
    const update = () => setOnline(isOnline());
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

export function CustomersPage() {
  const session = useSession();
  const staff = useCurrentStaff();
  const shop = session.activeShop;
  const shopId = shop?.id ?? null;
  const online = useOnline();
  const [params, setParams] = useSearchParams();
  const { customers, loaded, reload } = useLocalCustomers(shopId);
  const [query, setQuery] = useState('');
  const settled = useDebounced(query, SEARCH_SETTLE_MS);
  const sortKey = `customer-sort-${staff?.id ?? 'none'}`;
  const [sort, setSort] = useState<CustomerSort>(() => parseCustomerSort(readKey(sortKey)));
  const [filter, setFilter] = useState<SourceFilter>('All');
  const [shown, setShown] = useState(ROWS_PER_STEP);
  const [refreshing, setRefreshing] = useState<number | null>(null);
  const [crm, setCrm] = useState<CrmListAnswer | null>(null);
  const [mode, setMode] = useState<'list' | 'new' | 'import'>('list');
  const [notice, setNotice] = useState<string | null>(null);

  // Each staff member keeps their own order.
  const [sortFor, setSortFor] = useState(sortKey);
  if (sortFor !== sortKey) {
    setSortFor(sortKey);
    setSort(parseCustomerSort(readKey(sortKey)));
  }
  const changeSort = (next: CustomerSort) => {
    setSort(next);
    writeKey(sortKey, JSON.stringify(next));
  };

  // The server's customers (those holding the search text, when there is one) join the device's list.
  useEffect(() => {
    if (!shopId || !online) return;
    let cancelled = false;
    queueMicrotask(() => !cancelled && setRefreshing(0));
    void refreshCustomersFromServer(shopId, settled, undefined, (n) => !cancelled && setRefreshing(n)).then(async () => {
      if (cancelled) return;
      await reload();
      setRefreshing(null);
    });
    return () => {
      cancelled = true;
    };
  }, [shopId, settled, online, reload]);

  useEffect(() => {
    if (!shopId || !online) return;
    let cancelled = false;
    void fetchCrmCustomers(shopId).then((answer) => !cancelled && setCrm(answer));
    return () => {
      cancelled = true;
    };
  }, [shopId, online]);

  // A new search, order or filter starts again at the top of the list.
  const listKey = `${settled}|${sort.column}|${sort.direction}|${filter}`;
  const [shownFor, setShownFor] = useState(listKey);
  if (shownFor !== listKey) {
    setShownFor(listKey);
    setShown(ROWS_PER_STEP);
  }

  const index = useMemo(() => buildCustomerIndex(customers, sort), [customers, sort]);
  const found = useMemo(() => searchCustomerIndex(index, settled), [index, settled]);
  const connected = Boolean(shop?.crm_workspace_id) || (crm?.ok === true && crm.linked);
  // With a CRM the lists merge; without one only the rows drawn are made, however long the list.
  const merged: CustomerListRow[] | null = useMemo(() => {
    if (!connected || !crm?.ok) return null;
    const linkedIds = new Set(crm.links.map((link) => link.pos_customer_id));
    const words = searchWords(settled);
    const crmRows = crmOnlyRows(crm.crmCustomers, crm.links).filter((row) => rowMatchesWords(row, words));
    return sortCustomers([...found.map((customer) => shopCustomerRow(customer, linkedIds)), ...crmRows], sort).filter((row) => passesSourceFilter(row, filter));
  }, [connected, crm, found, settled, sort, filter]);
  const total = merged ? merged.length : found.length;
  const visible = merged ? merged.slice(0, shown) : found.slice(0, shown).map((customer) => shopCustomerRow(customer, NO_LINKS));
  const crmCount = crm?.ok ? crmOnlyRows(crm.crmCustomers, crm.links).length : 0;

  const openId = params.get('customer');
  const fromRepair = params.get('from_repair');
  const open = (key: string | null) => {
    const next = new URLSearchParams(params);
    if (key) next.set('customer', key);
    else next.delete('customer');
    setParams(next);
  };

  if (!shopId) return <section className="page customers-page">Choose a shop first.</section>;

  const backToRepair = fromRepair ? (
    <Link className="back-to-repair" to={`/repairs?view_repair=${encodeURIComponent(fromRepair)}`}>
      ← Back to repair
    </Link>
  ) : null;

  if (openId) {
    const crmRow = openId.startsWith('crm:') && crm?.ok ? crm.crmCustomers.find((c) => `crm:${c.id}` === openId) : undefined;
    const customer = customers.find((c) => c.id === openId);
    return (
      <section className="page customers-page">
        {backToRepair}
        {crmRow ? (
          <CrmOnlyProfile crm={crmRow} onBack={() => open(null)} />
        ) : customer ? (
          <CustomerProfile
            customer={customer}
            crmId={crm?.ok ? (crm.links.find((link) => link.pos_customer_id === customer.id)?.crm_customer_id ?? null) : null}
            staffName={staff?.name ?? null}
            online={online}
            onChanged={() => void reload()}
            onBack={() => open(null)}
          />
        ) : (
          <div className="customer-profile">
            <button type="button" className="link-button" onClick={() => open(null)}>
              ← All customers
            </button>
            <p className="hint">{loaded ? 'This customer is not on this device.' : 'Loading…'}</p>
          </div>
        )}
      </section>
    );
  }

  if (mode === 'new') {
    return (
      <section className="page customers-page">
        <CustomerFormPanel
          title="New Customer"
          saveLabel="Add Customer"
          initial={emptyCustomerForm()}
          onCancel={() => setMode('list')}
          onSave={async (form) => {
            const created = await createCustomer(shopId, form);
            await reload();
            setMode('list');
            open(created.id);
            return null;
          }}
        />
      </section>
    );
  }

  const role = staff?.role ?? null;
  const mayExport = canExportCustomers(role);
  const shopCustomers = customers.length;
  const exportName = `customers-${shopId}`;
  const exportList = () => sortCustomers(customers, { column: 'name', direction: 'asc' });

  return (
    <section className="page customers-page" data-testid="customers-page">
      {backToRepair}
      <div className="customers-head">
        <div>
          <h1>Customers</h1>
          <p className="hint" data-testid="customer-counts">
            {total.toLocaleString('en-GB')} shown · {shopCustomers.toLocaleString('en-GB')} POS
            {connected ? ` · ${crmCount.toLocaleString('en-GB')} CRM` : ''}
            {refreshing !== null ? ` · refreshing from the server${refreshing ? ` (${refreshing.toLocaleString('en-GB')})` : ''}…` : ''}
          </p>
        </div>
        <div className="customers-actions">
          <button type="button" className="primary" onClick={() => setMode('new')}>
            New Customer
          </button>
          {mayExport ? (
            <>
              <button type="button" onClick={() => setMode('import')} disabled={!online} title={online ? undefined : 'Importing needs a connection'}>
                Import
              </button>
              <button type="button" onClick={() => downloadText(`${exportName}.csv`, customersToCsv(exportList()), 'text/csv')}>
                Export CSV
              </button>
              <button type="button" onClick={() => downloadText(`${exportName}.json`, customersToJson(exportList()), 'application/json')}>
                Export JSON
              </button>
            </>
          ) : null}
        </div>
      </div>
      {notice ? (
        <p className="form-success" role="status">
          {notice}
        </p>
      ) : null}
      {shop?.crm_workspace_id && crm && !crm.ok ? (
        <p className="crm-issue" role="status" data-testid="crm-issue">
          CRM sync issue — check Settings → Integrations <span className="hint">({crm.error})</span>
        </p>
      ) : null}
      <div className="customers-tools">
        <input type="search" aria-label="Search customers" placeholder="Search by name, phone or email…" value={query} onChange={(e) => setQuery(e.target.value)} />
        {connected ? (
          <select aria-label="Show" value={filter} onChange={(e) => setFilter(e.target.value as SourceFilter)}>
            <option value="All">All</option>
            <option value="POS">POS</option>
            <option value="CRM">CRM</option>
          </select>
        ) : null}
        <select aria-label="Sort by" value={sort.column} onChange={(e) => changeSort({ column: e.target.value as CustomerSortColumn, direction: e.target.value === 'name' ? 'asc' : 'desc' })}>
          {(Object.keys(SORT_LABELS) as CustomerSortColumn[]).map((column) => (
            <option key={column} value={column}>
              Sort: {SORT_LABELS[column]}
            </option>
          ))}
        </select>
        <button
          type="button"
          aria-label={sort.direction === 'asc' ? 'Ascending' : 'Descending'}
          title={sort.direction === 'asc' ? 'Ascending' : 'Descending'}
          onClick={() => changeSort({ ...sort, direction: sort.direction === 'asc' ? 'desc' : 'asc' })}
        >
          {sort.direction === 'asc' ? '↑' : '↓'}
        </button>
      </div>
      {total ? (
        <table className="data-table customer-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Phone</th>
              <th>Email</th>
              <th className="num">Repairs</th>
              <th className="num">Total Spend</th>
              <th>Last Visit</th>
              {connected ? <th>Source</th> : null}
            </tr>
          </thead>
          <tbody>
            {visible.map((row) => (
              <tr key={row.key} onClick={() => open(row.key)} className="clickable" data-testid="customer-row">
                <td>
                  <button type="button" className="row-link" onClick={() => open(row.key)}>
                    {row.name}
                  </button>
                  {row.company ? <div className="hint">{row.company}</div> : null}
                </td>
                <td>{row.phone ?? '—'}</td>
                <td>{row.email ?? '—'}</td>
                <td className="num">{row.repair_count}</td>
                <td className="num">{formatMoney(row.total_spend)}</td>
                <td>{formatDate(row.last_visit)}</td>
                {connected ? (
                  <td>
                    <span className={`source source-${row.source}`}>{row.source}</span>
                  </td>
                ) : null}
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p className="hint empty-list">{!loaded ? 'Loading…' : settled.trim() ? 'No customers match your search.' : 'No customers yet.'}</p>
      )}
      {total > shown ? (
        <button type="button" className="show-more" onClick={() => setShown((n) => n + ROWS_PER_STEP)}>
          Show more ({(total - shown).toLocaleString('en-GB')} more)
        </button>
      ) : null}
      {mode === 'import' ? (
        <CustomerImportDialog
          shopId={shopId}
          onClose={() => setMode('list')}
          onImported={(count) => {
            setMode('list');
            setNotice(`${count} customer${count === 1 ? '' : 's'} imported.`);
            void refreshCustomersFromServer(shopId).then(() => reload());
          }}
        />
      ) : null}
    </section>
  );
}
