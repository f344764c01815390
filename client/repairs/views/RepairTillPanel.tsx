import { formatDateTime, formatMoneyIn } from '../../core/logic/format';
import { paymentMethodLabel } from '../../pos/logic/sale-record';
import type { PaymentRepair, StoredTransaction } from '../data/repair-payments';
import { repairShareOfTransaction } from '../logic/repair-money';
import { Sheet } from './parts';

interface Props {
  repair: PaymentRepair & { customer_first_name?: string | null; customer_last_name?: string | null; company_name?: string | null; mobile?: string | null };
  total: number;
  paid: number;
  lastPayment: StoredTransaction | null;
  currency: string;
  busy?: boolean;
  onAddBalance: () => void;
  onMarkCollected: () => void;
  onViewReceipt: (receiptNumber: string) => void;
  onClose: () => void;
}

/** The repair panel at the till: what the repair costs, what was paid, and the next step. */
export function RepairTillPanel({ repair, total, paid, lastPayment, currency, busy, onAddBalance, onMarkCollected, onViewReceipt, onClose }: Props) {
  const money = (n: number) => formatMoneyIn(n, currency);
  const balance = Math.max(0, total - paid);
  const isPaid = balance <= 0.009;
  const collected = repair.status === 'collected';
  const title = isPaid ? (collected ? 'Repair collected — sale complete' : 'Paid — ready to hand over?') : 'Balance due on repair';
  const customer = [repair.customer_first_name, repair.customer_last_name].filter(Boolean).join(' ').trim() || (repair.company_name ?? '').trim() || 'Walk-in customer';
  const receipt = lastPayment?.receipt_number ?? null;
  return (
    <Sheet title={title} onClose={onClose} testId="repair-till-panel" narrow>
      <p>
        <strong>{repair.ticket_number}</strong> · {[repair.device_make, repair.device_model].filter(Boolean).join(' ')}
      </p>
      <p>
        {customer}
        {repair.mobile ? ` · ${repair.mobile}` : ''}
      </p>
      <dl className="payment-figures">
        <dt>Repair total</dt>
        <dd>{money(total)}</dd>
        <dt>Paid so far</dt>
        <dd>{money(paid)}</dd>
        <dt>Balance due</dt>
        <dd data-testid="repair-balance">{money(balance)}</dd>
      </dl>
      {lastPayment ? (
        <div className="payment-last">
          <h3>{collected ? 'Sale receipt' : 'Last payment'}</h3>
          <p>
            {receipt} · {money(repairShareOfTransaction(lastPayment, repair.id))} · {formatDateTime(lastPayment.created_at)} · {String(lastPayment.staff_name ?? '—')} ·{' '}
            {paymentMethodLabel(lastPayment.payment_method)}
          </p>
        </div>
      ) : null}
      {isPaid && !collected ? <p>Payment is complete. Mark as collected when the customer takes the device.</p> : null}
      {isPaid && collected ? <p>This repair is collected and paid. Open the sale receipt if the customer needs a copy.</p> : null}
      <div className="choice-list">
        {!isPaid ? (
          <button type="button" className="primary" onClick={onAddBalance} data-testid="add-repair-balance">
            Add {money(balance)} to basket
          </button>
        ) : null}
        {isPaid && !collected ? (
          <button type="button" className="primary" disabled={busy} onClick={onMarkCollected}>
            Mark as collected
          </button>
        ) : null}
        {receipt ? (
          <button type="button" onClick={() => onViewReceipt(receipt)}>
            View receipt
          </button>
        ) : null}
      </div>
    </Sheet>
  );
}
