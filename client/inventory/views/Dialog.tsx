import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

/** A modal dialog: Escape or the backdrop closes it (unless busy). */
export function Dialog({ title, onClose, children, footer, size = 'normal', testId, busy = false }: { title: ReactNode; onClose: () => void; children: ReactNode; footer?: ReactNode; size?: 'normal' | 'medium' | 'wide'; testId?: string; busy?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !busy) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, onClose]);
  useEffect(() => {
    box.current?.querySelector<HTMLElement>('[autofocus], input, select, textarea')?.focus();
  }, []);
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <div ref={box} className={`dialog ${size === 'normal' ? '' : size}`} role="dialog" aria-modal="true" aria-label={typeof title === 'string' ? title : undefined} data-testid={testId}>
        <div className="dialog-head">
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose} disabled={busy}>
            ×
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer ? <div className="dialog-foot">{footer}</div> : null}
      </div>
    </div>
  );
}

interface Question {
  title: string;
  message: string;
  confirmLabel: string;
  danger: boolean;
  resolve: (yes: boolean) => void;
}

/** Asking before something that cannot be undone: `ask` answers true when confirmed. */
export function useConfirm(): [ReactNode, (title: string, message: string, options?: { confirmLabel?: string; danger?: boolean }) => Promise<boolean>] {
  const [question, setQuestion] = useState<Question | null>(null);
  const ask = useCallback(
    (title: string, message: string, options: { confirmLabel?: string; danger?: boolean } = {}) =>
      new Promise<boolean>((resolve) => setQuestion({ title, message, confirmLabel: options.confirmLabel ?? 'OK', danger: options.danger ?? false, resolve })),
    [],
  );
  const answer = (yes: boolean) => {
    question?.resolve(yes);
    setQuestion(null);
  };
  const element = question ? (
    <Dialog
      title={question.title}
      onClose={() => answer(false)}
      testId="confirm-dialog"
      footer={
        <>
          <span className="spacer" />
          <button type="button" onClick={() => answer(false)}>
            Cancel
          </button>
          <button type="button" className={question.danger ? 'danger solid' : 'primary'} onClick={() => answer(true)} autoFocus>
            {question.confirmLabel}
          </button>
        </>
      }
    >
      <p className="dialog-message">{question.message}</p>
    </Dialog>
  ) : null;
  return [element, ask];
}
