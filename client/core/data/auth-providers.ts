/** Asks the authentication service which outside sign-in providers it offers. */
import { useEffect, useState } from 'react';
import { enabledOAuthProviders, NO_OAUTH_PROVIDERS, type OAuthProviders } from '../logic/auth-providers';
import { backendAddress, backendAnonKey, connectBackend } from './backend-client';

/** The settings answer may take this long; without it no provider is offered. */
const AUTH_SETTINGS_TIMEOUT_MS = 5_000;

export async function fetchOAuthProviders(fetchImpl: typeof fetch = fetch): Promise<OAuthProviders> {
  try {
    await connectBackend();
    const url = backendAddress();
    const key = backendAnonKey();
    if (!url || !key) return NO_OAUTH_PROVIDERS;
    const response = await fetchImpl(`${url}/auth/v1/settings`, { headers: { apikey: key }, signal: AbortSignal.timeout(AUTH_SETTINGS_TIMEOUT_MS) });
    return response.ok ? enabledOAuthProviders(await response.json()) : NO_OAUTH_PROVIDERS;
  } catch {
    return NO_OAUTH_PROVIDERS;
  }
}

/** The providers to offer on a sign-in page: none until the service has said. */
export function useOAuthProviders(): OAuthProviders {
  const [providers, setProviders] = useState<OAuthProviders>(NO_OAUTH_PROVIDERS);
  useEffect(() => {
    let cancelled = false;
    void fetchOAuthProviders().then((answer) => !cancelled && setProviders(answer));
    return () => {
      cancelled = true;
    };
  }, []);
  return providers;
}
