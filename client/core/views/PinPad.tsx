import { useCallback, useEffect, useRef, useState } from 'react';

/** A PIN entry: keypad and keyboard digits; four digits are checked at once. */
export interface PinPadProps {
  /** Checks the entry; answers the message to show when it is refused, or null when accepted. */
  onSubmit: (pin: string, how: { auto: boolean }) => Promise<string | null>;
  /** The longest PIN the pad takes. */
  maxLength?: number;
  /** Checks as soon as this many digits are typed. */
  autoSubmitAt?: number;
  disabled?: boolean;
  /** Whether the keyboard feeds this pad (only one pad on screen should listen). */
  listenToKeyboard?: boolean;
  /** Extra text under the dots after a refusal ("Attempt 2 of 5"). */
  detail?: string | null;
  testId?: string;
  /**
   * For PINs longer than four digits: a refused check at four digits keeps
   * the entry, so the person can go on typing; Enter or the submit button
   * then checks the whole entry.
   */
  keepEntryAfterAutoCheck?: boolean;
  /** Label of a submit button; none is shown without it. */
  submitLabel?: string;
}

/** A refused entry stays on screen this long before it clears. */
const CLEAR_AFTER_MS = 800;
const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '⌫', '0', 'Clear'] as const;

export function PinPad({
  onSubmit,
  maxLength = 4,
  autoSubmitAt = 4,
  disabled = false,
  listenToKeyboard = true,
  detail = null,
  testId = 'pin-pad',
  keepEntryAfterAutoCheck = false,
  submitLabel,
}: PinPadProps) {
  const [entry, setEntryState] = useState('');
  const entryRef = useRef('');
  const setEntry = useCallback((next: string) => {
    entryRef.current = next;
    setEntryState(next);
  }, []);
  const [message, setMessage] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (clearTimer.current) clearTimeout(clearTimer.current);
    },
    [],
  );

  const submit = useCallback(
    async (pin: string, auto = false) => {
      setChecking(true);
      const refusal = await onSubmit(pin, { auto });
      setChecking(false);
      if (refusal === null) {
        setEntry('');
        setMessage(null);
        return;
      }
      setMessage(refusal);
      if (auto && keepEntryAfterAutoCheck) return;
      clearTimer.current = setTimeout(() => setEntry(''), CLEAR_AFTER_MS);
    },
    [keepEntryAfterAutoCheck, onSubmit, setEntry],
  );

  const press = useCallback(
    (key: string) => {
      if (disabled || checking) return;
      if (key === 'Clear') {
        setEntry('');
        return;
      }
      if (key === '⌫') {
        setEntry(entryRef.current.slice(0, -1));
        return;
      }
      if (!/^\d$/.test(key) || entryRef.current.length >= maxLength) return;
      if (clearTimer.current) clearTimeout(clearTimer.current);
      const next = entryRef.current + key;
      setEntry(next);
      setMessage(null);
      if (next.length === autoSubmitAt) void submit(next, true);
    },
    [autoSubmitAt, checking, disabled, maxLength, setEntry, submit],
  );

  useEffect(() => {
    if (!listenToKeyboard) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      if (/^\d$/.test(event.key)) press(event.key);
      else if (event.key === 'Backspace') press('⌫');
      else if (event.key === 'Escape') press('Clear');
      else if (event.key === 'Enter' && entryRef.current.length > 0 && !checking) void submit(entryRef.current);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [checking, listenToKeyboard, press, submit]);

  return (
    <div className="pin-pad" data-testid={testId}>
      <div className="pin-dots" aria-label={`${entry.length} digits entered`}>
        {Array.from({ length: Math.max(autoSubmitAt, entry.length) }, (_, i) => (
          <span key={i} className={i < entry.length ? 'pin-dot filled' : 'pin-dot'} />
        ))}
      </div>
      <p className="pin-message" role="status" aria-live="polite">
        {checking ? 'Checking…' : (message ?? '\u00a0')}
      </p>
      {detail ? <p className="pin-detail">{detail}</p> : null}
      <div className="pin-keys">
        {KEYS.map((key) => (
          <button key={key} type="button" className="pin-key" disabled={disabled || checking} onClick={() => press(key)} aria-label={key === '⌫' ? 'Delete digit' : key}>
            {key}
          </button>
        ))}
      </div>
      {submitLabel ? (
        <button type="button" className="pin-submit" disabled={disabled || checking || entry.length === 0} onClick={() => void submit(entryRef.current)}>
          {submitLabel}
        </button>
      ) : null}
    </div>
  );
}
