/**
 * "Refund payment" of a repair's view: pick one of the repair's payments that
 * still has something to refund, choose its lines, and refund them through
 * the till's refund (same checks, same record, same stock handling).
 */
import { useEffect, useMemo, useState } from 'react';
import { formatDate, formatMoneyIn } from '../../core/logic/format';
import { enabledPaymentMethods } from '../../pos/logic/checkout';
import { initialChoices, offeredLines, selectionsOf, stepQty, typedAmount, type LineChoice } from '../../pos/logic/refund-draft';
import { isRefundPinRequired } from '../../pos/logic/refund-pin';
import type { RefundSaleRecord } from '../../pos/logic/refund-records';
import { lineKey, refundableQty, refundedAmountByLine, remainingAmount } from '../../pos/logic/refund-rules';
import { PAYMENT_METHODS, paymentMethodLabel, type PaymentMethod } from '../../pos/logic/sale-record';
import { pageRefundDeps, refundSale, refundsOf, verifyRefundPin, type Sale } from '../../pos/data/refunds';
import { RefundPinDialog } from '../../pos/views/RefundPinDialog';
import { paymentLineSummary, refundablePayments, REPAIR_REFUND_REASONS, repairRefundMethods } from '../logic/payment-panel';
import type { PaymentRepair, StoredTransaction } from '../data/repair-payments';
import { Sheet } from './parts';
import '../../pos/views/refunds.css';

interface Props {
  repair: PaymentRepair;
  transactions: readonly StoredTransaction[];
  shopId: string;
  settings: Record<string, unknown>;
  staff: { id: string; name: string; role: string } | null;
  vatRate: number;
  onDone: (message: string | null) => void;
}

