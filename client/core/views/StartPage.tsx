import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { checkBackend, type BackendHealth } from '../data/backend-health';
import { backendUrl } from '../logic/build-config';

/** The public start page: where to go next, and whether the server answers. */
export function StartPage() {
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
    <main className="start-page">
      <h1>Tillora POS</h1>
      <p>Point of sale, repairs and stock for small shops.</p>
      <nav className="start-links">
        <Link to="/get-started">Get started</Link>
        <Link to="/login">Sign in</Link>
      </nav>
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
