/**
 * "/repairs": the shop's repairs — the list with its filters, the intake
 * form, one repair's view — kept in step with the local store, the other
 * tills and the scanner, offline as well as online.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { useCurrentStaff } from '../../core/data/current-staff';
import { forcePushPendingTransactions, forcePushRepairs, getSyncEngine, localDb, pushSyncQueue, pushSyncWithRetryNow, reconcileRepairs } from '../../core/data/local-store';
import { findSaleByReceipt } from '../../core/data/scan-lookup';
import { useSession } from '../../core/data/session-context';
import { classifyScan, GLOBAL_SCAN_PATTERN, isNonCodeText } from '../../core/logic/scan-classify';
import { attachScannerListener } from '../../core/views/scanner-listener';
import { useSettings } from '../../core/views/SettingsProvider';
import { useStatusToast } from '../../core/views/StatusToast';
import { loadDisplayNames } from '../data/device-display';
import { DraftStore } from '../data/drafts';
import { localCustomers } from '../data/customers';
import { followShopRepairs } from '../data/live-repairs';
import { pageRepairPaymentDeps, reconcileRepairPaid, takePaidIntake } from '../data/repair-payments';
import { findRepairsByTicket, loadLocalRepair, loadLocalRepairs, quickMarkRepair, rewriteCanonicalRepairs } from '../data/repair-store';
import { findStockByBarcode, loadPickerCatalogue, type PickerCatalogue } from '../data/stock-items';
import type { CustomerLike } from '../logic/customer-link';
import type { RepairDraft } from '../logic/drafts';
import { NOT_IN_PICKER_MESSAGE, pickerListsOf, scannedItemKind, shopRepairCategory, STAFF_NEEDED_FOR_ITEMS, addRepairItem } from '../logic/repair-items';
import { repairPaidAmount, transactionsByRepair, type RepairTransaction } from '../logic/repair-money';
import { DEFAULT_SORT, filterRepairs, indexRepairs, LIST_PAGE_SIZE, nextSort, NO_FILTERS, sortRepairs, type ListFilters, type SortOrder } from '../logic/repair-list';
import type { Repair } from '../logic/repair-record';
import { getRepairStatuses, normaliseStatusKey } from '../logic/statuses';
import { IntakeForm, type IntakeMode } from './IntakeForm';
import { lineOf } from './intake-sections';
import { useOnline } from './parts';
import { RepairList } from './RepairList';
import { RepairView } from './RepairView';
import { TicketChoice } from './TicketChoice';
import './repairs.css';

/** Change notices arriving together reload the list once. */
const RELOAD_AFTER_MS = 400;
const PENDING_CHECK_ONLINE_MS = 8000;
const PENDING_CHECK_MS = 30_000;
/** A scanner repeating itself within this time is one scan. */
const SCAN_REPEAT_MS = 2500;
const EMPTY_CATALOGUE: PickerCatalogue = { items: [], folderIds: new Set(), folderNames: [] };

