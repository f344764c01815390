import { useCallback, useEffect, useRef, useState } from 'react';
import { getApiBaseUrl } from '../data/backend-client';
import { OFFLINE_DISMISSED_KEY, OFFLINE_GRACE_MS, probeServer } from '../data/connection-probe';
import { readKey, removeKey, writeKey } from '../data/device-storage';

/** "You are offline": shown only when the network stays away and the server does not answer. */
/** The server the pages talk to: the page's own origin in a browser, the product's server inside the apps. */
const probeOwnServer = () => probeServer(getApiBaseUrl());

export function OfflineBanner({ probe = probeOwnServer }: { probe?: () => Promise<boolean> }) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const arm = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(async () => {
      timer.current = null;
      if (navigator.onLine) return;
      if (await probe()) return;
      if (readKey(OFFLINE_DISMISSED_KEY, 'session') !== '1') setShown(true);
    }, OFFLINE_GRACE_MS);
  }, [probe]);

  useEffect(() => {
    const online = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setShown(false);
      removeKey(OFFLINE_DISMISSED_KEY, 'session');
    };
    window.addEventListener('online', online);
    window.addEventListener('offline', arm);
    if (!navigator.onLine) arm();
    return () => {
      window.removeEventListener('online', online);
      window.removeEventListener('offline', arm);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [arm]);

  if (!shown) return null;
  return (
    <div className="offline-banner" role="status" data-testid="offline-banner">
      <strong>You are offline</strong>
      <span>·</span>
      <span>Changes saved locally</span>
      <button
        type="button"
        onClick={async () => {
          if (await probe()) setShown(false);
          else arm();
        }}
      >
        Check connection
      </button>
      <button
        type="button"
        onClick={() => {
          writeKey(OFFLINE_DISMISSED_KEY, '1', 'session');
          setShown(false);
        }}
      >
        Dismiss
      </button>
    </div>
  );
}
