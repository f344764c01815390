import { isFaultyReason } from '../logic/refund-rules';
import { OTHER_REASON } from '../logic/refund-draft';
import { PAYMENT_METHODS, type PaymentMethod } from '../logic/sale-record';

/** The reason, note, faulty mark, method and split of a refund or an exchange. */
export interface RefundTermsValue {
  reason: string;
  otherReason: string;
  notes: string;
  faulty: boolean;
  method: PaymentMethod;
  cash: string;
  card: string;
}

interface Props {
  value: RefundTermsValue;
  onChange: (change: Partial<RefundTermsValue>) => void;
  reasons: readonly string[];
  methods: readonly PaymentMethod[];
  /** "Refund" or "Exchange": the words of the labels. */
  kind: 'Refund' | 'Exchange';
  /** Whether the split parts are asked for (a refund, or an exchange the customer pays for). */
  showSplit: boolean;
  /** Whether the method is asked for at all (an even exchange needs none). */
  showMethod?: boolean;
}

/** Reason, note, faulty return, method and — for a split — the cash and card parts. */
export function RefundTerms({ value, onChange, reasons, methods, kind, showSplit, showMethod = true }: Props) {
  return (
    <div className="refund-terms">
      <label className="field">
        {kind} Reason *
        <select
          value={value.reason}
          onChange={(e) => onChange({ reason: e.target.value, ...(isFaultyReason(e.target.value) ? { faulty: true } : {}) })}
          data-testid="refund-reason"
        >
          <option value="">Choose a reason…</option>
          {reasons.map((reason) => (
            <option key={reason} value={reason}>
              {reason}
            </option>
          ))}
          <option value={OTHER_REASON}>{OTHER_REASON}</option>
        </select>
      </label>
      {value.reason === OTHER_REASON ? (
        <label className="field">
          Other reason
          <input value={value.otherReason} placeholder="Enter custom reason..." onChange={(e) => onChange({ otherReason: e.target.value, ...(isFaultyReason(e.target.value) ? { faulty: true } : {}) })} />
        </label>
      ) : null}
      <label className="check">
        <input type="checkbox" checked={value.faulty} onChange={(e) => onChange({ faulty: e.target.checked })} />
        Faulty return — do NOT restock item(s)
      </label>
      <label className="field">
        Notes (optional)
        <input value={value.notes} onChange={(e) => onChange({ notes: e.target.value })} />
      </label>
      {showMethod ? (
        <label className="field">
          {kind === 'Refund' ? 'Refund Method' : 'Payment Method'}
          <select value={value.method} onChange={(e) => onChange({ method: e.target.value as PaymentMethod })} data-testid="refund-method">
            {PAYMENT_METHODS.filter((m) => methods.includes(m.method)).map((m) => (
              <option key={m.method} value={m.method}>
                {m.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {showMethod && showSplit && value.method === 'mixed' ? (
        <div className="pos-grid-2">
          <label className="field">
            Cash part
            <input inputMode="decimal" value={value.cash} onChange={(e) => onChange({ cash: e.target.value })} data-testid="split-cash" />
          </label>
          <label className="field">
            Card part
            <input inputMode="decimal" value={value.card} onChange={(e) => onChange({ card: e.target.value })} data-testid="split-card" />
          </label>
        </div>
      ) : null}
    </div>
  );
}
