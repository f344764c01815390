import { useEffect, useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { canConfirmKeypad, keypadBackspace, keypadDigit, keypadDoubleZero, keypadPrice, keypadQty, keypadStart } from '../logic/keypad';
import { MAX_LINE_TEXT } from '../logic/basket-lines';
import { Modal } from './Modal';

export interface KeypadRequest {
  title: string;
  subtitle?: string;
  defaultPrice: number;
  defaultTaxIncluded: boolean;
  allowQty?: boolean;
  allowZero?: boolean;
  showProductName?: boolean;
  onConfirm: (price: number, taxIncluded: boolean, qty: number, productName: string) => void;
}

const isTyping = () => {
  const active = document.activeElement;
  if (active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) return true;
  return active instanceof HTMLInputElement && !['checkbox', 'radio', 'button'].includes(active.type);
};

/** The price keypad: the price in whole cents, digits typed from the right. */
export function PriceKeypad({ request, currency, onClose }: { request: KeypadRequest; currency: string; onClose: () => void }) {
  const [cents, setCents] = useState(() => keypadStart(request.defaultPrice));
  const [taxIncluded, setTaxIncluded] = useState(request.defaultTaxIncluded);
  const [qty, setQty] = useState('1');
  const [name, setName] = useState('');
  const allowZero = request.allowZero ?? true;
  const ok = canConfirmKeypad(cents, allowZero);
  const confirm = () => {
    if (!ok) return;
    request.onConfirm(keypadPrice(cents), taxIncluded, request.allowQty === false ? 1 : keypadQty(qty), name.trim().slice(0, MAX_LINE_TEXT));
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        confirm();
        return;
      }
      if (isTyping()) return;
      if (/^\d$/.test(event.key)) setCents((c) => keypadDigit(c, Number(event.key)));
      else if (event.key === 'Backspace' || event.key === 'Delete') setCents((c) => keypadBackspace(c));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0', '⌫'];
  return (
    <Modal title={request.title} onClose={onClose} testId="price-keypad">
      {request.subtitle ? <p className="hint">{request.subtitle}</p> : null}
      <output className="keypad-display" data-testid="keypad-price">
        {formatMoneyIn(keypadPrice(cents), currency)}
      </output>
      <div className="keypad-keys">
        {keys.map((key) => (
          <button
            key={key}
            type="button"
            className="keypad-key"
            aria-label={key === '⌫' ? 'Backspace' : key}
            onClick={() => setCents((c) => (key === '⌫' ? keypadBackspace(c) : key === '00' ? keypadDoubleZero(c) : keypadDigit(c, Number(key))))}
          >
            {key}
          </button>
        ))}
      </div>
      <div className="keypad-row">
        <button type="button" onClick={() => setCents(0)}>
          Free of charge (FOC)
        </button>
        <label className="check">
          <input type="checkbox" checked={taxIncluded} onChange={(e) => setTaxIncluded(e.target.checked)} /> Price includes VAT
        </label>
      </div>
      {request.allowQty === false ? null : (
        <label className="field">
          Quantity
          <input type="number" min={1} step={1} inputMode="numeric" value={qty} onChange={(e) => setQty(e.target.value)} />
        </label>
      )}
      {request.showProductName === false ? null : (
        <label className="field">
          Product name (optional)
          <input type="text" maxLength={MAX_LINE_TEXT} placeholder="e.g. iPhone 13 White 128GB" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
      )}
      <div className="pos-modal-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!ok} onClick={confirm} data-autofocus>
          Add to basket
        </button>
      </div>
    </Modal>
  );
}
