/**
 * A repair's money in its view: what it costs, what was paid and what is due,
 * the receipts that paid it, and the ways to take a payment, a deposit or
 * give money back.
 */
import { useCallback, useEffect, useMemo, useState } from 'react';
import { formatDate, formatMoneyIn } from '../../core/logic/format';
import { pageRepairPaymentDeps, repairTransactions, sendRepairsToTill, type PaymentRepair, type StoredTransaction } from '../data/repair-payments';
import { collectedDueNote, fullyPaidText, paymentStatusText, takeDepositLabel, takePaymentLabel } from '../logic/payment-panel';
import { repairBalance, repairShareOfTransaction, uniqueTransactions } from '../logic/repair-money';
import { DepositKeypad } from './DepositKeypad';
import { PaymentOptions, type DeviceBalance } from './PaymentOptions';
import { RefundRepairPayment } from './RefundRepairPayment';

interface Props {
  repair: PaymentRepair;
  /** The other devices of its intake (empty for a single device). */
  batch: readonly PaymentRepair[];
  shopId: string;
  settings: Record<string, unknown>;
  staff: { id: string; name: string; role: string } | null;
  vatRate: number;
  /** What of this repair sits in the till's saved basket, unpaid. */
  inBasket: number;
  navigate: (to: string) => void;
  onMessage: (text: string) => void;
}

type Open = 'options' | 'deposit' | 'refund' | null;

export function RepairPaymentPanel({ repair, batch, shopId, settings, staff, vatRate, inBasket, navigate, onMessage }: Props) {
  const currency = typeof settings.currency_code === 'string' && settings.currency_code ? settings.currency_code : 'GBP';
  const money = useCallback((n: number) => formatMoneyIn(n, currency), [currency]);
  const deps = useMemo(() => pageRepairPaymentDeps(), []);
  const [transactions, setTransactions] = useState<StoredTransaction[]>([]);
  const [open, setOpen] = useState<Open>(null);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    let live = true;
    void repairTransactions(repair, shopId, deps).then((rows) => live && setTransactions(rows));
    return () => {
      live = false;
    };
  }, [deps, repair, shopId, reload]);

  const { total, paid, balanceDue } = repairBalance(repair, transactions);
  const collected = repair.status === 'collected';
  const devices: DeviceBalance[] = useMemo(() => [repair, ...batch.filter((r) => r.id !== repair.id)].map((r) => ({ repair: r, balance: r.id === repair.id ? balanceDue : repairBalance(r, []).balanceDue })), [balanceDue, batch, repair]);
  const batchDevices = devices.filter((d) => d.balance > 0.009).length;
  const receipts = uniqueTransactions(transactions).filter((t) => repairShareOfTransaction(t, repair.id) !== 0);
  const send = (repairs: PaymentRepair[], deposit: number | null) => sendRepairsToTill(repairs, deposit, 'view_payment', navigate);

  return (
    <div className="repair-payments" data-testid="repair-payments">
      {balanceDue > 0.009 ? (
        <p data-testid="payment-status">{paymentStatusText({ total, paid, collected }, money)}</p>
      ) : (
        <p data-testid="payment-status">{fullyPaidText({ total, paid, collected }, money)}</p>
      )}
      {inBasket > 0.009 ? (
        <p className="hint" data-testid="in-basket">
          <strong>In basket {money(inBasket)}</strong> {money(inBasket)} is in the POS basket but not paid yet — outstanding above is unchanged until checkout.
        </p>
      ) : null}
      {collected && balanceDue > 0.009 ? (
        <>
          <p>
            Job total {money(total)} · Net paid {money(paid)}
          </p>
          <p className="hint">{collectedDueNote(balanceDue, transactions.some((t) => t.type === 'refund'), paid, money)}</p>
        </>
      ) : null}
      <div className="inline">
        {balanceDue > 0.009 ? (
          <>
            <button type="button" onClick={() => (batchDevices > 1 ? setOpen('options') : send([repair], null))} data-testid="take-payment">
              {takePaymentLabel(balanceDue, paid, batchDevices, money)}
            </button>
            <button type="button" onClick={() => setOpen(batchDevices > 1 ? 'options' : 'deposit')} data-testid="take-deposit">
              {takeDepositLabel(batchDevices)}
            </button>
          </>
        ) : null}
        {paid > 0.009 ? (
          <button type="button" onClick={() => setOpen('refund')} data-testid="refund-payment">
            Refund payment
          </button>
        ) : null}
      </div>
      {receipts.length ? (
        <ul className="links-list payment-receipts" data-testid="repair-receipts">
          {receipts.map((t) => (
            <li key={t.id}>
              <a href={`/sales-records?receipt=${encodeURIComponent(t.receipt_number ?? '')}`}>{t.receipt_number}</a> · {formatDate(t.created_at)}
              {t.type === 'refund' ? ' · Refund' : ''} · {money(repairShareOfTransaction(t, repair.id))}
            </li>
          ))}
        </ul>
      ) : null}
      {open === 'options' ? <PaymentOptions device={devices[0]!} batch={devices} currency={currency} onSend={send} onSkip={() => setOpen(null)} onClose={() => setOpen(null)} /> : null}
      {open === 'deposit' ? (
        <DepositKeypad
          title="Take deposit"
          subtitle={`Repair #${repair.ticket_number ?? ''} — balance due ${money(balanceDue)}`}
          max={balanceDue}
          currency={currency}
          onConfirm={(amount) => send([repair], amount)}
          onCancel={() => setOpen(null)}
        />
      ) : null}
      {open === 'refund' ? (
        <RefundRepairPayment
          repair={repair}
          transactions={transactions}
          shopId={shopId}
          settings={settings}
          staff={staff}
          vatRate={vatRate}
          onDone={(message) => {
            setOpen(null);
            if (message) {
              onMessage(message);
              setReload((n) => n + 1);
            }
          }}
        />
      ) : null}
    </div>
  );
}
