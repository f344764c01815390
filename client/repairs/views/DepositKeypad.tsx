import { useEffect, useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { keypadBackspace, keypadDigit, keypadDoubleZero, keypadPrice } from '../../pos/logic/keypad';
import { Sheet } from './parts';

interface Props {
  title: string;
  subtitle: string;
  /** The most the deposit may be: the balance of the devices it is for. */
  max: number;
  currency: string;
  onConfirm: (amount: number) => void;
  onCancel: () => void;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0', '⌫'] as const;

/** The deposit amount in pennies, digits typed from the right; more than the balance cannot be confirmed. */
export function DepositKeypad({ title, subtitle, max, currency, onConfirm, onCancel }: Props) {
  const [cents, setCents] = useState(0);
  const amount = keypadPrice(cents);
  const tooMuch = amount > max + 0.009;
  const canConfirm = cents > 0 && !tooMuch;

  const press = (key: (typeof KEYS)[number]) => setCents((c) => (key === '⌫' ? keypadBackspace(c) : key === '00' ? keypadDoubleZero(c) : keypadDigit(c, Number(key))));

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (/^\d$/.test(event.key)) setCents((c) => keypadDigit(c, Number(event.key)));
      else if (event.key === 'Backspace' || event.key === 'Delete') setCents((c) => keypadBackspace(c));
      else if (event.key === 'Enter' && canConfirm) onConfirm(amount);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [amount, canConfirm, onConfirm]);

  return (
    <Sheet
      title={title}
      onClose={onCancel}
      testId="deposit-keypad"
      narrow
      footer={
        <>
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!canConfirm} onClick={() => onConfirm(amount)} data-testid="deposit-confirm">
            POS
          </button>
        </>
      }
    >
      <p className="hint">{subtitle}</p>
      <output className="keypad-display deposit-display" data-testid="deposit-amount">
        {formatMoneyIn(amount, currency)}
      </output>
      {tooMuch ? (
        <p className="form-error" role="alert">
          Max {formatMoneyIn(max, currency)}
        </p>
      ) : null}
      <div className="keypad-keys deposit-keys">
        {KEYS.map((key) => (
          <button key={key} type="button" className="keypad-key" onClick={() => press(key)} aria-label={key === '⌫' ? 'Delete digit' : key}>
            {key}
          </button>
        ))}
      </div>
    </Sheet>
  );
}
