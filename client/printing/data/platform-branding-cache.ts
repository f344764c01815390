/**
 * Where the product branding of receipts comes from: the product web
 * origin's "/api/receipt-branding" route, else the newest row of
 * `platform_receipt_branding`, else the built-in defaults. One value is kept
 * per page for 60 s; a print never waits for a refresh.
 */
import { deployment, getApiBaseUrl, getSupabase } from '../../core/data/backend-client';
import { mergePlatformBranding, receiptPlatformBrandingDefaults, withPlatformBranding } from '../logic/platform-branding';
import type { PlatformBranding, ReceiptData } from '../logic/receipt-data';

/** How long a fetched branding stays fresh. */
const BRANDING_TTL_MS = 60_000;
/** Each source may take this long before the next is tried. */
const BRANDING_FETCH_MS = 4_000;

/** The built-in branding of this deployment. */
export function defaultReceiptPlatformBranding(): PlatformBranding {
  return receiptPlatformBrandingDefaults(deployment().productWebOrigin);
}

export interface BrandingSources {
  fromRoute: () => Promise<unknown>;
  fromTable: () => Promise<unknown>;
  defaults: () => PlatformBranding;
  now: () => number;
}

/** The page's one branding value and when it was fetched. */
export class PlatformBrandingCache {
  private value: PlatformBranding | null = null;
  private fetchedAt = 0;
  private refreshing: Promise<PlatformBranding> | null = null;

  constructor(private readonly sources: BrandingSources) {}

  /** The cached branding, or the defaults before the first fetch. */
  current(): PlatformBranding {
    return this.value ?? this.sources.defaults();
  }

  /** The cached branding while fresh; otherwise the route's, then the table's; the defaults when both fail. */
  async get(): Promise<PlatformBranding> {
    if (this.value && this.sources.now() - this.fetchedAt < BRANDING_TTL_MS) return this.value;
    this.refreshing ??= this.fetch().finally(() => {
      this.refreshing = null;
    });
    return this.refreshing;
  }

  private async fetch(): Promise<PlatformBranding> {
    for (const source of [this.sources.fromRoute, this.sources.fromTable]) {
      try {
        const stored = await source();
        if (stored && typeof stored === 'object') {
          this.value = mergePlatformBranding(stored, this.sources.defaults());
          this.fetchedAt = this.sources.now();
          return this.value;
        }
      } catch {
        // a failed source is silent: the next one, then the last value or the defaults
      }
    }
    return this.value ?? this.sources.defaults();
  }
}

async function brandingFromRoute(): Promise<unknown> {
  const response = await fetch(`${getApiBaseUrl()}/api/receipt-branding`, { signal: AbortSignal.timeout(BRANDING_FETCH_MS) });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as { branding?: unknown };
  return body?.branding ?? null;
}

async function brandingFromTable(): Promise<unknown> {
  const { data, error } = await getSupabase()
    .from('platform_receipt_branding')
    .select('*')
    .order('created_at', { ascending: false })
    .limit(1)
    .abortSignal(AbortSignal.timeout(BRANDING_FETCH_MS));
  if (error) throw new Error(error.message);
  return data?.[0] ?? null;
}

const pageCache = new PlatformBrandingCache({
  fromRoute: brandingFromRoute,
  fromTable: brandingFromTable,
  defaults: defaultReceiptPlatformBranding,
  now: () => Date.now(),
});

export function getReceiptPlatformBranding(): Promise<PlatformBranding> {
  return pageCache.get();
}

export function getReceiptPlatformBrandingSync(): PlatformBranding {
  return pageCache.current();
}

/** The receipt with the cached branding (or the defaults) and whether it shows. */
export function enrichReceiptWithPlatformBrandingSync(data: ReceiptData): ReceiptData {
  return withPlatformBranding(data, getReceiptPlatformBrandingSync());
}

/** As the synchronous form, and refreshes the cache in the background for the next receipt. */
export function enrichReceiptWithPlatformBranding(data: ReceiptData): ReceiptData {
  void pageCache.get().catch(() => undefined);
  return enrichReceiptWithPlatformBrandingSync(data);
}
