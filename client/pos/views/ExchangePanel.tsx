/**
 * The till's exchange mode: the sale's goods coming back, the replacements
 * going out (scanned or searched), and the difference paid by the customer or
 * credited to them — one exchange record and one receipt.
 */
import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import { isOnline } from '../../core/data/backend-client';
import { useCurrentStaff } from '../../core/data/current-staff';
import { useSession } from '../../core/data/session-context';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { formatDateTime, formatMoneyIn } from '../../core/logic/format';
import { fromPennies } from '../../core/logic/money';
import { classifyScan } from '../../core/logic/scan-classify';
import { useSettings } from '../../core/views/SettingsProvider';
import { printReceipt } from '../../printing/data/receipt-printer';
import { receiptDataFromTransaction } from '../../printing/logic/receipt-from-transaction';
import { lineAfterDiscount, type BasketLine } from '../logic/basket';
import { addStockItem, changeQty, removeLine, type TillStockItem } from '../logic/basket-lines';
import { enabledPaymentMethods, shouldOpenDrawer } from '../logic/checkout';
import { exchangeCompleteMessage, exchangeDifference, exchangeError, exchangeNewTotal, exchangeReturnTotal, exchangeSaleError, type ExchangeReplacement, type ExchangeReturn } from '../logic/exchange-records';
import { paymentDescription } from '../logic/gateways';
import { offeredLines, reasonText, returnReasons } from '../logic/refund-draft';
import type { RefundSaleRecord } from '../logic/refund-records';
import { lineKey, refundableQty, refundedAmountByLine, remainingAmount } from '../logic/refund-rules';
import { paymentMethodLabel } from '../logic/sale-record';
import { searchMatches } from '../logic/search';
import { splitsToDetails } from '../logic/splits';
import { kickCashDrawer, printHtmlInFrame } from '../data/receipt-delivery';
import { pageRefundDeps, saveExchange, type Sale } from '../data/refunds';
import { PriceKeypad, type KeypadRequest } from './PriceKeypad';
import { RefundTerms, type RefundTermsValue } from './RefundTerms';
import { SaleChooser, SaleFinder } from './SaleFinder';
import { TerminalOverlay } from './TerminalOverlay';
import type { TerminalState } from '../data/complete-sale';
import type { TillModePanelProps } from './till-modes';
import { useSaleLookup } from './use-sale-lookup';
import { useTillData } from './use-till-data';
import './refunds.css';

/** Search results shown at a time. */
const RESULTS_SHOWN = 8;

type Notice = { text: string; error?: boolean } | null;

/** The terminal's reference of an exchange payment, kept to cancel that same payment. */
const exchangeReference = () => `pending-exchange-${Date.now()}`;

/** A replacement line as the exchange record stores it. */
function replacementOf(line: BasketLine): ExchangeReplacement {
  return {
    id: line.id,
    name: line.receipt_name || line.name,
    barcode: line.barcode,
    qty: line.qty,
    unit_price: line.price,
    cost_price: line.cost_price,
    line_discount_type: line.line_discount_type,
    line_discount_value: line.line_discount_value,
    line_total: lineAfterDiscount(line),
    source: line.source,
    tax_included: line.tax_included,
  };
}

