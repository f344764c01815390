/**
 * Wraps every page with the session: connects the one backend client (its
 * address resolved first), opens the local store and runs the session's
 * start-up. Pages read it with `useSession()`.
 */
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { connectBackend } from './backend-client';
import { getSyncEngine } from './local-store';
import { SessionController } from './session-controller';
import { INITIAL_SESSION, SessionContext } from './session-context';

/** Goes to an address without reloading: the router follows the history change. */
function replaceAddress(path: string): void {
  window.history.replaceState(null, '', path);
  window.dispatchEvent(new PopStateEvent('popstate'));
}

const noSubscription = () => () => {};
const initialSnapshot = () => INITIAL_SESSION;

export function SessionProvider({ children, navigate = replaceAddress }: { children: ReactNode; navigate?: (path: string) => void }) {
  const [controller, setController] = useState<SessionController | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    let started: SessionController | null = null;
    connectBackend()
      .then((client) => {
        if (cancelled) return;
        started = new SessionController({ client, engine: getSyncEngine(), navigate });
        setController(started);
        void started.start();
      })
      .catch((error: unknown) => {
        if (!cancelled) setFailure(error instanceof Error ? error.message : String(error));
      });
    return () => {
      cancelled = true;
      started?.stop();
    };
  }, [navigate]);

  const state = useSyncExternalStore(controller?.subscribe ?? noSubscription, controller?.snapshot ?? initialSnapshot, initialSnapshot);
  if (failure) {
    return (
      <main style={{ fontFamily: 'system-ui, sans-serif', padding: '2rem' }}>
        <h1>Tillora POS</h1>
        <p role="alert">The server cannot be reached: {failure}</p>
      </main>
    );
  }
  return <SessionContext.Provider value={state}>{children}</SessionContext.Provider>;
}
