import { useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { toPennies } from '../../core/logic/money';
import type { BasketTotals, OrderDiscountType } from '../logic/basket';
import { cashQuickNotes, changeDue, confirmLabel, exactCash, readCashTyped } from '../logic/checkout';
import type { PaymentGatewayRecord } from '../logic/gateways';
import { checkoutPresets, DEFAULT_VOUCHER_FORM, type PromoCode, type PromoPreset, type VoucherForm } from '../logic/promo';
import { PAYMENT_METHODS, SPLIT_METHOD_LABELS, type OrderCustomer, type PaymentMethod, type SplitMethod, type SupplierOrder } from '../logic/sale-record';
import { addSplit, isSplitValid, removeSplit, setSplitAmount, setSplitMethod, splitsSum, SPLIT_METHODS, type SplitLine } from '../logic/splits';
import { Modal } from './Modal';

export interface CheckoutState {
  method: PaymentMethod;
  gatewayId: string | null;
  payNow: string;
  customer: OrderCustomer;
  /** The voucher made during this checkout, printed on its receipt. */
  voucher: PromoCode | null;
  error: string | null;
  busy: boolean;
}

interface Props {
  state: CheckoutState;
  onState: (change: Partial<CheckoutState>) => void;
  totals: BasketTotals;
  due: number;
  order: SupplierOrder | null;
  hasOrderedLines: boolean;
  methods: readonly PaymentMethod[];
  gateways: readonly PaymentGatewayRecord[];
  currency: string;
  cashTyped: string;
  onCashTyped: (text: string) => void;
  splits: readonly SplitLine[];
  onSplits: (splits: SplitLine[]) => void;
  orderDiscount: { type: OrderDiscountType; value: number };
  onOrderDiscount: (type: OrderDiscountType, value: number) => void;
  promo: PromoCode | null;
  onApplyPromo: (code: string) => string | null;
  onRemovePromo: () => void;
  presetsSetting: unknown;
  onCreateVoucher: (form: VoucherForm) => Promise<string | null>;
  onPreset: (preset: PromoPreset) => Promise<string | null>;
  onConfirm: () => void;
  onClose: () => void;
}

/** The checkout panel: method, tender, discounts, promo, vouchers and customer orders. */
export function CheckoutDialog(props: Props) {
  const { state, totals, due, currency } = props;
  const money = (n: number) => formatMoneyIn(n, currency);
  const [promoText, setPromoText] = useState('');
  const [promoMessage, setPromoMessage] = useState<string | null>(null);
  const [voucherOpen, setVoucherOpen] = useState(false);
  const [voucherForm, setVoucherForm] = useState<VoucherForm>(DEFAULT_VOUCHER_FORM);
  const [voucherMessage, setVoucherMessage] = useState<string | null>(null);
  const typedCash = readCashTyped(props.cashTyped);
  const cash = 'cash' in typedCash ? typedCash.cash : null;
  const cashShown = cash ?? (due > 0 ? due : 0);
  const stillDue = cash !== null && toPennies(cash) < toPennies(due);
  const change = changeDue(cashShown, due, 'cash');

  const applyPromo = () => {
    const error = props.onApplyPromo(promoText);
    setPromoMessage(error);
    if (!error) setPromoText('');
  };

  return (
    <Modal title="Checkout" onClose={props.onClose} wide testId="checkout-dialog">
      <div className="checkout-grid">
        <div className="checkout-main">
          <div className="checkout-due" data-testid="checkout-due">
            <span>{due < 0 ? 'Pay customer' : props.order ? 'Pay now' : 'Amount due'}</span>
            <strong>{money(Math.abs(due))}</strong>
          </div>

          <div className="pos-segmented methods" role="radiogroup" aria-label="Payment method">
            {PAYMENT_METHODS.filter((m) => props.methods.includes(m.method)).map((m) => (
              <button key={m.method} type="button" role="radio" aria-checked={state.method === m.method} onClick={() => props.onState({ method: m.method, error: null })}>
                {m.label}
              </button>
            ))}
          </div>

          {state.method === 'cash' ? (
            due < 0 ? (
              <div className="checkout-panel">
                <p>
                  Pay customer (cash out): <strong>{money(Math.abs(due))}</strong>
                </p>
              </div>
            ) : (
              <div className="checkout-panel" data-testid="cash-panel">
                <label className="field">
                  Cash received
                  <input type="text" inputMode="decimal" placeholder={exactCash(due).toFixed(2)} value={props.cashTyped} onChange={(e) => props.onCashTyped(e.target.value)} data-autofocus />
                </label>
                <div className="quick-notes">
                  {cashQuickNotes(currency, due).map((note) => (
                    <button key={note} type="button" onClick={() => props.onCashTyped(note.toFixed(2))}>
                      {money(note)}
                    </button>
                  ))}
                  <button type="button" onClick={() => props.onCashTyped(exactCash(due).toFixed(2))}>
                    Exact
                  </button>
                </div>
                <dl className="checkout-figures">
                  <dt>Sale total</dt>
                  <dd>{money(due)}</dd>
                  <dt>Cash received</dt>
                  <dd>{money(cashShown)}</dd>
                  {stillDue ? (
                    <>
                      <dt>Still due</dt>
                      <dd className="warn">{money(due - (cash ?? 0))}</dd>
                    </>
                  ) : (
                    <>
                      <dt>Change due</dt>
                      <dd data-testid="change-due">{money(change)}</dd>
                    </>
                  )}
                </dl>
                {!stillDue && toPennies(change) === 0 ? <p className="hint">Exact payment — no change</p> : null}
              </div>
            )
          ) : null}

          {state.method === 'mixed' ? (
            <div className="checkout-panel" data-testid="split-panel">
              {props.splits.map((part, i) => (
                <div className="split-row" key={part.id}>
                  <select aria-label={`Part ${i + 1} method`} value={part.method} onChange={(e) => props.onSplits(setSplitMethod(props.splits, i, e.target.value as SplitMethod))}>
                    {SPLIT_METHODS.map((m) => (
                      <option key={m} value={m}>
                        {SPLIT_METHOD_LABELS[m]}
                      </option>
                    ))}
                  </select>
                  <SplitAmount value={part.amount} label={`Part ${i + 1} amount`} onCommit={(v) => props.onSplits(setSplitAmount(props.splits, i, v, Math.max(0, due)))} />
                  <button type="button" aria-label={`Remove part ${i + 1}`} disabled={props.splits.length <= 2} onClick={() => props.onSplits(removeSplit(props.splits, i, Math.max(0, due)))}>
                    ×
                  </button>
                </div>
              ))}
              <div className="split-foot">
                <button type="button" onClick={() => props.onSplits(addSplit(props.splits))} disabled={props.splits.length >= 4}>
                  Add split
                </button>
                <span className={isSplitValid(props.splits, due) ? 'hint' : 'warn'}>
                  Entered {money(splitsSum(props.splits))} of {money(due)}
                </span>
              </div>
            </div>
          ) : null}

          {(state.method === 'card' || (state.method === 'mixed' && props.splits.some((s) => s.method === 'card' && s.amount > 0))) && props.gateways.length > 0 && due > 0 ? (
            <label className="field">
              Payment terminal
              <select value={state.gatewayId ?? ''} onChange={(e) => props.onState({ gatewayId: e.target.value || null, error: null })}>
                <option value="">Choose a terminal…</option>
                {props.gateways.map((g) => (
                  <option key={g.id} value={g.id}>
                    {g.display_name || g.provider}
                  </option>
                ))}
              </select>
            </label>
          ) : null}

          {props.hasOrderedLines && props.order ? (
            <fieldset className="pos-fieldset" data-testid="order-panel">
              <legend>Customer order ({money(props.order.order_total)})</legend>
              <div className="order-pay">
                <label className="field">
                  Pay now
                  <input type="text" inputMode="decimal" placeholder={props.order.order_total.toFixed(2)} value={state.payNow} onChange={(e) => props.onState({ payNow: e.target.value })} />
                </label>
                <button type="button" onClick={() => props.onState({ payNow: '0' })}>
                  {money(0)} now
                </button>
                <button type="button" onClick={() => props.onState({ payNow: '' })}>
                  Full price
                </button>
              </div>
              <p className="hint">
                Deposit {money(props.order.deposit_paid)} · balance {money(props.order.balance_due)}
              </p>
              <div className="pos-grid-2">
                {(
                  [
                    ['first_name', 'First name'],
                    ['last_name', 'Last name'],
                    ['phone', 'Phone'],
                    ['email', 'Email'],
                    ['address', 'Address'],
                  ] as const
                ).map(([key, label]) => (
                  <label className="field" key={key}>
                    {label}
                    <input type="text" value={state.customer[key] ?? ''} onChange={(e) => props.onState({ customer: { ...state.customer, [key]: e.target.value } })} />
                  </label>
                ))}
              </div>
            </fieldset>
          ) : null}
        </div>

        <div className="checkout-side">
          <fieldset className="pos-fieldset">
            <legend>Order discount</legend>
            <div className="order-discount">
              <select aria-label="Order discount type" value={props.orderDiscount.type} onChange={(e) => props.onOrderDiscount(e.target.value as OrderDiscountType, props.orderDiscount.value)}>
                <option value="percent">% off</option>
                <option value="fixed">Amount off</option>
              </select>
              <input
                type="text"
                inputMode="decimal"
                aria-label="Order discount"
                value={props.orderDiscount.value ? String(props.orderDiscount.value) : ''}
                placeholder="0"
                onChange={(e) => {
                  const value = Math.max(0, Number(e.target.value) || 0);
                  props.onOrderDiscount(props.orderDiscount.type, props.orderDiscount.type === 'percent' ? Math.min(100, value) : value);
                }}
              />
              <button type="button" onClick={() => props.onOrderDiscount(props.orderDiscount.type, 0)}>
                Clear
              </button>
            </div>
          </fieldset>

          <fieldset className="pos-fieldset" data-testid="promo-panel">
            <legend>Promo code?</legend>
            {props.promo ? (
              <p className="promo-applied">
                <span>
                  {props.promo.code} — −{money(totals.promoDiscount)}
                </span>
                <button type="button" onClick={props.onRemovePromo}>
                  Remove
                </button>
              </p>
            ) : (
              <div className="order-discount">
                <input type="text" aria-label="Promo code" value={promoText} onChange={(e) => setPromoText(e.target.value.toUpperCase())} onKeyDown={(e) => e.key === 'Enter' && applyPromo()} />
                <button type="button" onClick={applyPromo} disabled={!promoText.trim()}>
                  Apply
                </button>
              </div>
            )}
            {promoMessage ? <p className="form-error">{promoMessage}</p> : null}
          </fieldset>

          <fieldset className="pos-fieldset">
            <legend>Create promo?</legend>
            {state.voucher ? <p className="form-success">Promo {state.voucher.code} ready — will print on receipt when you complete the sale</p> : null}
            <div className="presets">
              {checkoutPresets(props.presetsSetting).map((preset) => (
                <button key={preset.id} type="button" onClick={async () => setVoucherMessage(await props.onPreset(preset))}>
                  {preset.label}
                </button>
              ))}
              <button type="button" onClick={() => setVoucherOpen((open) => !open)} aria-expanded={voucherOpen}>
                Custom…
              </button>
            </div>
            {voucherOpen ? (
              <div className="voucher-form">
                <div className="pos-grid-2">
                  <label className="field">
                    Type
                    <select value={voucherForm.type} onChange={(e) => setVoucherForm({ ...voucherForm, type: e.target.value as 'fixed' | 'percent' })}>
                      <option value="percent">% off</option>
                      <option value="fixed">Amount off</option>
                    </select>
                  </label>
                  <label className="field">
                    Value
                    <input type="text" inputMode="decimal" value={voucherForm.value} onChange={(e) => setVoucherForm({ ...voucherForm, value: e.target.value })} />
                  </label>
                  <label className="field">
                    Minimum order
                    <input type="text" inputMode="decimal" value={voucherForm.minOrder} onChange={(e) => setVoucherForm({ ...voucherForm, minOrder: e.target.value })} />
                  </label>
                  <label className="field">
                    Expires in (days)
                    <input type="number" min={1} value={voucherForm.expiryDays} onChange={(e) => setVoucherForm({ ...voucherForm, expiryDays: e.target.value })} />
                  </label>
                </div>
                <label className="field">
                  Message
                  <input type="text" value={voucherForm.message} onChange={(e) => setVoucherForm({ ...voucherForm, message: e.target.value })} />
                </label>
                <label className="field">
                  Position on receipt
                  <select value={voucherForm.position} onChange={(e) => setVoucherForm({ ...voucherForm, position: e.target.value })}>
                    <option value="before_items">Before items</option>
                    <option value="after_items">After items</option>
                    <option value="after_totals">After totals</option>
                    <option value="after_footer">After footer</option>
                  </select>
                </label>
                <button type="button" onClick={async () => setVoucherMessage(await props.onCreateVoucher(voucherForm))}>
                  Create promo
                </button>
              </div>
            ) : null}
            {voucherMessage ? <p className="form-error">{voucherMessage}</p> : null}
          </fieldset>
        </div>
      </div>

      {state.error ? (
        <p className="form-error checkout-error" role="alert" data-testid="checkout-error">
          {state.error}
        </p>
      ) : null}
      <div className="pos-modal-actions">
        <button type="button" onClick={props.onClose} disabled={state.busy}>
          Back
        </button>
        <button type="button" className="primary checkout-confirm" disabled={state.busy} onClick={props.onConfirm} data-testid="checkout-confirm">
          {state.busy ? 'Processing sale…' : confirmLabel(due)}
        </button>
      </div>
    </Modal>
  );
}

/** A split part's amount: typed freely, applied when the field is left or Enter is pressed. */
function SplitAmount({ value, label, onCommit }: { value: number; label: string; onCommit: (value: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text !== null) onCommit(Number(text) || 0);
    setText(null);
  };
  return (
    <input
      type="text"
      inputMode="decimal"
      aria-label={label}
      value={text ?? value.toFixed(2)}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
    />
  );
}