export function RepairsPage() {
  const { activeShop, user } = useSession();
  const staff = useCurrentStaff();
  const { settings } = useSettings();
  const { showStatus } = useStatusToast();
  const online = useOnline();
  const location = useLocation();
  const navigate = useNavigate();
  const shopId = activeShop?.id ?? null;

  const [repairs, setRepairs] = useState<Repair[]>([]);
  const [sales, setSales] = useState<RepairTransaction[]>([]);
  const [drafts, setDrafts] = useState<RepairDraft[]>([]);
  const [customers, setCustomers] = useState<CustomerLike[]>([]);
  const [catalogue, setCatalogue] = useState<PickerCatalogue>(EMPTY_CATALOGUE);
  const [filters, setFilters] = useState<ListFilters>(NO_FILTERS);
  const [sort, setSort] = useState<SortOrder | null>(null);
  const [shown, setShown] = useState(LIST_PAGE_SIZE);
  const [openId, setOpenId] = useState<string | null>(null);
  /** Several repairs one ticket number names, shown to choose from. */
  const [choice, setChoice] = useState<{ code: string; repairs: Repair[] } | null>(null);
  const [openPaid, setOpenPaid] = useState<number | null>(null);
  const [intake, setIntake] = useState<{ mode: IntakeMode; key: number; resume?: { repair: Repair; step: 'label' } } | null>(null);
  const [pending, setPending] = useState(0);
  const [retrying, setRetrying] = useState(false);
  const [counter, setCounter] = useState(0);
  const draftStore = useMemo(() => new DraftStore(), []);
  const scanHandler = useRef<((code: string) => void) | null>(null);
  const repairsRef = useRef(repairs);
  useEffect(() => {
    repairsRef.current = repairs;
  }, [repairs]);

  // ------------------------------------------------------------ loading

  const reload = useCallback(async () => {
    if (!shopId) return;
    const [list, shopSales] = await Promise.all([loadLocalRepairs(shopId), localDb().transactions.where('shop_id').equals(shopId).toArray()]);
    setRepairs(list);
    setSales(shopSales as unknown as RepairTransaction[]);
  }, [shopId]);

  const reloadDrafts = useCallback(async () => {
    if (!shopId) return;
    try {
      setDrafts(await draftStore.loadDrafts(shopId, repairsRef.current));
    } catch {
      setDrafts(await draftStore.localDrafts(shopId));
    }
  }, [draftStore, shopId]);

  useEffect(() => {
    if (!shopId) return;
    let live = true;
    void (async () => {
      await rewriteCanonicalRepairs(shopId, loadDisplayNames(shopId)).catch(() => 0);
      if (!live) return;
      await reload();
      setCustomers(await localCustomers(shopId));
      setCatalogue(await loadPickerCatalogue(shopId));
      await reloadDrafts();
    })();
    return () => {
      live = false;
    };
  }, [reload, reloadDrafts, shopId]);

  // The list follows every change of the shop's repairs in the local store.
  useEffect(() => {
    if (!shopId) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ table?: string; shopId?: string | null }>).detail;
      if (detail?.shopId && detail.shopId !== shopId) return;
      if (detail?.table === 'repairs' || detail?.table === 'transactions') {
        clearTimeout(timer);
        timer = setTimeout(() => void reload(), RELOAD_AFTER_MS);
      }
      if (detail?.table === 'customers') void localCustomers(shopId).then(setCustomers);
      if (detail?.table === 'inventory' || detail?.table === 'posServices') void loadPickerCatalogue(shopId).then(setCatalogue);
    };
    window.addEventListener('tillora-db-updated', onChange);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('tillora-db-updated', onChange);
    };
  }, [reload, shopId]);

  // Stale drafts go whenever the repairs or the drafts change.
  useEffect(() => {
    if (!shopId || !drafts.length) return;
    void draftStore.pruneStaleDrafts(shopId, repairs).then((n) => (n ? draftStore.localDrafts(shopId).then(setDrafts) : undefined));
  }, [draftStore, drafts.length, repairs, shopId]);

  // ------------------------------------------------------------ other devices

  useEffect(() => {
    const bump = () => {
      if (document.visibilityState === 'visible') setCounter((c) => c + 1);
    };
    const onOnline = () => setCounter((c) => c + 1);
    window.addEventListener('online', onOnline);
    document.addEventListener('visibilitychange', bump);
    return () => {
      window.removeEventListener('online', onOnline);
      document.removeEventListener('visibilitychange', bump);
    };
  }, []);

  useEffect(() => {
    if (!shopId) return;
    if (counter > 0) {
      void pushSyncQueue(shopId).then(reload);
      void reloadDrafts();
    }
    return followShopRepairs(shopId, counter, {
      onRepair: (repair) => {
        setRepairs((list) => (list.some((r) => r.id === repair.id) ? list.map((r) => (r.id === repair.id ? repair : r)) : [repair, ...list]));
      },
      onRepairDeleted: (id) => setRepairs((list) => list.filter((r) => r.id !== id)),
      onDraftsChanged: (deleted) => {
        if (deleted) setDrafts((list) => list.filter((d) => d.id !== deleted));
        else void reloadDrafts();
      },
    });
  }, [counter, reload, reloadDrafts, shopId]);

  // ------------------------------------------------------------ pending repairs

  const countPending = useCallback(async () => {
    if (!shopId) return 0;
    const engine = getSyncEngine();
    let count = await engine.repairStorage.countPendingRepairs(shopId);
    if (count && isOnline()) {
      await engine.repairStorage.forcePushRepairs(shopId).catch(() => undefined);
      await pushSyncQueue(shopId).catch(() => undefined);
      await reconcileRepairs(shopId).catch(() => undefined);
      count = await engine.repairStorage.countPendingRepairs(shopId);
    }
    setPending(count);
    return count;
  }, [shopId]);

  useEffect(() => {
    if (!shopId) return;
    let timer: ReturnType<typeof setTimeout>;
    let live = true;
    const tick = async () => {
      const count = await countPending().catch(() => 0);
      if (live) timer = setTimeout(() => void tick(), count && isOnline() ? PENDING_CHECK_ONLINE_MS : PENDING_CHECK_MS);
    };
    void tick();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [countPending, shopId, online]);

  // Nothing of the device's repairs may be lost by closing the page while they wait offline.
  useEffect(() => {
    if (!(pending > 0 && !online)) return;
    const onLeave = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onLeave);
    return () => window.removeEventListener('beforeunload', onLeave);
  }, [online, pending]);

  const retrySync = async () => {
    if (!shopId || retrying) return;
    setRetrying(true);
    try {
      await reconcileRepairs(shopId).catch(() => undefined);
      const forced = await forcePushRepairs(shopId).catch((e: unknown) => ({ synced: 0, errors: [String(e)] }));
      await forcePushPendingTransactions(shopId).catch(() => undefined);
      const drained = await pushSyncWithRetryNow(8, 1200, shopId).catch(() => false);
      const count = await getSyncEngine().repairStorage.countPendingRepairs(shopId);
      setPending(count);
      await reload();
      if (!count) return showStatus('All repairs are now synced to the cloud.');
      const queueErrors = await getSyncEngine().repairStorage.pendingRepairErrors(shopId);
      const first = forced.errors[0] ?? queueErrors[0];
      showStatus(`${count} repair(s) still waiting to sync.${first ? ` ${first}` : drained ? '' : ' Check you are signed in and online.'}`);
    } finally {
      setRetrying(false);
    }
  };

  // ------------------------------------------------------------ what is shown

  const paidByRepair = useMemo(() => transactionsByRepair(sales, repairs.map((r) => r.id)), [repairs, sales]);
  const paidOf = useCallback((repair: Repair) => repairPaidAmount(repair, paidByRepair.get(repair.id) ?? []), [paidByRepair]);
  // Sorted and indexed once per list or order, filtered on each key: filtering keeps the sorted order.
  const sorted = useMemo(() => indexRepairs(sort ? sortRepairs(repairs, sort, paidOf) : sortRepairs(repairs, DEFAULT_SORT)), [repairs, paidOf, sort]);
  const ordered = useMemo(() => filterRepairs(sorted, filters), [sorted, filters]);
  const rows = useMemo(() => ordered.slice(0, shown), [ordered, shown]);
  const openRepair = openId ? (repairs.find((r) => r.id === openId) ?? null) : null;

  const open = useCallback(
    (repair: Repair) => {
      setOpenId(repair.id);
      setOpenPaid(null);
      if (!shopId) return;
      void reconcileRepairPaid(repair, shopId, pageRepairPaymentDeps())
        .then((result) => setOpenPaid(result.paid))
        .catch(() => setOpenPaid(null));
    },
    [shopId],
  );

  const changed = useCallback((repair: Repair) => {
    setRepairs((list) => (list.some((r) => r.id === repair.id) ? list.map((r) => (r.id === repair.id ? { ...r, ...repair } : r)) : [repair, ...list]));
  }, []);

  // ------------------------------------------------------------ address parameters and the till's way back

  useEffect(() => {
    if (!shopId) return;
    const params = new URLSearchParams(location.search);
    const ticket = params.get('ticket');
    const viewId = params.get('view_repair');
    const status = params.get('status');
    if (!ticket && !viewId && !status) return;
    void (async () => {
      if (status) setFilters((f) => ({ ...f, status: normaliseStatusKey(status) }));
      if (viewId) {
        const repair = await loadLocalRepair(viewId);
        if (repair) open(repair);
        else showStatus('That repair could not be found on this till.');
      } else if (ticket) {
        const found = await findRepairsByTicket(shopId, ticket, repairsRef.current);
        setChoice(found.length > 1 ? { code: ticket, repairs: found } : null);
        if (found.length === 1) open(found[0]!);
        else if (found.length > 1) showStatus(`Found ${found.length} tickets matching ${ticket}`);
        else showStatus(`No repair found for ticket: ${ticket}`);
      }
      navigate('/repairs', { replace: true });
    })();
  }, [location.search, navigate, open, shopId, showStatus]);

  useEffect(() => {
    if (!shopId) return;
    const paid = takePaidIntake();
    if (!paid) return;
    void loadLocalRepair(paid.repairId).then((repair) => {
      if (!repair) return;
      if (paid.intent === 'intake') {
        setIntake({ mode: { kind: 'edit', repair }, key: Date.now(), resume: { repair, step: 'label' } });
        showStatus(`Payment recorded for ${paid.ticketNumber} — print label if needed.`);
      } else {
        open(repair);
        showStatus(`Payment recorded for ${paid.ticketNumber}.`);
      }
    });
  }, [open, shopId, showStatus]);

  // ------------------------------------------------------------ scanning

  const scanTicket = useCallback(
    async (code: string) => {
      if (!shopId) return;
      const kind = classifyScan(code);
      if (kind === 'ticket' || kind === 'unknown') {
        const found = await findRepairsByTicket(shopId, code, repairsRef.current);
        setChoice(found.length > 1 ? { code, repairs: found } : null);
        if (found.length === 1) {
          const repair = found[0]!;
          open(repair);
          return showStatus(`Scanned: ${repair.ticket_number} — ${repair.customer_first_name} ${repair.customer_last_name}`.trim());
        }
        if (found.length > 1) return showStatus(`Found ${found.length} tickets matching ${code}`);
      }
      if (kind === 'receipt' || kind === 'unknown') {
        const sale = await findSaleByReceipt(code, shopId, { db: localDb(), client: getSupabase(), isOnline });
        if (sale?.repair_id) {
          const repair = await loadLocalRepair(String(sale.repair_id));
          if (repair) {
            open(repair);
            return showStatus(`Receipt ${String(sale.receipt_number)} → ${repair.ticket_number}`);
          }
          return showStatus(`Receipt ${String(sale.receipt_number)} is linked to a repair that could not be loaded.`);
        }
      }
      showStatus(`No repair found for ticket: ${code}`);
    },
    [open, shopId, showStatus],
  );

  useEffect(() => {
    if (!shopId) return;
    return attachScannerListener(window, {
      minLength: 4,
      scanCooldownMs: SCAN_REPEAT_MS,
      alwaysAcceptPattern: GLOBAL_SCAN_PATTERN,
      ignoreScan: isNonCodeText,
      onScan: (code) => {
        if (scanHandler.current) return scanHandler.current(code);
        if (code.length >= 4 && GLOBAL_SCAN_PATTERN.test(code)) void scanTicket(code);
      },
    });
  }, [scanTicket, shopId]);

  const scanItem = useCallback(
    async (code: string, form: { repair_items: Repair['repair_items'] }, update: (patch: { repair_items: NonNullable<Repair['repair_items']> }) => void, pickerMode: 'repair' | 'accessory') => {
      if (!shopId || /^(TKT|RCP)/i.test(code)) return;
      if (!staff) return showStatus(STAFF_NEEDED_FOR_ITEMS);
      const item = await findStockByBarcode(shopId, code, catalogue);
      if (!item) return showStatus(`Barcode not found: ${code}`);
      const kind = scannedItemKind(item, pickerListsOf(settings?.repair_picker_categories), catalogue.folderIds, pickerMode);
      if (!kind) return showStatus(NOT_IN_PICKER_MESSAGE);
      let price = item.price;
      if (item.variablePrice) {
        const typed = window.prompt(`Price for ${item.name}`, item.price ? String(item.price) : '');
        if (typed === null) return;
        price = Math.max(0, Number(typed) || 0);
      }
      const category = shopRepairCategory((settings?.inventory_categories as string[]) ?? [], catalogue.folderNames);
      update({ repair_items: addRepairItem(form.repair_items ?? [], lineOf(item, kind, staff, category, price)) });
      showStatus(`Added ${item.name}`);
    },
    [catalogue, settings, shopId, showStatus, staff],
  );

  if (!shopId || !user) return null;

  const statusOptions = getRepairStatuses(settings);
  return (
    <section className="page repairs-page" data-testid="repairs-page">
      <div className="repairs-head">
        <h1>Repairs</h1>
        <button type="button" className="primary" onClick={() => setIntake({ mode: { kind: 'new' }, key: Date.now() })}>
          + Book in a device
        </button>
      </div>
      {pending > 0 && !online ? (
        <div className="repairs-banner" role="status" data-testid="pending-banner">
          <div>
            <strong>
              Offline — {pending} {pending === 1 ? 'repair' : 'repairs'} waiting to sync
            </strong>
            Data is safe on this device. Sync will resume automatically when the connection returns.
          </div>
          <button type="button" disabled={retrying} onClick={() => void retrySync()}>
            {retrying ? 'Syncing…' : 'Retry sync now'}
          </button>
        </div>
      ) : null}
      {drafts.length ? (
        <div className="card drafts-strip" data-testid="drafts">
          <strong>Unfinished intakes</strong>
          {drafts.map((draft) => (
            <span key={draft.id} className="draft-chip" data-testid="draft-chip">
              {[draft.draft_data.customer_first_name, draft.draft_data.customer_last_name, draft.draft_data.device_make, draft.draft_data.device_model].filter(Boolean).join(' ') || 'Draft'}
              <span className="hint">· {draft.user_name}</span>
              <button type="button" onClick={() => setIntake({ mode: { kind: 'new', draftId: draft.id, data: draft.draft_data }, key: Date.now() })}>
                Resume
              </button>
              <button
                type="button"
                aria-label="Delete draft"
                onClick={async () => {
                  await draftStore.deleteDraft(shopId, draft.id);
                  setDrafts((list) => list.filter((d) => d.id !== draft.id));
                  showStatus('Draft deleted.');
                }}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      ) : null}
      {choice ? (
        <TicketChoice
          code={choice.code}
          repairs={choice.repairs}
          settings={settings}
          onOpen={(repair) => {
            setChoice(null);
            open(repair);
          }}
          onClose={() => setChoice(null)}
        />
      ) : null}
      <div className="repairs-toolbar">
        <input
          type="search"
          aria-label="Search repairs"
          placeholder="Search name, mobile, IMEI or ticket"
          value={filters.search}
          onChange={(e) => {
            setFilters({ ...filters, search: e.target.value });
            setShown(LIST_PAGE_SIZE);
          }}
        />
        <select aria-label="Status filter" value={filters.status} onChange={(e) => setFilters({ ...filters, status: e.target.value })}>
          <option value="all">All Statuses</option>
          {statusOptions.map((s) => (
            <option key={s.key} value={s.key}>
              {s.label}
            </option>
          ))}
        </select>
        <label>
          Booked from
          <input type="date" value={filters.from ?? ''} onChange={(e) => setFilters({ ...filters, from: e.target.value || null })} />
        </label>
        <label>
          to
          <input type="date" value={filters.to ?? ''} onChange={(e) => setFilters({ ...filters, to: e.target.value || null })} />
        </label>
        <span className="hint">
          {ordered.length} of {repairs.length}
        </span>
      </div>
      <RepairList
        all={repairs}
        rows={rows}
        total={ordered.length}
        filters={filters}
        onFilters={(f) => {
          setFilters(f);
          setShown(LIST_PAGE_SIZE);
        }}
        sort={sort}
        onSort={(key) => setSort((s) => nextSort(s, key))}
        paidOf={paidOf}
        settings={settings}
        onOpen={open}
        onQuick={async (repair, status) => {
          const result = await quickMarkRepair(repair, status, { shopId, staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings });
          if (!result.ok) return showStatus(result.error);
          changed(result.repair);
          await reload();
          showStatus(`Marked ${repair.ticket_number} as ${status === 'ready' ? 'ready' : 'collected'}.`);
        }}
        onMore={() => setShown((n) => n + LIST_PAGE_SIZE)}
        onAll={() => setShown(Number.MAX_SAFE_INTEGER)}
      />
      {openRepair && !intake ? (
        <RepairView
          shopId={shopId}
          repair={openRepair}
          repairs={repairs}
          user={user}
          staff={staff}
          settings={settings}
          paid={openPaid ?? paidOf(openRepair)}
          onChanged={changed}
          onOpen={open}
          onEdit={(repair) => {
            changed(repair);
            setIntake({ mode: { kind: 'edit', repair }, key: Date.now() });
          }}
          onDelete={async (repair) => {
            setOpenId(null);
            setRepairs((list) => list.filter((r) => r.id !== repair.id));
            showStatus(`Deleted repair #${repair.ticket_number}.`);
            try {
              await getSyncEngine().repairStorage.deleteRepair(shopId, repair.id);
            } catch (e) {
              showStatus(e instanceof Error && e.message ? e.message : 'Failed to delete repair.');
            }
          }}
          onClose={() => setOpenId(null)}
        />
      ) : null}
      {intake ? (
        <IntakeForm
          key={intake.key}
          shopId={shopId}
          shopType={activeShop?.shop_type ?? null}
          user={user}
          staff={staff}
          settings={settings}
          mode={intake.mode}
          resumeAt={intake.resume}
          repairs={repairs}
          customers={customers}
          catalogue={catalogue}
          drafts={draftStore}
          registerScan={(handler) => {
            scanHandler.current = handler;
          }}
          onScanItem={(code, form, update, mode) => scanItem(code, form, update as never, mode)}
          onSaved={(repair) => {
            changed(repair);
            void reloadDrafts();
          }}
          onClose={() => {
            setIntake(null);
            void reload();
            void reloadDrafts();
          }}
        />
      ) : null}
    </section>
  );
}
