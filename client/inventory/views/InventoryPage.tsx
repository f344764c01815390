import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { isStaffPinRequired, useCurrentStaff } from '../../core/data/current-staff';
import { findInventoryByBarcodeOnline, watchLiveStock } from '../../core/data/local-store';
import { useSession } from '../../core/data/session-context';
import { formatMoney } from '../../core/data/settings-store';
import { isNonCodeText } from '../../core/logic/scan-classify';
import { FALLBACK_CATEGORIES } from '../../core/logic/shop-settings';
import { useAppLock } from '../../core/views/AppLock';
import { attachScannerListener } from '../../core/views/scanner-listener';
import { useScreenLock } from '../../core/views/ScreenLock';
import { useSettings } from '../../core/views/SettingsProvider';
import { useStatusToast } from '../../core/views/StatusToast';
import { refreshItemLinks } from '../data/inventory-items';
import { loadShopStock, type ShopStock } from '../data/shop-stock';
import { exportFileName, exportedMessage, inventoryCsv } from '../logic/inventory-csv';
import {
  ALL_CATEGORIES,
  ALL_SUPPLIERS,
  DEFAULT_SORT,
  filterItems,
  indexItems,
  sortIndex,
  STOCK_FILTERS,
  stockLabel,
  supplierChoices,
  toggleSort,
  type ListFilters,
  type SortKey,
  type SortOrder,
  type StockFilter,
} from '../logic/inventory-list';
import { lowStockPanel } from '../logic/reorder-rules';
import { matchBarcode } from '../logic/shop-barcode';
import { canEditInventory, isLowStock, isOutOfStock, isUntracked, numberOf, VIEW_ONLY_NOTICE, type InventoryItem } from '../logic/stock-records';
import { CsvImportDialog } from './CsvImportDialog';
import { useConfirm } from './Dialog';
import { FolderEditor } from './FolderEditor';
import { ItemEditor } from './ItemEditor';
import { LowStockPanel } from './LowStockPanel';
import { QuickAddEditor } from './QuickAddEditor';
import './inventory.css';

/** Rows drawn at a time; "Show more" draws the next ones. */
const PAGE_ROWS = 200;
/** The search runs this long after typing stops. */
const SEARCH_DELAY_MS = 300;
const EMPTY_STOCK: ShopStock = { items: [], buttons: [], batchSuppliers: new Map(), linksByItem: new Map() };
const WATCHED_TABLES = new Set(['inventory', 'posServices', 'stockBatches', 'inventoryPosServices']);

function textList(value: unknown, fallback: readonly string[]): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : [...fallback];
}

/** The shop's stock items, reloaded whenever the local store says they changed. */
function useShopStock(shopId: string | null): { stock: ShopStock; loaded: boolean } {
  const [state, setState] = useState<{ shopId: string | null; stock: ShopStock; loaded: boolean }>({ shopId, stock: EMPTY_STOCK, loaded: false });
  if (state.shopId !== shopId) setState({ shopId, stock: EMPTY_STOCK, loaded: false });
  useEffect(() => {
    if (!shopId) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () => void loadShopStock(shopId).then((stock) => live && setState({ shopId, stock, loaded: true }));
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ table?: string; shopId?: string | null }>).detail;
      if (detail?.table && !WATCHED_TABLES.has(detail.table)) return;
      if (detail?.shopId && detail.shopId !== shopId) return;
      clearTimeout(timer);
      timer = setTimeout(load, 120);
    };
    load();
    window.addEventListener('tillora-db-updated', onChange);
    const stopWatching = watchLiveStock(shopId);
    void refreshItemLinks(shopId).catch(() => undefined);
    return () => {
      live = false;
      clearTimeout(timer);
      window.removeEventListener('tillora-db-updated', onChange);
      stopWatching();
    };
  }, [shopId]);
  return { stock: state.stock, loaded: state.loaded };
}