export function RefundRepairPayment({ repair, transactions, shopId, settings, staff, vatRate, onDone }: Props) {
  const currency = typeof settings.currency_code === 'string' && settings.currency_code ? settings.currency_code : 'GBP';
  const money = (n: number) => formatMoneyIn(n, currency);
  const deps = useMemo(() => pageRefundDeps(), []);
  const methods = useMemo(() => repairRefundMethods(enabledPaymentMethods(settings.pos_enabled_payment_methods)), [settings.pos_enabled_payment_methods]);
  const [returns, setReturns] = useState<Sale[] | null>(null);
  const [chosen, setChosen] = useState<Sale | null>(null);
  const [choices, setChoices] = useState<Record<string, LineChoice>>({});
  const [restock, setRestock] = useState(true);
  const [reason, setReason] = useState('');
  const [other, setOther] = useState('');
  const [method, setMethod] = useState<PaymentMethod>(methods.includes('cash') ? 'cash' : (methods[0] ?? 'card'));
  const [error, setError] = useState<string | null>(null);
  const [askPin, setAskPin] = useState(false);
  const [busy, setBusy] = useState(false);

  // What each payment already gave back, from this device and (online) the backend.
  useEffect(() => {
    let live = true;
    void Promise.all(transactions.filter((t) => t.type !== 'refund').map((t) => refundsOf(t.id, shopId, deps))).then((lists) => live && setReturns(lists.flat()));
    return () => {
      live = false;
    };
  }, [deps, shopId, transactions]);

  const payments = useMemo(() => (returns ? refundablePayments(repair.id, transactions as unknown as Sale[], returns) : []), [repair.id, returns, transactions]);
  const sale = chosen as RefundSaleRecord | null;
  const refunded = useMemo(() => (sale && returns ? refundedAmountByLine(sale, returns) : new Map<string, number>()), [returns, sale]);
  const lines = useMemo(() => (sale && returns ? offeredLines(sale, returns) : []), [returns, sale]);

  const choose = (payment: Sale) => {
    setChosen(payment);
    setChoices(initialChoices(payment as RefundSaleRecord, returns ?? []));
    setError(null);
  };

  const run = async () => {
    if (!sale || busy) return;
    const selections = selectionsOf(sale, returns ?? [], choices);
    const text = reason === 'Other' ? other.trim() : reason;
    setBusy(true);
    try {
      const result = await refundSale(
        { shopId, sale, selections, reason: text, faulty: false, restock, method, shopVatRate: vatRate, staff: { id: staff?.id ?? null, name: staff?.name ?? null, role: staff?.role ?? null } },
        deps,
      );
      if (!result.success) {
        setError(result.error);
        return;
      }
      const stockReturned = restock && selections.some((s) => s.item.source === 'inventory');
      onDone(`Refund ${result.receiptNumber} for ${money(result.refundTotal)} processed.${stockReturned ? ' Inventory lines returned to stock.' : ''}`);
    } finally {
      setBusy(false);
    }
  };

  const confirm = () => {
    const text = reason === 'Other' ? other.trim() : reason;
    if (!text) return setError('Please select or enter a refund reason.');
    if (!sale || !selectionsOf(sale, returns ?? [], choices).length) return setError('Select at least one line to refund.');
    if (!staff) return setError('Please select a salesperson first.');
    setError(null);
    if (isRefundPinRequired(settings)) setAskPin(true);
    else void run();
  };

  return (
    <Sheet title={sale ? `Refund ${sale.receipt_number}` : 'Refund payment'} onClose={() => onDone(null)} testId="repair-refund" narrow>
      {!sale ? (
        returns === null ? (
          <p className="hint">Loading payments…</p>
        ) : payments.length === 0 ? (
          <p>No refundable payments left on this ticket.</p>
        ) : (
          <div className="choice-list">
            {payments.map(({ transaction, left, partlyRefunded }) => {
              const summary = paymentLineSummary(transaction, repair.id, money);
              return (
                <button key={transaction.id} type="button" onClick={() => choose(transaction)}>
                  <strong>{transaction.receipt_number}</strong>
                  {partlyRefunded ? <span className="hint"> · {money(left)} left</span> : null}
                  <span className="hint">
                    {' '}
                    · {formatDate(transaction.created_at)} · {paymentMethodLabel(transaction.payment_method)} · {transaction.type === 'repair_payment' ? 'Repair payment' : 'Sale'}
                  </span>
                  <span className="payment-lines">
                    {summary.lines.join(' · ')}
                    {summary.more ? ` ${summary.more}` : ''}
                  </span>
                </button>
              );
            })}
          </div>
        )
      ) : (
        <>
          {lines.length === 0 ? <p>All items on this receipt have already been refunded.</p> : null}
          <ul className="refund-lines">
            {lines.map((item) => {
              const key = lineKey(item);
              const choice = choices[key] ?? { selected: false, qty: 1, amount: '' };
              const max = refundableQty(item, refunded);
              const remaining = remainingAmount(item, refunded);
              const set = (next: LineChoice) => setChoices((current) => ({ ...current, [key]: next }));
              return (
                <li key={key} className={`refund-line${choice.selected ? '' : ' off'}`}>
                  <label className="check refund-line-name">
                    <input type="checkbox" checked={choice.selected} onChange={(e) => set({ ...choice, selected: e.target.checked })} />
                    <span>
                      {item.name} <span className="hint">· {money(remaining)} left</span>
                    </span>
                  </label>
                  <span className="pos-qty">
                    <button type="button" aria-label={`One fewer ${item.name}`} disabled={choice.qty <= 1} onClick={() => set(stepQty(choice, -1, max))}>
                      −
                    </button>
                    <span>{choice.qty}</span>
                    <button type="button" aria-label={`One more ${item.name}`} disabled={choice.qty >= max} onClick={() => set(stepQty(choice, +1, max))}>
                      +
                    </button>
                  </span>
                  <input
                    className="refund-amount"
                    inputMode="decimal"
                    aria-label={`Amount for ${item.name}`}
                    placeholder={(typedAmount(String(remaining), remaining) ?? 0).toFixed(2)}
                    value={choice.amount}
                    onChange={(e) => set({ ...choice, amount: e.target.value })}
                  />
                </li>
              );
            })}
          </ul>
          <label className="check refund-restock">
            <input type="checkbox" checked={restock} onChange={(e) => setRestock(e.target.checked)} />
            Return inventory to stock
          </label>
          <label className="field">
            Reason
            <select value={reason} onChange={(e) => setReason(e.target.value)} data-testid="repair-refund-reason">
              <option value="">Choose a reason…</option>
              {REPAIR_REFUND_REASONS.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </select>
          </label>
          {reason === 'Other' ? (
            <label className="field">
              Describe the reason
              <input value={other} onChange={(e) => setOther(e.target.value)} />
            </label>
          ) : null}
          <label className="field">
            Refund via
            <select value={method} onChange={(e) => setMethod(e.target.value as PaymentMethod)}>
              {PAYMENT_METHODS.filter((m) => methods.includes(m.method)).map((m) => (
                <option key={m.method} value={m.method}>
                  {m.label}
                </option>
              ))}
            </select>
          </label>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="inline">
            <button type="button" onClick={() => setChosen(null)}>
              Back
            </button>
            <button type="button" className="primary" disabled={busy || lines.length === 0} onClick={confirm} data-testid="repair-refund-confirm">
              {busy ? 'Processing refund…' : 'Refund'}
            </button>
          </div>
        </>
      )}
      {askPin ? (
        <RefundPinDialog
          verify={(pin) => verifyRefundPin(pin, shopId, settings.refund_auth_pin, deps)}
          onAuthorised={() => {
            setAskPin(false);
            void run();
          }}
          onClose={() => setAskPin(false)}
        />
      ) : null}
    </Sheet>
  );
}
