import { useEffect, useState } from 'react';
import { checkBackend, type BackendHealth } from '../core/data/backend-health';
import { backendUrl } from '../core/logic/build-config';

/** The start page until the client core's pages arrive: shows whether the backend answers. */
export function App() {
  const [health, setHealth] = useState<BackendHealth | null>(null);

  useEffect(() => {
    let cancelled = false;
    void checkBackend(backendUrl(window.location)).then((result) => {
      if (!cancelled) setHealth(result);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  return (
    <main style={{ fontFamily: 'system-ui, sans-serif', padding: '2rem' }}>
      <h1>Tillora POS</h1>
      <p data-testid="backend-status">
        {health === null
          ? 'Connecting…'
          : health.ok
            ? `Connected to the server (version ${health.version})`
            : `The server cannot be reached: ${health.error}`}
      </p>
    </main>
  );
}