export function ExchangePanel({ sale: openedWith, onDone }: TillModePanelProps) {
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
  const data = useTillData(shopId, false);

  const [receiptText, setReceiptText] = useState('');
  const [returnQty, setReturnQty] = useState<Record<string, number>>({});
  const [replacements, setReplacements] = useState<BasketLine[]>([]);
  const [terms, setTermsState] = useState<RefundTermsValue>({ reason: '', otherReason: '', notes: '', faulty: false, method: methods.includes('cash') ? 'cash' : (methods[0] ?? 'card'), cash: '', card: '' });
  const setTerms = (change: Partial<RefundTermsValue>) => setTermsState((current) => ({ ...current, ...change }));
  const [gatewayId, setGatewayId] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const deferred = useDeferredValue(query);
  const [keypad, setKeypad] = useState<KeypadRequest | null>(null);
  const [terminal, setTerminal] = useState<TerminalState | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [busy, setBusy] = useState(false);

  const addItem = useCallback((item: TillStockItem, price?: number) => {
    setReplacements((current) => addStockItem(current, item, { qty: 1, price, now: Date.now() }).lines);
    setQuery('');
  }, []);
  const pickItem = useCallback(
    (item: TillStockItem) => {
      if (!item.is_variable_price) return addItem(item);
      setKeypad({
        title: item.item_name,
        subtitle: 'Enter the price for this sale',
        defaultPrice: 0,
        defaultTaxIncluded: item.tax_included !== false,
        allowQty: false,
        onConfirm: (price) => {
          setKeypad(null);
          addItem(item, price);
        },
      });
    },
    [addItem],
  );

  const { recent, sale, returns, candidates, setCandidates, openSale, lookUp } = useSaleLookup({
    shopId,
    deps,
    refuse: (row) => exchangeSaleError(row),
    onOpened: (row, earlier) => {
      const refunded = refundedAmountByLine(row as RefundSaleRecord, earlier);
      setReceiptText(row.receipt_number);
      setReturnQty(Object.fromEntries(offeredLines(row as RefundSaleRecord, earlier).map((item) => [lineKey(item), refundableQty(item, refunded)])));
      setNotice(null);
    },
    onNotice: (text, error) => setNotice({ text, error }),
    // Once the sale is chosen, a scanned product barcode is a replacement.
    onScan: (code) => {
      if (!sale || classifyScan(code) === 'receipt') return false;
      const item = data.catalogue.items.find((i) => (i.barcode ?? '').trim().toLowerCase() === code.trim().toLowerCase());
      if (item) pickItem(item);
      else setNotice({ text: `Product not found for exchange: ${code.trim()}`, error: true });
      return true;
    },
    scanning: Boolean(staff) && shopSettings.barcode_scanner_enabled !== false,
    blocked: Boolean(keypad || terminal || busy),
    openedWith: (openedWith as unknown as Sale | null) ?? null,
    restoreId: null,
  });

  const saleRecord = sale as RefundSaleRecord | null;
  const refunded = useMemo(() => (saleRecord ? refundedAmountByLine(saleRecord, returns) : new Map<string, number>()), [returns, saleRecord]);
  const lines = useMemo(() => (saleRecord ? offeredLines(saleRecord, returns) : []), [returns, saleRecord]);
  const chosen: ExchangeReturn[] = lines.map((item) => ({ item, qty: returnQty[lineKey(item)] ?? 0 })).filter((entry) => entry.qty > 0);
  const newLines = replacements.map(replacementOf);
  const returnTotal = saleRecord ? exchangeReturnTotal(saleRecord, chosen, returns) : 0;
  const newTotal = exchangeNewTotal(newLines);
  const difference = exchangeDifference(returnTotal, newTotal);
  const due = fromPennies(Math.max(0, difference));
  const cardPart = terms.method === 'card' ? due : terms.method === 'mixed' ? Number(terms.card) || 0 : 0;
  const needsTerminal = difference > 0 && cardPart > 0 && data.gateways.length > 0;

  const found = useMemo(() => {
    if (!deferred.trim()) return [];
    return data.catalogue.items.filter((item) => searchMatches(deferred, item.item_name, item.barcode, item.category)).slice(0, RESULTS_SHOWN);
  }, [data.catalogue.items, deferred]);

  const confirm = async () => {
    if (!shopId || !saleRecord || busy) return;
    if (!staff) return setNotice({ text: 'Please select a salesperson first.', error: true });
    const reason = reasonText(terms.reason, terms.otherReason);
    const splitParts = [
      { id: 'split-1', method: 'cash' as const, amount: Number(terms.cash) || 0 },
      { id: 'split-2', method: 'card' as const, amount: Number(terms.card) || 0 },
    ];
    const check = {
      shopId,
      sale: saleRecord,
      returns: chosen,
      replacements: newLines,
      earlier: returns,
      reason,
      faulty: terms.faulty,
      method: terms.method,
      splitTotal: splitParts[0]!.amount + splitParts[1]!.amount,
      terminalMissing: needsTerminal && !gatewayId,
      currency,
    };
    const error = exchangeError(check);
    if (error) return setNotice({ text: error, error: true });
    setBusy(true);
    beginBusy();
    try {
      let attemptId: string | null = null;
      if (needsTerminal && gatewayId) {
        const reference = exchangeReference();
        setTerminal({ phase: 'waiting', reference });
        const paid = await data.manager.initiatePayment(gatewayId, { amount: cardPart, currency, transactionId: reference, receiptNumber: 'PENDING', description: paymentDescription('Exchange', newLines.map((l) => l.name)) });
        if (!paid.success) {
          setTerminal(paid.status === 'cancelled' ? { phase: 'cancelled' } : { phase: 'failed', message: paid.errorMessage || 'Payment failed' });
          return;
        }
        setTerminal({ phase: 'approved' });
        setTimeout(() => setTerminal(null), 1_500);
        attemptId = paid.externalReference ?? reference;
      }
      const result = await saveExchange(
        {
          ...check,
          splitDetails: terms.method === 'mixed' ? splitsToDetails(splitParts) : null,
          shopVatRate: vatRate,
          gatewayId: needsTerminal ? gatewayId : null,
          attemptId,
          staff: { id: staff.id, name: staff.name, role: staff.role },
        },
        deps,
      );
      if (!result.success) return setNotice({ text: result.error, error: true });
      const receiptData = receiptDataFromTransaction(result.record, shopSettings);
      let text = exchangeCompleteMessage(result.record.receipt_number, result.difference, paymentMethodLabel(terms.method), result.offline || !isOnline(), currency);
      try {
        const printed = await printReceipt(receiptData as unknown as Parameters<typeof printReceipt>[0], printHtmlInFrame);
        if (!printed.success) text = `Exchange complete, but print failed: ${printed.error || 'Unknown error'}`;
      } catch (failure) {
        text = `Exchange complete, but print failed: ${failure instanceof Error && failure.message ? failure.message : 'Unknown error'}`;
      }
      if (result.difference > 0 && shouldOpenDrawer(terms.method, shopSettings.open_drawer_on_payment_methods, Number(terms.cash) || 0)) void kickCashDrawer();
      onDone(text);
    } catch (failure) {
      console.warn('[SaleRefund] Exchange failed:', failure);
      setNotice({ text: failure instanceof Error && failure.message ? failure.message : 'Exchange failed. Please try again.', error: true });
    } finally {
      endBusy();
      setBusy(false);
    }
  };

  return (
    <div className="refund-panel" data-testid="exchange-panel">
      <SaleFinder receiptText={receiptText} onReceiptText={setReceiptText} onFind={(code) => void lookUp(code)} recent={recent} chosenId={sale?.id ?? null} onChoose={(row) => void openSale(row)} currency={currency} />
      <section className="refund-detail">
        {notice ? (
          <p className={`pos-message${notice.error ? ' error' : ''}`} role="status" data-testid="exchange-message">
            {notice.text}
          </p>
        ) : null}
        {saleRecord ? (
          <>
            <header className="refund-sale-head">
              <h2>Receipt {saleRecord.receipt_number}</h2>
              <span className="hint">
                {formatDateTime(saleRecord.created_at)} · {money(Number(saleRecord.total_amount) || 0)}
              </span>
            </header>
            <h3 className="refund-subhead">Coming back</h3>
            <ul className="refund-lines" data-testid="exchange-returns">
              {lines.map((item) => {
                const key = lineKey(item);
                const qty = returnQty[key] ?? 0;
                const max = refundableQty(item, refunded);
                const set = (next: number) => setReturnQty((current) => ({ ...current, [key]: Math.min(max, Math.max(0, next)) }));
                return (
                  <li key={key} className={`refund-line${qty ? '' : ' off'}`}>
                    <label className="check refund-line-name">
                      <input type="checkbox" checked={qty > 0} onChange={(e) => set(e.target.checked ? max : 0)} />
                      <span>
                        {item.name}
                        <span className="hint"> · sold {item.qty} · {money(remainingAmount(item, refunded))} left</span>
                      </span>
                    </label>
                    <span className="pos-qty">
                      <button type="button" aria-label={`One fewer ${item.name}`} disabled={qty <= 1} onClick={() => set(qty - 1)}>
                        −
                      </button>
                      <span>{qty}</span>
                      <button type="button" aria-label={`One more ${item.name}`} disabled={qty >= max} onClick={() => set(qty + 1)}>
                        +
                      </button>
                    </span>
                    <span className="refund-line-amount">{money(qty ? exchangeReturnTotal(saleRecord, [{ item, qty }], returns) : 0)}</span>
                  </li>
                );
              })}
            </ul>
            <h3 className="refund-subhead">Going out</h3>
            <input value={query} onChange={(e) => setQuery(e.target.value)} placeholder="Search or scan barcode for replacement…" aria-label="Replacement search" data-testid="exchange-search" />
            {found.length ? (
              <div className="pos-choice-list">
                {found.map((item) => (
                  <button key={item.id} type="button" onClick={() => pickItem(item)}>
                    {item.item_name} <span className="hint">{money(Number(item.retail_price) || 0)}</span>
                  </button>
                ))}
              </div>
            ) : null}
            <ul className="refund-lines" data-testid="exchange-replacements">
              {replacements.map((line) => (
                <li key={line.id} className="refund-line">
                  <span className="refund-line-name">{line.name}</span>
                  <span className="pos-qty">
                    <button type="button" aria-label={`One fewer ${line.name}`} onClick={() => setReplacements((current) => changeQty(current, line.id, -1))}>
                      −
                    </button>
                    <span>{line.qty}</span>
                    <button type="button" aria-label={`One more ${line.name}`} onClick={() => setReplacements((current) => changeQty(current, line.id, +1))}>
                      +
                    </button>
                  </span>
                  <span className="refund-line-amount">
                    {money(lineAfterDiscount(line))}{' '}
                    <button type="button" className="icon-button" aria-label={`Remove ${line.name}`} onClick={() => setReplacements((current) => removeLine(current, line.id))}>
                      ×
                    </button>
                  </span>
                </li>
              ))}
            </ul>
            <dl className="exchange-summary" data-testid="exchange-summary">
              <dt>Return value</dt>
              <dd>{money(returnTotal)}</dd>
              <dt>New items</dt>
              <dd>{money(newTotal)}</dd>
              <dt className="due">{difference > 0 ? 'Customer pays' : difference < 0 ? 'Credit to customer' : 'Balance'}</dt>
              <dd className="due">{difference === 0 ? 'Even exchange' : money(fromPennies(Math.abs(difference)))}</dd>
            </dl>
            <RefundTerms value={terms} onChange={setTerms} reasons={reasons} methods={methods} kind="Exchange" showSplit={difference > 0} showMethod={difference !== 0} />
            {needsTerminal ? (
              <label className="field">
                Payment terminal
                <select value={gatewayId ?? ''} onChange={(e) => setGatewayId(e.target.value || null)}>
                  <option value="">Choose a terminal…</option>
                  {data.gateways.map((g) => (
                    <option key={g.id} value={g.id}>
                      {g.display_name || g.provider}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            <button type="button" className="primary refund-confirm" disabled={busy} onClick={() => void confirm()} data-testid="exchange-confirm">
              {busy ? 'Processing exchange…' : 'Complete Exchange'}
            </button>
          </>
        ) : (
          <p className="hint">Scan or type the receipt of the goods coming back, or pick a recent sale.</p>
        )}
      </section>
      {candidates ? <SaleChooser sales={candidates} currency={currency} onChoose={(row) => void openSale(row)} onClose={() => setCandidates(null)} /> : null}
      {keypad ? <PriceKeypad request={keypad} currency={currency} onClose={() => setKeypad(null)} /> : null}
      {terminal ? (
        <TerminalOverlay
          state={terminal}
          onCancel={async () => {
            if (terminal.phase !== 'waiting' || !gatewayId) return;
            await data.manager.cancelTransaction(gatewayId, terminal.reference);
            setNotice({ text: 'Payment cancelled on terminal.' });
          }}
          onRetry={() => {
            setTerminal(null);
            void confirm();
          }}
          onSwitchToCash={() => {
            setTerminal(null);
            setTerms({ method: 'cash' });
          }}
          onClose={() => setTerminal(null)}
        />
      ) : null}
    </div>
  );
}
