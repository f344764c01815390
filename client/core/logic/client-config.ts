/**
 * Where the backend is and which public key the page uses, resolved in one
 * order: settings baked in at build time (hosted deployments), then what the
 * desktop program injects into the page, then the server's own answer.
 */

/** The two values the one backend client is made from. */
export interface ClientConfig {
  url: string;
  anonKey: string;
}

/** Reads `{url, anonKey}` from an untrusted value; null unless both are usable. */
export function parseClientConfig(value: unknown): ClientConfig | null {
  if (typeof value !== 'object' || value === null) return null;
  const { url, anonKey } = value as { url?: unknown; anonKey?: unknown };
  if (typeof url !== 'string' || typeof anonKey !== 'string' || !anonKey.trim()) return null;
  if (!/^https?:\/\/[^/]/i.test(url.trim())) return null;
  return { url: url.trim().replace(/\/+$/, ''), anonKey: anonKey.trim() };
}

/** Build-time values win when both are set; else the injected object; else null (ask the server). */
export function pickClientConfig(buildTime: { url?: string; anonKey?: string }, injected: unknown): ClientConfig | null {
  return parseClientConfig(buildTime) ?? parseClientConfig(injected);
}

/** Deployment settings other than the backend address. */
export interface DeploymentSettings {
  /** Base address of the product's own web server (server routes, links in e-mails); empty: the backend's address. */
  productWebOrigin: string;
  /** The platform owner's e-mail; empty means no owner. */
  platformOwnerEmail: string;
  /** Where the contact form's messages go when they have to be queued. */
  supportEmail: string;
}

export const DEFAULT_DEPLOYMENT: DeploymentSettings = {
  // tillora-server serves the product's routes itself, so by default they live at the backend's address.
  productWebOrigin: '',
  platformOwnerEmail: '',
  supportEmail: 'support@tillora.cloud',
};

/** Lays the set build-time values over the defaults. */
export function deploymentSettings(env: Partial<Record<keyof DeploymentSettings, string | undefined>>): DeploymentSettings {
  const pick = (key: keyof DeploymentSettings) => env[key]?.trim() || DEFAULT_DEPLOYMENT[key];
  return {
    productWebOrigin: pick('productWebOrigin').replace(/\/+$/, ''),
    platformOwnerEmail: env.platformOwnerEmail?.trim() ?? '',
    supportEmail: pick('supportEmail'),
  };
}
