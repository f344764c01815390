/** Small pieces the repairs page is built from: dialogs, badges, logs, the pattern grid and the PIN dialogs. */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { getSupabase } from '../../core/data/backend-client';
import { localDb } from '../../core/data/local-store';
import { verifyStaffPinNative } from '../../core/data/staff-directory';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { staffDisplayName, type VerifiedStaff } from '../../core/logic/staff-pin';
import { PinPad } from '../../core/views/PinPad';
import { parseNoteLog } from '../logic/notes';
import { repairStatusColour, repairStatusLabel } from '../logic/statuses';
import { checkReturnPin } from '../data/shop-access';

/** Ten minutes: the longest a dialog of the intake keeps the screen lock away. */
const DIALOG_BUSY_MS = 600_000;

/** Keeps the screen lock from starting while a dialog of the page is open. */
export function useBusyWhile(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    beginBusy(DIALOG_BUSY_MS);
    return () => endBusy();
  }, [open]);
}

/** Whether the browser says it is online, following its events. */
export function useOnline(): boolean {
  const [online, setOnline] = useState(() => typeof navigator === 'undefined' || navigator.onLine);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

export function Sheet({ title, onClose, children, footer, testId, narrow }: { title: ReactNode; onClose: () => void; children: ReactNode; footer?: ReactNode; testId?: string; narrow?: boolean }) {
  useBusyWhile(true);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="repairs-overlay" role="presentation">
      <section className={`repairs-sheet${narrow ? ' dialog-card' : ''}`} role="dialog" aria-modal="true" aria-label={typeof title === 'string' ? title : undefined} data-testid={testId}>
        <header className="sheet-head">
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="sheet-body">{children}</div>
        {footer ? <footer className="sheet-foot">{footer}</footer> : null}
      </section>
    </div>
  );
}

export interface Choice<K extends string> {
  key: K;
  label: string;
}

/** A question with a few answers, one button each. */
export function ChoiceDialog<K extends string>({ title, text, choices, onChoose, testId = 'choice-dialog' }: { title: string; text: ReactNode; choices: ReadonlyArray<Choice<K>>; onChoose: (key: K | null) => void; testId?: string }) {
  return (
    <Sheet title={title} onClose={() => onChoose(null)} testId={testId} narrow>
      {typeof text === 'string' ? <p>{text}</p> : text}
      <div className="choice-list">
        {choices.map((choice, i) => (
          <button key={choice.key} type="button" className={i === 0 ? 'primary' : undefined} onClick={() => onChoose(choice.key)}>
            {choice.label}
          </button>
        ))}
      </div>
    </Sheet>
  );
}

export function StatusBadge({ status, settings }: { status: string | null | undefined; settings?: Record<string, unknown> | null }) {
  const colour = repairStatusColour(status, settings);
  const family = colour.startsWith('#') ? undefined : colour;
  return (
    <span className="status-badge" data-colour={family ?? 'grey'} style={family ? undefined : { background: colour, color: '#fff' }}>
      {repairStatusLabel(status, settings)}
    </span>
  );
}

/** A note log as entries: time and author above each text. */
export function NoteLog({ log, testId }: { log: string | null | undefined; testId?: string }) {
  const entries = parseNoteLog(log);
  if (!entries.length) return <p className="hint">Nothing yet.</p>;
  return (
    <div className="log" data-testid={testId}>
      {entries.map((entry, i) => (
        <div key={i} className="log-entry">
          {entry.time || entry.author ? <div className="log-meta">{[entry.time, entry.author].filter(Boolean).join(' · ')}</div> : null}
          <div>{entry.text}</div>
        </div>
      ))}
    </div>
  );
}

const DOT_CENTRES = [1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => ({ n, x: ((n - 1) % 3) * 50 + 25, y: Math.floor((n - 1) / 3) * 50 + 25 }));

/**
 * The 9-dot pattern: dots numbered 1–9 row by row, drawn by pressing and
 * moving across them (or by tapping one after another); read-only without
 * `onChange`.
 */
export function PatternGrid({ dots, onChange, testId = 'pattern-grid' }: { dots: readonly number[]; onChange?: (dots: number[]) => void; testId?: string }) {
  const drawing = useRef(false);
  const current = useRef<number[]>([...dots]);
  useEffect(() => {
    current.current = [...dots];
  }, [dots]);
  const add = (n: number) => {
    if (!onChange || current.current.includes(n)) return;
    current.current = [...current.current, n];
    onChange(current.current);
  };
  const dotAt = (event: React.PointerEvent) => {
    const target = document.elementFromPoint(event.clientX, event.clientY);
    const n = Number((target as HTMLElement | null)?.dataset?.dot);
    return Number.isInteger(n) && n >= 1 ? n : null;
  };
  const points = dots.map((n) => DOT_CENTRES[n - 1]!).map((p) => `${p.x},${p.y}`).join(' ');
  return (
    <div
      className="pattern-grid"
      data-testid={testId}
      onPointerDown={(event) => {
        if (!onChange) return;
        drawing.current = true;
        const n = dotAt(event);
        if (n) add(n);
      }}
      onPointerMove={(event) => {
        if (drawing.current) {
          const n = dotAt(event);
          if (n) add(n);
        }
      }}
      onPointerUp={() => (drawing.current = false)}
      onPointerLeave={() => (drawing.current = false)}
    >
      <svg viewBox="0 0 150 150" aria-hidden="true">
        <polyline points={points} fill="none" stroke="var(--accent)" strokeWidth="4" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
      <div className="pattern-dots">
        {DOT_CENTRES.map(({ n }) => {
          const order = dots.indexOf(n);
          return (
            <button key={n} type="button" data-dot={n} className={`pattern-dot${order >= 0 ? ' on' : ''}`} aria-label={`Dot ${n}`} aria-pressed={order >= 0} disabled={!onChange} onClick={() => add(n)}>
              {order >= 0 ? order + 1 : ''}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** Asks for a staff PIN and answers the staff member it belongs to. */
export function StaffPinDialog({ shopId, title, onClose, onStaff }: { shopId: string; title: string; onClose: () => void; onStaff: (staff: { id: string; name: string; role: string }) => void }) {
  return (
    <Sheet title={title} onClose={onClose} testId="staff-pin-dialog" narrow>
      <p className="hint">Enter the staff PIN of the person booking this device in.</p>
      <PinPad
        testId="staff-pin-pad"
        onSubmit={async (pin) => {
          const result = await verifyStaffPinNative(pin, shopId, null, { db: localDb(), client: getSupabase() });
          if (!result.valid) return result.error ?? 'Invalid PIN';
          const staff: VerifiedStaff = result.staff;
          onStaff({ id: staff.id, name: staffDisplayName(staff), role: staff.role });
          return null;
        }}
      />
    </Sheet>
  );
}

/** Asks for the shop's return PIN ("Manager PIN") and answers whether it was right. */
export function ManagerPinDialog({ hash, prompt, onClose, onAccepted }: { hash: unknown; prompt: string; onClose: () => void; onAccepted: () => void }) {
  return (
    <Sheet title="Manager PIN" onClose={onClose} testId="manager-pin-dialog" narrow>
      <p>{prompt}</p>
      <PinPad
        maxLength={8}
        keepEntryAfterAutoCheck
        submitLabel="Confirm"
        onSubmit={async (pin) => {
          if (await checkReturnPin(pin, hash)) {
            onAccepted();
            return null;
          }
          return 'Incorrect PIN';
        }}
      />
    </Sheet>
  );
}
