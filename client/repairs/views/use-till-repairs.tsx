/**
 * Repairs at the till: the repairs the repairs page hands over (a deposit, the
 * balance, a charge or just the panel), the repair panel for a scanned ticket
 * or a repair's receipt, and what a sale with repair lines writes back to its
 * repairs, followed by the status prompt.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { localDb } from '../../core/data/local-store';
import { findRepairByTicket } from '../../core/data/scan-lookup';
import type { ShopSettings } from '../../core/logic/shop-settings';
import { lineAfterDiscount, type BasketLine } from '../../pos/logic/basket';
import { POS_PAGE_KEY } from '../../pos/views/use-till-state';
import { readPageState } from '../../core/data/page-state';
import { fromPennies, toPennies } from '../../core/logic/money';
import type { SaleItem } from '../../pos/logic/sale-record';
import {
  addDepositLines,
  addRepairBalanceToBasket,
  findRepairById,
  lastRepairPayment,
  markIntakePaymentDone,
  pageRepairPaymentDeps,
  removeRepairItemOfLine,
  repairTransactions,
  takePendingRepairs,
  updateRepairsAfterSale,
  type PaymentRepair,
  type StoredTransaction,
} from '../data/repair-payments';
import { changeRepairStatus } from '../data/repair-store';
import { balanceAddedMessage, chargeLinkedMessage, depositAddedMessage, notLoadedMessage, readTillHandOver, repairsAddedMessage, withoutHandOver, type TillHandOver } from '../logic/repair-hand-over';
import { linkedRepairIdOfLine, repairGrandTotal, repairPaidAmount } from '../logic/repair-money';
import { chargedToRepair } from '../logic/repair-till-lines';
import type { Repair } from '../logic/repair-record';
import { isStatusPromptEnabled } from '../logic/status-prompt';
import { RepairStatusPrompt } from './RepairStatusPrompt';
import { RepairTillPanel } from './RepairTillPanel';

/** The part of the till's state this hook reads and changes. */
interface TillRepairState {
  lines: BasketLine[];
  linkedRepairId: string | null;
  repairIds: string[];
}

export interface TillRepairsOptions {
  shopId: string | null;
  settings: ShopSettings;
  staff: { id: string; name: string } | null;
  lines: readonly BasketLine[];
  /** The repair the till's sale is linked to. */
  linkedRepairId: string | null;
  update: (change: (current: TillRepairState) => Partial<TillRepairState>) => void;
  say: (text: string, error?: boolean) => void;
  /** False while another dialog (the receipt choice) is open: the status prompt waits for it. */
  idle: boolean;
}

interface PanelState {
  repair: PaymentRepair;
  total: number;
  paid: number;
  last: StoredTransaction | null;
}

/** What of a repair sits in the till's saved basket, not yet paid. */
export function tillBasketAmountOf(repairId: string): number {
  const saved = readPageState<{ lines?: BasketLine[] }>(POS_PAGE_KEY);
  const lines = Array.isArray(saved?.lines) ? saved.lines : [];
  return fromPennies(lines.filter((line) => linkedRepairIdOfLine(line) === repairId).reduce((sum, line) => sum + toPennies(lineAfterDiscount(line)), 0));
}

const union = (a: readonly string[], b: readonly string[]) => [...new Set([...a, ...b])];

