import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

/** One status message at a time; it goes when closed, after 10 s, or at the first activity. */
const TOAST_MS = 10_000;

interface StatusToastState {
  showStatus: (message: string) => void;
}

const StatusToastContext = createContext<StatusToastState>({ showStatus: () => {} });

export function StatusToastProvider({ children }: { children: ReactNode }) {
  const [message, setMessage] = useState<string | null>(null);
  const showStatus = useCallback((text: string) => setMessage(text), []);

  useEffect(() => {
    if (!message) return;
    const close = () => setMessage(null);
    const timer = setTimeout(close, TOAST_MS);
    // Activity closes it, but not the very event that raised it.
    const arm = setTimeout(() => {
      for (const type of ['pointerdown', 'touchstart', 'keydown', 'wheel']) window.addEventListener(type, close, { once: true, passive: true });
    }, 0);
    return () => {
      clearTimeout(timer);
      clearTimeout(arm);
      for (const type of ['pointerdown', 'touchstart', 'keydown', 'wheel']) window.removeEventListener(type, close);
    };
  }, [message]);

  const value = useMemo(() => ({ showStatus }), [showStatus]);
  return (
    <StatusToastContext.Provider value={value}>
      {children}
      {message ? (
        <div className="status-toast" role="status" data-testid="status-toast">
          <span>{message}</span>
          <button type="button" aria-label="Close" onClick={() => setMessage(null)}>
            ×
          </button>
        </div>
      ) : null}
    </StatusToastContext.Provider>
  );
}

export function useStatusToast(): StatusToastState {
  return useContext(StatusToastContext);
}
