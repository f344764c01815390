/**
 * The till's refund mode: find the sale (scan, type or pick a recent one),
 * choose what goes back, say why and how the money goes back, authorise with
 * the shop's PIN when it asks for one, and hand over the refund receipt.
 */
import { useCallback, useMemo, useState } from 'react';
import { useCurrentStaff } from '../../core/data/current-staff';
import { isOnline } from '../../core/data/backend-client';
import { useSession } from '../../core/data/session-context';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { formatDateTime, formatMoneyIn } from '../../core/logic/format';
import { roundMoney } from '../../core/logic/money';
import { useSettings } from '../../core/views/SettingsProvider';
import { receiptDataFromTransaction } from '../../printing/logic/receipt-from-transaction';
import type { ReceiptData } from '../../printing/logic/receipt-data';
import { defaultPaymentMethod, enabledPaymentMethods, shouldOpenDrawer } from '../logic/checkout';
import {
  EMPTY_REFUND_DRAFT,
  initialChoices,
  offeredLines,
  readRefundDraft,
  reasonText,
  REFUND_DRAFT_KEY,
  returnReasons,
  selectionsOf,
  stepQty,
  typedAmount,
  type RefundDraft,
} from '../logic/refund-draft';
import { isRefundPinRequired } from '../logic/refund-pin';
import { isPartialValue, manualRefundError, manualRefundTotal, refundError, refundProcessedMessage, refundTotal, splitRefundError, type RefundSaleRecord } from '../logic/refund-records';
import { lineKey, overRefundedAmount, refundableQty, refundedAmountByLine, remainingAmount, remainingRefundable } from '../logic/refund-rules';
import type { TransactionRecord } from '../logic/sale-record';
import { emailReceipt, kickCashDrawer, printA4Receipt, printThermalReceipt } from '../data/receipt-delivery';
import { pageRefundDeps, refundSale, refundWithoutReceipt, verifyRefundPin, type Sale } from '../data/refunds';
import { ManualRefundLines } from './ManualRefundLines';
import { ReceiptChoice } from './ReceiptChoice';
import { RefundPinDialog } from './RefundPinDialog';
import { RefundTerms } from './RefundTerms';
import { SaleChooser, SaleFinder } from './SaleFinder';
import type { TillModePanelProps } from './till-modes';
import { useSaleLookup } from './use-sale-lookup';
import './refunds.css';

type Notice = { text: string; error?: boolean } | null;

interface Finished {
  record: TransactionRecord;
  data: ReceiptData;
  cashPart: number;
}

function saveDraft(draft: RefundDraft): void {
  try {
    window.sessionStorage.setItem(REFUND_DRAFT_KEY, JSON.stringify(draft));
  } catch {
    // A full session storage only loses the draft, never the refund.
  }
}

