import { useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { fromPennies, toPennies } from '../../core/logic/money';
import { DepositKeypad } from './DepositKeypad';
import { Sheet } from './parts';
import type { PaymentRepair } from '../data/repair-payments';

export interface DeviceBalance {
  repair: PaymentRepair;
  balance: number;
}

interface Props {
  /** The device the options are for. */
  device: DeviceBalance;
  /** The devices of its intake with a balance (this one included); one entry for a single device. */
  batch: readonly DeviceBalance[];
  currency: string;
  /** Sends the repairs to the till, with a deposit or (null) for their balances. */
  onSend: (repairs: PaymentRepair[], deposit: number | null) => void;
  /** "No payment now — continue to ticket". */
  onSkip: () => void;
  onClose: () => void;
}

function deviceName(repair: PaymentRepair): string {
  return [repair.device_make, repair.device_model].filter(Boolean).join(' ') || 'Device';
}

type Keypad = { targets: DeviceBalance[]; split: boolean } | null;

/** "Payment options" after an intake is saved, and from a device of a batch: full payment or a deposit, for this device or all. */
export function PaymentOptions({ device, batch, currency, onSend, onSkip, onClose }: Props) {
  const money = (n: number) => formatMoneyIn(n, currency);
  const [keypad, setKeypad] = useState<Keypad>(null);
  const unpaid = batch.filter((entry) => entry.balance > 0.009);
  const isBatch = unpaid.length > 1;
  const ticket = device.repair.ticket_number ?? '';
  const sum = (entries: readonly DeviceBalance[]) => fromPennies(entries.reduce((total, entry) => total + toPennies(entry.balance), 0));

  if (keypad) {
    const max = sum(keypad.targets);
    return (
      <DepositKeypad
        title={keypad.split ? 'Deposit amount (split across devices)' : 'Deposit amount'}
        subtitle={
          keypad.split
            ? `${keypad.targets.length} devices — total deposit will be split (e.g. £10 → equal shares with leftover pennies on the last)`
            : `Repair #${keypad.targets[0]?.repair.ticket_number ?? ''} — balance ${money(max)}`
        }
        max={max}
        currency={currency}
        onConfirm={(amount) => onSend(keypad.targets.map((t) => t.repair), amount)}
        onCancel={() => setKeypad(null)}
      />
    );
  }

  return (
    <Sheet title="Payment options" onClose={onClose} testId="payment-options" narrow>
      <p>
        Ticket <strong>{ticket}</strong> · {deviceName(device.repair)}
      </p>
      {isBatch ? (
        <>
          <p>This device balance: {money(device.balance)}</p>
          <ul className="payment-batch" data-testid="batch-balances">
            {unpaid.map((entry) => (
              <li key={entry.repair.id}>
                {entry.repair.ticket_number} · {deviceName(entry.repair)} <strong>{money(entry.balance)}</strong>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <p>Balance due: {money(device.balance)}</p>
      )}
      <div className="choice-list">
        {isBatch ? (
          <>
            <button type="button" className="primary" onClick={() => onSend(unpaid.map((e) => e.repair), null)}>
              Take payment — all {unpaid.length} devices
            </button>
            {device.balance > 0.009 ? (
              <>
                <button type="button" onClick={() => onSend([device.repair], null)}>
                  Take payment — {deviceName(device.repair)} only
                </button>
                <button type="button" onClick={() => setKeypad({ targets: [device], split: false })}>
                  Take deposit — {deviceName(device.repair)} only
                </button>
              </>
            ) : null}
            <button type="button" onClick={() => setKeypad({ targets: unpaid, split: true })}>
              Take deposit — split across all devices
            </button>
          </>
        ) : device.balance > 0.009 ? (
          <>
            <button type="button" className="primary" onClick={() => onSend([device.repair], null)}>
              Take full payment of {money(device.balance)}
            </button>
            <button type="button" onClick={() => setKeypad({ targets: [device], split: false })}>
              Take deposit in POS
            </button>
          </>
        ) : null}
        <button type="button" onClick={onSkip}>
          No payment now — continue to ticket
        </button>
      </div>
      {isBatch ? (
        <>
          <p className="hint">Pay or take a deposit for this device only, or for every unpaid device on this intake. A shared deposit is split across devices (e.g. £10 on 2 → £5 each).</p>
          <p className="hint">Shared deposit totals: {unpaid.map((entry) => `${deviceName(entry.repair)} ${money(entry.balance)}`).join(', ')} (per device before deposit).</p>
        </>
      ) : null}
    </Sheet>
  );
}
