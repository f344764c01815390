import { useState } from 'react';
import { Modal } from './Modal';

/** One way of handing over the receipt; answers the message to show and whether the choice is done. */
export type ReceiptAction = () => Promise<{ message: string; done: boolean }>;

interface Props {
  title: 'Sale complete' | 'Refund complete';
  receiptNumber: string;
  printThermal: ReceiptAction;
  printA4: ReceiptAction;
  email: (address: string) => Promise<{ message: string; done: boolean }>;
  defaultEmail?: string;
  onDone: (message: string | null) => void;
}

/** "How would you like to provide the receipt?" — one action at a time. */
export function ReceiptChoice({ title, receiptNumber, printThermal, printA4, email, defaultEmail, onDone }: Props) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [emailOpen, setEmailOpen] = useState(false);
  const [address, setAddress] = useState(defaultEmail ?? '');

  const run = async (action: ReceiptAction) => {
    if (busy) {
      setMessage('Please wait — one print at a time');
      return;
    }
    setBusy(true);
    try {
      const result = await action();
      if (result.done) onDone(result.message);
      else setMessage(result.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title={title} onClose={() => !busy && onDone(null)} testId="receipt-choice">
      <p className="receipt-number" data-testid="receipt-number">
        Receipt {receiptNumber}
      </p>
      <p>How would you like to provide the receipt?</p>
      <div className="receipt-actions">
        <button type="button" className="primary" disabled={busy} onClick={() => void run(printThermal)} data-autofocus>
          Print thermal
        </button>
        <button type="button" disabled={busy} onClick={() => void run(printA4)}>
          Print A4
        </button>
        <button type="button" disabled={busy} onClick={() => setEmailOpen((open) => !open)} aria-expanded={emailOpen}>
          Email receipt
        </button>
        <button type="button" disabled={busy} onClick={() => onDone(null)}>
          No receipt
        </button>
      </div>
      {emailOpen ? (
        <div className="order-discount">
          <label className="field">
            Customer email
            <input type="email" value={address} onChange={(e) => setAddress(e.target.value)} />
          </label>
          <button
            type="button"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                if (!address.trim()) return { message: 'Enter an email address.', done: false };
                return email(address.trim());
              })
            }
          >
            Send email
          </button>
        </div>
      ) : null}
      {message ? (
        <p className="form-error" role="alert">
          {message}
        </p>
      ) : null}
    </Modal>
  );
}