export function RefundPanel({ sale: openedWith, onDone }: TillModePanelProps) {
  const { activeShop } = useSession();
  const shopId = activeShop?.id ?? null;
  const { settings, vatRate } = useSettings();
  const shopSettings = useMemo(() => settings ?? {}, [settings]);
  const staff = useCurrentStaff();
  const currency = typeof shopSettings.currency_code === 'string' && shopSettings.currency_code ? shopSettings.currency_code : 'GBP';
  const money = useCallback((n: number) => formatMoneyIn(n, currency), [currency]);
  const methods = useMemo(() => enabledPaymentMethods(shopSettings.pos_enabled_payment_methods), [shopSettings.pos_enabled_payment_methods]);
  const reasons = useMemo(() => returnReasons(shopSettings.return_reasons), [shopSettings.return_reasons]);
  const deps = useMemo(() => pageRefundDeps(), []);

  const [draft, setDraftState] = useState<RefundDraft>(() => {
    const saved = readRefundDraft(window.sessionStorage.getItem(REFUND_DRAFT_KEY));
    return saved ?? { ...EMPTY_REFUND_DRAFT, method: methods.includes('cash') ? 'cash' : defaultPaymentMethod(shopSettings.default_pos_payment_method, methods) };
  });
  const setDraft = useCallback((change: Partial<RefundDraft>) => {
    setDraftState((current) => {
      const next = { ...current, ...change };
      saveDraft(next);
      return next;
    });
  }, []);

  const [notice, setNotice] = useState<Notice>(null);
  const [busy, setBusy] = useState(false);
  const [askPin, setAskPin] = useState(false);
  const [finished, setFinished] = useState<Finished | null>(null);
  const [restoreId] = useState(() => draft.saleId);

  const { recent, sale, returns, candidates, setCandidates, openSale, lookUp } = useSaleLookup({
    shopId,
    deps,
    refuse: (row) => (row.type === 'refund' ? 'Cannot refund a refund.' : null),
    onOpened: (row, earlier, restored) => {
      setDraftState((current) => {
        const keep = restored && current.saleId === row.id;
        const next = { ...current, manual: false, saleId: row.id, receiptText: row.receipt_number, choices: keep ? current.choices : initialChoices(row as RefundSaleRecord, earlier) };
        saveDraft(next);
        return next;
      });
      setNotice(offeredLines(row as RefundSaleRecord, earlier).length ? null : { text: 'All items on this receipt have already been refunded.', error: true });
    },
    onNotice: (text, error) => setNotice({ text, error }),
    scanning: Boolean(staff) && shopSettings.barcode_scanner_enabled !== false,
    blocked: Boolean(askPin || finished || busy),
    openedWith: (openedWith as unknown as Sale | null) ?? null,
    restoreId,
  });

  const saleRecord = sale as RefundSaleRecord | null;
  const refunded = useMemo(() => (saleRecord ? refundedAmountByLine(saleRecord, returns) : new Map<string, number>()), [returns, saleRecord]);
  const lines = useMemo(() => (saleRecord ? offeredLines(saleRecord, returns) : []), [returns, saleRecord]);
  const selections = useMemo(() => (saleRecord ? selectionsOf(saleRecord, returns, draft.choices) : []), [draft.choices, returns, saleRecord]);
  const total = draft.manual ? manualRefundTotal(draft.manualLines) : refundTotal(selections);
  const reason = reasonText(draft.reason, draft.otherReason);
  const split = { cash_amount: Number(draft.cash) || 0, card_amount: Number(draft.card) || 0 };
  const staffOf = () => ({ id: staff?.id ?? null, name: staff?.name ?? null, role: staff?.role ?? null });

  const check = (): string | null => {
    if (!staff) return 'Please select a salesperson first.';
    if (draft.manual) return manualRefundError(draft.manualLines, reason, draft.method, split, currency);
    if (!saleRecord) return 'Enter a receipt number first.';
    return refundError(saleRecord, selections, reason, returns, currency) ?? splitRefundError(draft.method, split, total, currency);
  };

  const run = async () => {
    if (!shopId || busy) return;
    setBusy(true);
    beginBusy();
    try {
      const common = { shopId, reason, notes: draft.notes, method: draft.method, split: draft.method === 'mixed' ? split : null, shopVatRate: vatRate, staff: staffOf() };
      const result = draft.manual
        ? await refundWithoutReceipt({ ...common, lines: draft.manualLines }, deps)
        : await refundSale({ ...common, sale: saleRecord!, selections, faulty: draft.faulty }, deps);
      if (!result.success) {
        setNotice({ text: result.error, error: true });
        return;
      }
      const data = receiptDataFromTransaction(result.refundTx, shopSettings, {
        originalReceipt: saleRecord && !draft.manual ? saleRecord.receipt_number : undefined,
        refundDue: result.refundTotal,
      });
      setFinished({ record: result.refundTx, data, cashPart: draft.method === 'mixed' ? split.cash_amount : 0 });
      setNotice({ text: refundProcessedMessage(result.receiptNumber, result.offline || !isOnline()) });
      window.sessionStorage.removeItem(REFUND_DRAFT_KEY);
    } catch (failure) {
      console.warn('[SaleRefund] Refund failed:', failure);
      setNotice({ text: failure instanceof Error && failure.message ? failure.message : 'Refund failed. Please try again.', error: true });
    } finally {
      endBusy();
      setBusy(false);
    }
  };

  const confirm = () => {
    const error = check();
    if (error) {
      setNotice({ text: error, error: true });
      return;
    }
    if (isRefundPinRequired(shopSettings)) setAskPin(true);
    else void run();
  };

  const closeReceipt = (text: string | null) => {
    const done = finished;
    setFinished(null);
    if (done && shouldOpenDrawer(done.record.payment_method, shopSettings.open_drawer_on_payment_methods, done.cashPart)) void kickCashDrawer();
    if (text) setNotice({ text });
    onDone();
  };

  const over = saleRecord ? overRefundedAmount(saleRecord, returns) : 0;
  const left = saleRecord ? remainingRefundable(saleRecord, returns) : 0;

  return (
    <div className="refund-panel" data-testid="refund-panel">
      <SaleFinder
        receiptText={draft.receiptText}
        onReceiptText={(receiptText) => setDraft({ receiptText })}
        onFind={(code) => void lookUp(code)}
        recent={draft.manual ? null : recent}
        chosenId={sale?.id ?? null}
        onChoose={(row) => void openSale(row)}
        currency={currency}
      >
        <label className="check">
          <input type="checkbox" checked={draft.manual} onChange={(e) => setDraft({ manual: e.target.checked })} data-testid="manual-toggle" />
          Manual refund (no receipt)
        </label>
      </SaleFinder>

      <section className="refund-detail">
        {notice ? (
          <p className={`pos-message${notice.error ? ' error' : ''}`} role="status" data-testid="refund-message">
            {notice.text}
          </p>
        ) : null}
        {draft.manual && shopId ? (
          <ManualRefundLines shopId={shopId} currency={currency} lines={draft.manualLines} onLines={(manualLines) => setDraft({ manualLines })} disposition={draft.disposition} onDisposition={(disposition) => setDraft({ disposition, ...(disposition === 'faulty' ? { faulty: true } : {}) })} />
        ) : saleRecord ? (
          <>
            <header className="refund-sale-head">
              <h2>Receipt {saleRecord.receipt_number}</h2>
              <span className="hint">
                {formatDateTime(saleRecord.created_at)} · {money(Number(saleRecord.total_amount) || 0)} · {sale?.staff_name ?? '—'}
              </span>
              {returns.length ? <span className="hint">Left to refund: {money(left)}</span> : null}
            </header>
            {over > 0.009 ? (
              <p className="pos-message error" data-testid="over-refunded">
                Over-refunded by {money(over)}: this receipt has been refunded for more than was sold (two tills refunded the same items).
              </p>
            ) : null}
            <ul className="refund-lines" data-testid="refund-lines">
              {lines.map((item) => {
                const key = lineKey(item);
                const choice = draft.choices[key] ?? { selected: false, qty: 1, amount: '' };
                const max = refundableQty(item, refunded);
                const remaining = remainingAmount(item, refunded);
                const selection = { item, qty: choice.qty, amountOverride: typedAmount(choice.amount, remaining) };
                const setChoice = (next: typeof choice) => setDraft({ choices: { ...draft.choices, [key]: next } });
                return (
                  <li key={key} className={`refund-line${choice.selected ? '' : ' off'}`}>
                    <label className="check refund-line-name">
                      <input type="checkbox" checked={choice.selected} onChange={(e) => setChoice({ ...choice, selected: e.target.checked })} />
                      <span>
                        {item.name}
                        <span className="hint"> · sold {item.qty} · {money(remaining)} left</span>
                      </span>
                    </label>
                    <span className="pos-qty">
                      <button type="button" aria-label={`One fewer ${item.name}`} disabled={choice.qty <= 1} onClick={() => setChoice(stepQty(choice, -1, max))}>
                        −
                      </button>
                      <span>{choice.qty}</span>
                      <button type="button" aria-label={`One more ${item.name}`} disabled={choice.qty >= max} onClick={() => setChoice(stepQty(choice, +1, max))}>
                        +
                      </button>
                    </span>
                    <input
                      className="refund-amount"
                      inputMode="decimal"
                      aria-label={`Amount for ${item.name}`}
                      placeholder={roundMoney((remaining / Math.max(1, max)) * choice.qty).toFixed(2)}
                      value={choice.amount}
                      onChange={(e) => setChoice({ ...choice, amount: e.target.value })}
                    />
                    {isPartialValue(selection) ? <span className="hint refund-partial">Partial refund — stock not replenished unless full qty returned</span> : null}
                  </li>
                );
              })}
            </ul>
          </>
        ) : (
          <p className="hint">Scan or type a receipt number, or pick a recent sale.</p>
        )}
        {draft.manual || saleRecord ? (
          <>
            <RefundTerms value={draft} onChange={setDraft} reasons={reasons} methods={methods} kind="Refund" showSplit />
            <button type="button" className="primary refund-confirm" disabled={busy} onClick={confirm} data-testid="refund-confirm">
              {busy ? 'Processing refund…' : `Confirm Refund (${money(total)})`}
            </button>
          </>
        ) : null}
      </section>

      {candidates ? <SaleChooser sales={candidates} currency={currency} onChoose={(row) => void openSale(row)} onClose={() => setCandidates(null)} /> : null}
      {askPin && shopId ? (
        <RefundPinDialog
          verify={(pin) => verifyRefundPin(pin, shopId, shopSettings.refund_auth_pin, deps)}
          onAuthorised={() => {
            setAskPin(false);
            void run();
          }}
          onClose={() => setAskPin(false)}
        />
      ) : null}
      {finished && shopId ? (
        <ReceiptChoice
          title="Refund complete"
          receiptNumber={finished.record.receipt_number}
          printThermal={() => printThermalReceipt(finished.data, finished.record.receipt_number, { settings: shopSettings })}
          printA4={() => printA4Receipt(finished.data, finished.record.receipt_number)}
          email={(address) => emailReceipt(finished.data, address, shopSettings, { shopId, receiptNumber: finished.record.receipt_number, recordIds: [finished.record.id] })}
          onDone={closeReceipt}
        />
      ) : null}
    </div>
  );
}