const COLUMNS: { key: SortKey; label: string; numeric?: boolean }[] = [
  { key: 'name', label: 'Item' },
  { key: 'barcode', label: 'Barcode' },
  { key: 'category', label: 'Category' },
  { key: 'supplier', label: 'Supplier' },
  { key: 'cost', label: 'Cost', numeric: true },
  { key: 'retail', label: 'Retail', numeric: true },
  { key: 'stock', label: 'Stock', numeric: true },
  { key: 'status', label: 'Status' },
];

function statusOf(item: InventoryItem): { label: string; tone: string } {
  if (isUntracked(item)) return { label: 'Not counted', tone: 'untracked' };
  if (isOutOfStock(item)) return { label: 'Out of stock', tone: 'out' };
  if (isLowStock(item)) return { label: 'Low stock', tone: 'low' };
  return { label: 'In stock', tone: 'ok' };
}

/** "/inventory": the shop's stock items and everything that moves them. */
export function InventoryPage() {
  const { activeShop } = useSession();
  const shopId = activeShop?.id ?? null;
  const staff = useCurrentStaff();
  const { settings } = useSettings();
  const { showStatus } = useStatusToast();
  const appLock = useAppLock();
  const screenLock = useScreenLock();
  const location = useLocation();
  const navigate = useNavigate();
  const [confirmElement, ask] = useConfirm();
  const { stock, loaded } = useShopStock(shopId);
  const canEdit = canEditInventory(staff?.role);

  const categories = useMemo(() => textList(settings?.inventory_categories, FALLBACK_CATEGORIES), [settings]);
  const conditions = useMemo(() => textList(settings?.inventory_conditions, ['New', 'Refurbished', 'Used', 'Open Box']), [settings]);

  const [typed, setTyped] = useState('');
  const [filters, setFilters] = useState<ListFilters>({ search: '', category: ALL_CATEGORIES, supplier: ALL_SUPPLIERS, stock: 'all' });
  const [sort, setSort] = useState<SortOrder>(DEFAULT_SORT);
  const [shown, setShown] = useState(PAGE_ROWS);
  const [editing, setEditing] = useState<{ item: InventoryItem | null } | null>(null);
  const [captured, setCaptured] = useState<{ code: string; at: number } | null>(null);
  const [quickAdd, setQuickAdd] = useState<string | null>(null);
  const [panel, setPanel] = useState<'low' | 'folders' | 'import' | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => {
      setFilters((f) => (f.search === typed ? f : { ...f, search: typed }));
      setShown(PAGE_ROWS);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const index = useMemo(() => indexItems(stock.items), [stock.items]);
  const sorted = useMemo(() => sortIndex(index, sort), [index, sort]);
  const listed = useMemo(() => filterItems(sorted, filters, stock.batchSuppliers), [sorted, filters, stock.batchSuppliers]);
  const suppliers = useMemo(() => supplierChoices(stock.items, stock.batchSuppliers), [stock.items, stock.batchSuppliers]);
  const low = useMemo(() => lowStockPanel(stock.items), [stock.items]);

  // "/inventory?item=<id>" opens that item once the list is there.
  const wantedItem = new URLSearchParams(location.search).get('item');
  const [openedFromAddress, setOpenedFromAddress] = useState<string | null>(null);
  if (wantedItem && loaded && openedFromAddress !== wantedItem) {
    setOpenedFromAddress(wantedItem);
    const item = stock.items.find((i) => i.id === wantedItem);
    if (item) setEditing({ item });
  }
  useEffect(() => {
    if (wantedItem && loaded) navigate('/inventory', { replace: true });
  }, [loaded, navigate, wantedItem]);

  // The scan handler reads the page as it is now, without re-installing the listener.
  const live = useRef({ stock, editing, quickAdd, canEdit, shopId });
  useEffect(() => {
    live.current = { stock, editing, quickAdd, canEdit, shopId };
  });
  const blocked = useRef(false);
  useEffect(() => {
    blocked.current = appLock.inputBlocked || screenLock.locked;
  }, [appLock.inputBlocked, screenLock.locked]);

  const onScan = useCallback(
    async (code: string) => {
      const page = live.current;
      if (!page.shopId || page.quickAdd !== null) return;
      const items = page.stock.items;
      if (page.editing) {
        const match = matchBarcode(items, code);
        const current = page.editing.item;
        if (match && match.id !== current?.id) {
          setEditing({ item: match });
          return showStatus(`Opened ${match.item_name}`);
        }
        if (match || !current) {
          setCaptured({ code, at: Date.now() });
          return showStatus(`Barcode captured: ${code}`);
        }
        setEditing(null);
      }
      // Wait for the scanner listener to clear the field it typed into, then show the code.
      requestAnimationFrame(() => requestAnimationFrame(() => setTyped(code)));
      const found = matchBarcode(items, code) ?? ((await findInventoryByBarcodeOnline(page.shopId, code)) as unknown as InventoryItem | null);
      if (found) {
        setEditing({ item: found });
        showStatus(`Opened ${found.item_name}`);
        const stored = typeof found.barcode === 'string' ? found.barcode : '';
        if (stored && stored.toLowerCase() !== code.toLowerCase()) requestAnimationFrame(() => requestAnimationFrame(() => setTyped(stored)));
        return;
      }
      if (!page.canEdit) return showStatus(`Scanned barcode: ${code}`);
      if (await ask('Barcode not in inventory', `No product matches ${code}. Add it to inventory now?`, { confirmLabel: 'Add to inventory' })) setQuickAdd(code);
    },
    [ask, showStatus],
  );

  useEffect(() => {
    if (!shopId) return;
    return attachScannerListener(window, {
      onScan: (code) => void onScan(code),
      minLength: 4,
      ignoreScan: isNonCodeText,
      isBlocked: () => blocked.current || isStaffPinRequired(),
    });
  }, [onScan, shopId]);

  const exportCsv = () => {
    const blob = new Blob([inventoryCsv(listed)], { type: 'text/csv;charset=utf-8' });
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = exportFileName(new Date());
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
    showStatus(exportedMessage(listed.length));
  };

  const setFilter = <K extends keyof ListFilters>(key: K, value: ListFilters[K]) => {
    setFilters((f) => ({ ...f, [key]: value }));
    setShown(PAGE_ROWS);
  };

  if (!shopId) return null;
  return (
    <section className="page inventory-page" data-testid="inventory-page">
      <div className="inventory-head">
        <h1>Inventory</h1>
        {!canEdit ? <span className="view-only-badge">View Only</span> : null}
        <span className="spacer" />
        <div className="inventory-actions">
          <button type="button" onClick={() => setPanel('low')} data-testid="low-stock-button">
            Low stock ({low.needsOrder.length})
          </button>
          <button type="button" onClick={() => setPanel('folders')}>
            Till folders
          </button>
          {canEdit ? (
            <button type="button" onClick={() => setPanel('import')}>
              Import CSV
            </button>
          ) : null}
          <button type="button" onClick={exportCsv}>
            Export CSV
          </button>
          {canEdit ? (
            <button type="button" className="primary" onClick={() => setEditing({ item: null })}>
              Add item
            </button>
          ) : null}
        </div>
      </div>
      {!canEdit ? <p className="view-only-notice">{VIEW_ONLY_NOTICE}</p> : null}
      <div className="inventory-filters">
        <input type="search" placeholder="Search name, barcode, supplier, category…" value={typed} onChange={(e) => setTyped(e.target.value)} aria-label="Search inventory" />
        <select value={filters.category} onChange={(e) => setFilter('category', e.target.value)} aria-label="Category">
          <option value={ALL_CATEGORIES}>{ALL_CATEGORIES}</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <select value={filters.supplier} onChange={(e) => setFilter('supplier', e.target.value)} aria-label="Supplier">
          <option value={ALL_SUPPLIERS}>{ALL_SUPPLIERS}</option>
          {suppliers.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <select value={filters.stock} onChange={(e) => setFilter('stock', e.target.value as StockFilter)} aria-label="Stock">
          {STOCK_FILTERS.map((f) => (
            <option key={f.value} value={f.value}>
              {f.label}
            </option>
          ))}
        </select>
      </div>
      <div className="inventory-summary" data-testid="inventory-summary">
        <span>
          {listed.length === stock.items.length ? `${stock.items.length} ${stock.items.length === 1 ? 'item' : 'items'}` : `${listed.length} of ${stock.items.length} items`}
        </span>
        <span>{low.needsOrder.length} to order</span>
        <span>{low.onOrder.length} on order</span>
      </div>
      <div className="inventory-table-wrap">
        <table className="inventory-table" data-testid="inventory-table">
          <thead>
            <tr>
              {COLUMNS.map((column) => (
                <th key={column.key} className={column.numeric ? 'num' : undefined} aria-sort={sort.key === column.key ? (sort.ascending ? 'ascending' : 'descending') : 'none'}>
                  <button type="button" onClick={() => setSort((s) => toggleSort(s, column.key))}>
                    {column.label}
                    {sort.key === column.key ? (sort.ascending ? ' ▲' : ' ▼') : ''}
                  </button>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {listed.slice(0, shown).map((item) => {
              const status = statusOf(item);
              return (
                <tr key={item.id} onClick={() => setEditing({ item })} data-testid="inventory-row">
                  <td>
                    <div className="item-name">{item.item_name}</div>
                    {item.condition ? <div className="item-sub">{item.condition}</div> : null}
                  </td>
                  <td>{item.barcode ?? ''}</td>
                  <td>{item.custom_metadata?.display_category || item.category}</td>
                  <td>{item.supplier_name ?? ''}</td>
                  <td className="num">{formatMoney(numberOf(item.cost_price))}</td>
                  <td className="num">{formatMoney(numberOf(item.retail_price))}</td>
                  <td className="num">
                    <span className={`stock-chip ${status.tone}`}>{stockLabel(item)}</span>
                  </td>
                  <td>{status.label}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {!listed.length ? <p className="empty-note">{!loaded ? 'Loading…' : stock.items.length ? 'No items match these filters.' : 'No items yet. Add your first item, or import a CSV.'}</p> : null}
        {listed.length > shown ? (
          <div className="list-more">
            <button type="button" onClick={() => setShown((n) => n + PAGE_ROWS)}>
              Show more ({listed.length - shown} left)
            </button>
          </div>
        ) : null}
      </div>
      {editing ? (
        <ItemEditor
          key={editing.item?.id ?? 'new'}
          shopId={shopId}
          item={editing.item}
          items={stock.items}
          buttons={stock.buttons}
          categories={categories}
          conditions={conditions}
          staff={staff}
          canEdit={canEdit}
          captured={captured}
          onClose={() => setEditing(null)}
          onSaved={() => setEditing(null)}
        />
      ) : null}
      {quickAdd !== null ? <QuickAddEditor shopId={shopId} staff={staff} mode="product" scannedBarcode={quickAdd} requireFolder={false} onClose={() => setQuickAdd(null)} /> : null}
      {panel === 'low' ? <LowStockPanel shopId={shopId} shopName={(settings?.shop_name as string | undefined) || activeShop?.name || null} items={stock.items} settings={settings ?? {}} staff={staff} canEdit={canEdit} onClose={() => setPanel(null)} /> : null}
      {panel === 'folders' ? (
        <FolderEditor
          shopId={shopId}
          buttons={stock.buttons}
          items={stock.items}
          linksByItem={stock.linksByItem}
          staff={staff}
          canEdit={canEdit}
          onClose={() => setPanel(null)}
          onOpenItem={(item) => {
            setPanel(null);
            setEditing({ item });
          }}
        />
      ) : null}
      {panel === 'import' ? <CsvImportDialog shopId={shopId} categories={categories} staff={staff} onClose={() => setPanel(null)} /> : null}
      {confirmElement}
    </section>
  );
}
