/** Which outside sign-in providers the authentication service has switched on. */

/** The providers the sign-in and sign-up pages can offer: Google and Microsoft ("azure"). */
export interface OAuthProviders {
  google: boolean;
  azure: boolean;
}

export const NO_OAUTH_PROVIDERS: OAuthProviders = { google: false, azure: false };

/**
 * The providers enabled in the service's settings answer (`external.google`,
 * `external.azure`); anything unreadable offers none, so a button never leads
 * to "provider is not enabled".
 */
export function enabledOAuthProviders(settings: unknown): OAuthProviders {
  const external = settings && typeof settings === 'object' ? (settings as { external?: unknown }).external : null;
  if (!external || typeof external !== 'object') return NO_OAUTH_PROVIDERS;
  const flags = external as Record<string, unknown>;
  return { google: flags.google === true, azure: flags.azure === true };
}
