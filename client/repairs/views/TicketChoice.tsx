/**
 * The repairs one ticket number names, to choose from: two tills booking
 * offline can give two repairs the same number, and opening the first one
 * found could show staff the wrong customer's device.
 */
import { formatDate } from '../../core/logic/format';
import { fullName } from '../logic/repair-list';
import type { Repair } from '../logic/repair-record';
import { repairStatusLabel } from '../logic/statuses';
import { displayTicketNumber } from '../logic/tickets';

export interface TicketChoiceProps {
  code: string;
  repairs: readonly Repair[];
  settings: Record<string, unknown> | null;
  onOpen: (repair: Repair) => void;
  onClose: () => void;
}

export function TicketChoice({ code, repairs, settings, onOpen, onClose }: TicketChoiceProps) {
  return (
    <div className="card ticket-choice" role="region" aria-label="Matching tickets" data-testid="ticket-choice">
      <div className="ticket-choice-head">
        <strong>
          {repairs.length} repairs answer to ticket {code} — choose one
        </strong>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <ul>
        {repairs.map((repair) => (
          <li key={repair.id}>
            <button type="button" data-testid="ticket-choice-item" onClick={() => onOpen(repair)}>
              <span className="ticket">{displayTicketNumber(repair.ticket_number)}</span>
              <span>{fullName(repair) || 'No customer'}</span>
              <span>{[repair.device_make, repair.device_model].filter(Boolean).join(' ') || 'No device'}</span>
              <span className="hint">{repairStatusLabel(repair.status, settings)}</span>
              <span className="hint">Booked in {repair.created_at ? formatDate(repair.created_at) : '—'}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