export function useTillRepairs({ shopId, settings, staff, lines, linkedRepairId, update, say, idle }: TillRepairsOptions) {
  const location = useLocation();
  const navigate = useNavigate();
  const deps = useMemo(() => pageRepairPaymentDeps(), []);
  const [panel, setPanel] = useState<PanelState | null>(null);
  const [prompt, setPrompt] = useState<Repair[] | null>(null);
  const [busy, setBusy] = useState(false);
  // "Charge an item" to a repair: lines added from now on are sold against it, until the sale or a cleared basket.
  const [charging, setCharging] = useState<string | null>(null);
  const chargedTo = charging && linkedRepairId === charging ? charging : null;
  useEffect(() => {
    if (!chargedTo) return;
    if (lines.some((line) => chargedToRepair(line, chargedTo) !== line)) update((current) => ({ lines: current.lines.map((line) => chargedToRepair(line, chargedTo)) }));
  }, [chargedTo, lines, update]);
  const linesRef = useRef(lines);
  useEffect(() => {
    linesRef.current = lines;
  }, [lines]);
  const currency = typeof settings.currency_code === 'string' && settings.currency_code ? settings.currency_code : 'GBP';
  const context = useCallback(() => ({ shopId: shopId ?? '', settings, now: Date.now() }), [settings, shopId]);

  /** Adds the balance of each repair; answers how many were added and the last outcome. */
  const addBalances = useCallback(
    async (repairs: readonly PaymentRepair[]) => {
      let added = 0;
      let outcome: 'added' | 'zero balance' | 'already in basket' = 'zero balance';
      for (const repair of repairs) {
        const before = linesRef.current;
        const result = await addRepairBalanceToBasket(before, repair, context(), deps);
        outcome = result.outcome;
        if (result.outcome !== 'added') continue;
        added++;
        const fresh = result.lines.slice(before.length);
        linesRef.current = [...before, ...fresh];
        update((current) => ({ lines: [...current.lines, ...fresh], repairIds: union(current.repairIds, [repair.id]), linkedRepairId: current.linkedRepairId ?? repair.id }));
      }
      return { added, outcome };
    },
    [context, deps, update],
  );

  const openPanel = useCallback(
    async (repair: PaymentRepair) => {
      if (!shopId) return;
      const transactions = await repairTransactions(repair, shopId, deps);
      const last = await lastRepairPayment(repair, shopId, deps).catch(() => null);
      setPanel({ repair, total: repairGrandTotal(repair), paid: repairPaidAmount(repair, transactions), last });
    },
    [deps, shopId],
  );

  const load = useCallback(
    async (handOver: TillHandOver) => {
      if (!shopId) return;
      const found = new Map<string, PaymentRepair>();
      for (const handed of takePendingRepairs()) found.set(handed.id, ((await deps.engine.db.repairs.get(handed.id)) as PaymentRepair | undefined) ?? handed);
      for (const id of handOver.repairIds) {
        if (found.has(id)) continue;
        const repair = await findRepairById(shopId, id, deps);
        if (repair) found.set(id, repair);
      }
      if (!handOver.repairIds.length || handOver.repairIds.some((id) => !found.has(id))) {
        const scan = { db: localDb(), client: getSupabase(), isOnline };
        for (const ticket of handOver.tickets) {
          if ([...found.values()].some((r) => r.ticket_number === ticket)) continue;
          const repair = (await findRepairByTicket(shopId, ticket, scan).catch(() => null)) as PaymentRepair | null;
          if (repair) found.set(repair.id, repair);
        }
      }
      const repairs = [...found.values()];
      if (!repairs.length) {
        say(notLoadedMessage(handOver.tickets), true);
        return;
      }
      const ids = repairs.map((r) => r.id);
      const mode = handOver.mode;
      if (mode.kind === 'deposit') {
        const at = context();
        update((current) => ({ lines: addDepositLines(current.lines, repairs, mode.amount, at).lines, repairIds: union(current.repairIds, ids), linkedRepairId: current.linkedRepairId ?? ids[0]! }));
        say(depositAddedMessage(repairs.map((r) => r.ticket_number ?? ''), mode.amount, repairs.length, currency));
      } else if (repairs.length > 1) {
        const { added } = await addBalances(repairs);
        say(repairsAddedMessage(added, repairs.length), added === 0);
      } else if (mode.kind === 'balance') {
        const { outcome } = await addBalances(repairs);
        say(balanceAddedMessage(outcome, repairs[0]!.ticket_number ?? ''), outcome === 'already in basket');
        if (outcome === 'zero balance') await openPanel(repairs[0]!);
      } else if (mode.kind === 'charge') {
        update((current) => ({ linkedRepairId: ids[0]!, repairIds: union(current.repairIds, ids) }));
        setCharging(ids[0]!);
        say(chargeLinkedMessage(repairs[0]!.ticket_number ?? ''));
      } else {
        await openPanel(repairs[0]!);
      }
    },
    [addBalances, context, currency, deps, openPanel, say, shopId, update],
  );

  // The hand-over is read once per address; the address then loses its
  // parameters so a reload does not add the same repairs again.
  const loadedKey = useRef<string | null>(null);
  useEffect(() => {
    if (!shopId) return;
    const params = new URLSearchParams(location.search);
    const handOver = readTillHandOver(params);
    if (!handOver) return;
    const key = `${handOver.repairIds.join(',')}|${handOver.tickets.join(',')}|${JSON.stringify(handOver.mode)}`;
    void navigate({ pathname: location.pathname, search: withoutHandOver(params) }, { replace: true });
    if (loadedKey.current === key) return;
    loadedKey.current = key;
    void load(handOver).catch((failure: unknown) => {
      console.warn('[POS] Repair hand-over failed:', failure);
      say(notLoadedMessage(handOver.tickets), true);
    });
  }, [load, location.pathname, location.search, navigate, say, shopId]);

  /** After a sale is stored: its repairs take the payment, then the status prompt (if the shop wants it). */
  const afterSale = useCallback(
    async (items: readonly SaleItem[]) => {
      setCharging(null);
      const ids = [...new Set(items.map((item) => linkedRepairIdOfLine(item)).filter((id): id is string => Boolean(id)))];
      if (!ids.length) return;
      const updated = await updateRepairsAfterSale(ids, items, staff ? { id: staff.id, name: staff.name } : null, deps);
      markIntakePaymentDone(ids);
      if (updated.length && isStatusPromptEnabled(settings)) setPrompt(updated as unknown as Repair[]);
    },
    [deps, settings, staff],
  );

  /** A repair's item line is taken out of the basket: the item leaves the repair too. */
  const lineRemoved = useCallback(
    (lineId: string) => {
      const line = linesRef.current.find((l) => l.id === lineId);
      if (line?.repair_id) void removeRepairItemOfLine(line, deps).catch((failure: unknown) => console.warn('[POS] Repair item removal failed:', failure));
    },
    [deps],
  );

  /** A receipt that paid a repair, or a scanned repair ticket. */
  const openRepair = useCallback(
    async (repairOrId: PaymentRepair | string) => {
      if (!shopId) return;
      const repair = typeof repairOrId === 'string' ? await findRepairById(shopId, repairOrId, deps) : repairOrId;
      if (!repair) return say('That repair could not be found on this till.', true);
      await openPanel(repair);
    },
    [deps, openPanel, say, shopId],
  );

  let element: ReactNode = null;
  if (panel) {
    const { repair } = panel;
    element = (
      <RepairTillPanel
        repair={repair}
        total={panel.total}
        paid={panel.paid}
        lastPayment={panel.last}
        currency={currency}
        busy={busy}
        onAddBalance={() => {
          setPanel(null);
          void addBalances([repair]).then(({ outcome }) => say(balanceAddedMessage(outcome, repair.ticket_number ?? ''), outcome !== 'added'));
        }}
        onMarkCollected={() => {
          setBusy(true);
          void changeRepairStatus(repair as unknown as Repair, 'collected', { shopId: shopId ?? '', staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings })
            .then(() => {
              setPanel(null);
              say(`${repair.ticket_number ?? ''} marked as collected`);
            })
            .catch(() => say('Could not mark as collected', true))
            .finally(() => setBusy(false));
        }}
        onViewReceipt={(receipt) => void navigate(`/sales-records?receipt=${encodeURIComponent(receipt)}`)}
        onClose={() => setPanel(null)}
      />
    );
  } else if (prompt && idle && shopId) {
    element = <RepairStatusPrompt repairs={prompt} shopId={shopId} staff={staff} settings={settings} onDone={() => setPrompt(null)} />;
  }

  return { element, open: Boolean(panel || (prompt && idle)), afterSale, openRepair, lineRemoved };
}
