import { useState } from 'react';
import { changeRepairStatus } from '../data/repair-store';
import type { Repair } from '../logic/repair-record';
import { statusPromptChoices } from '../logic/status-prompt';
import { normaliseStatusKey, repairStatusLabel } from '../logic/statuses';
import { Sheet } from './parts';

interface Props {
  /** The repairs just paid, asked one after another. */
  repairs: readonly Repair[];
  shopId: string;
  staff: { id: string; name: string } | null;
  settings: Record<string, unknown> | null;
  onDone: () => void;
}

/** "Update repair status?" after a repair was paid at the till, one repair at a time. */
export function RepairStatusPrompt({ repairs, shopId, staff, settings, onDone }: Props) {
  const [index, setIndex] = useState(0);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const repair = repairs[index];
  if (!repair) return null;
  const choices = statusPromptChoices(settings);
  const current = normaliseStatusKey(repair.status);
  const device = [repair.device_make, repair.device_model].filter(Boolean).join(' ') || 'Device';
  const next = () => {
    setError(null);
    if (index + 1 < repairs.length) setIndex(index + 1);
    else onDone();
  };
  const choose = async (key: string) => {
    setSaving(true);
    try {
      await changeRepairStatus(repair, key, { shopId, staffId: staff?.id ?? null, staffName: staff?.name ?? null, settings });
      next();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Could not update status');
    } finally {
      setSaving(false);
    }
  };
  return (
    <Sheet title="Update repair status?" onClose={next} testId="repair-status-prompt" narrow>
      <p>
        Payment recorded for {repair.ticket_number} ({index + 1} of {repairs.length}) — {device}
      </p>
      <p>Current status: {repairStatusLabel(repair.status, settings)}</p>
      {choices.length ? (
        <div className="choice-list">
          {choices.map((status) => (
            <button key={status.key} type="button" disabled={saving || status.key === current} onClick={() => void choose(status.key)}>
              {status.key === current ? `${status.label} (current)` : status.label}
            </button>
          ))}
        </div>
      ) : (
        <p className="hint">No statuses selected for this prompt. Configure them in Settings → Shop → Repair Statuses.</p>
      )}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <button type="button" disabled={saving} onClick={next}>
        {saving ? 'Saving…' : 'Keep current status'}
      </button>
    </Sheet>
  );
}
