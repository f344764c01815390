import { useState } from 'react';
import { readKey, writeKey } from '../../core/data/device-storage';
import { MAX_TRADE_IN_NOTE, tradeInLine } from '../logic/basket-lines';
import type { BasketLine } from '../logic/basket';
import type { TradeInContact } from '../logic/sale-record';
import { Modal } from './Modal';

const LAST_SELLER_KEY = 'tillora-pos-last-trade-in-seller';

function lastSeller(): TradeInContact {
  try {
    const parsed = JSON.parse(readKey(LAST_SELLER_KEY, 'session') ?? '{}') as TradeInContact;
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

/** "Trade-in / buy from customer": a credit line for what the shop takes in. */
export function TradeInDialog({ defaultName, currency, onAdd, onClose }: { defaultName: string; currency: string; onAdd: (line: BasketLine, message: string, checkout: boolean) => void; onClose: () => void }) {
  const [name, setName] = useState(defaultName);
  const [amount, setAmount] = useState('');
  const [note, setNote] = useState('');
  const [contact, setContact] = useState<TradeInContact>(lastSeller);
  const [error, setError] = useState<string | null>(null);

  const add = (checkout: boolean) => {
    const result = tradeInLine({ name, amount, note, contact }, Date.now(), currency);
    if ('error' in result) {
      setError(result.error);
      return;
    }
    if (result.line.trade_in_contact) writeKey(LAST_SELLER_KEY, JSON.stringify(result.line.trade_in_contact), 'session');
    onAdd(result.line, result.message, checkout);
  };
  const field = (key: keyof TradeInContact, label: string, type = 'text') => (
    <label className="field">
      {label}
      <input type={type} value={contact[key] ?? ''} onChange={(e) => setContact({ ...contact, [key]: e.target.value })} />
    </label>
  );

  return (
    <Modal title="Trade-in / buy from customer" onClose={onClose} testId="trade-in-dialog">
      <label className="field">
        What was taken in
        <input type="text" value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g. iPhone 11 64GB, cracked back" data-autofocus />
      </label>
      <label className="field">
        Credit amount
        <input type="text" inputMode="decimal" value={amount} onChange={(e) => {
            setAmount(e.target.value);
            setError(null);
          }}
          placeholder="0.00"
        />
      </label>
      <label className="field">
        Note (optional)
        <input type="text" maxLength={MAX_TRADE_IN_NOTE} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <fieldset className="pos-fieldset">
        <legend>Seller (optional)</legend>
        <div className="pos-grid-2">
          {field('first_name', 'First name')}
          {field('last_name', 'Last name')}
          {field('phone', 'Phone', 'tel')}
          {field('email', 'Email', 'email')}
        </div>
      </fieldset>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="pos-modal-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" onClick={() => add(false)}>
          Add
        </button>
        <button type="button" className="primary" onClick={() => add(true)}>
          Add &amp; checkout
        </button>
      </div>
    </Modal>
  );
}
