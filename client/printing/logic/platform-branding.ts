/**
 * The product branding block at a receipt's foot ("Receipt powered by"):
 * its defaults, whether a receipt shows it, and how it is drawn as HTML and
 * as text. Where the branding comes from is the data layer's business.
 */
import { escapeHtml, safeColour, safeUrl } from './html-safety';
import type { PlatformBranding, ReceiptData } from './receipt-data';
import { PLATFORM_BRANDING_SECTION_TYPE, type ReceiptSection } from './receipt-sections';
import { displayBrandingUrl } from './text-layout';

export { displayBrandingUrl };

const DEFAULT_PRIMARY_COLOUR = '#059669';

/** The built-in branding for a product web origin. */
export function receiptPlatformBrandingDefaults(productWebOrigin: string): PlatformBranding {
  const origin = productWebOrigin.replace(/\/+$/, '');
  return {
    enabled: true,
    brand_name: 'Tillora POS',
    logo_url: `${origin}/icon-192x192.png`,
    tagline: 'Receipt powered by',
    url: origin,
    primary_colour: DEFAULT_PRIMARY_COLOUR,
  };
}

/** A stored branding record over the defaults: only values of the right type replace a default. */
export function mergePlatformBranding(stored: unknown, defaults: PlatformBranding): PlatformBranding {
  const merged = { ...defaults };
  if (!stored || typeof stored !== 'object') return merged;
  const raw = stored as Record<string, unknown>;
  if (typeof raw.enabled === 'boolean') merged.enabled = raw.enabled;
  for (const key of ['brand_name', 'logo_url', 'tagline', 'url', 'primary_colour'] as const) {
    const value = raw[key];
    if (typeof value === 'string' && value.trim() !== '') merged[key] = value;
  }
  return merged;
}

/** A receipt shows the branding when it is enabled and the template has no branding section or an enabled one. */
export function showsPlatformBranding(branding: PlatformBranding, sections: readonly ReceiptSection[] | null | undefined): boolean {
  if (!branding.enabled) return false;
  const section = (sections ?? []).find((s) => s?.type === PLATFORM_BRANDING_SECTION_TYPE);
  return !section || section.enabled !== false;
}

/** The receipt with the given branding and whether it shows. */
export function withPlatformBranding(data: ReceiptData, branding: PlatformBranding): ReceiptData {
  return { ...data, platformBranding: branding, showPlatformBranding: showsPlatformBranding(branding, data.config?.sections) };
}

/** Template data (any record) with the branding and whether the given section list shows it. */
export function applyPlatformBrandingToTemplateData<T extends object>(
  templateData: T,
  sections: readonly ReceiptSection[],
  branding: PlatformBranding,
): T & { platformBranding: PlatformBranding; showPlatformBranding: boolean } {
  return { ...templateData, platformBranding: branding, showPlatformBranding: showsPlatformBranding(branding, sections) };
}

/** The text form: 32 hyphens, tagline, brand name, address, an empty line. */
export function platformBrandingTextLines(branding: PlatformBranding): string[] {
  return ['-'.repeat(32), branding.tagline, branding.brand_name, displayBrandingUrl(branding.url), ''];
}

/** The section style the branding block takes over. */
export interface BrandingBlockStyle {
  italic?: boolean;
}

/** The HTML block at scale s: a dashed rule, the logo, the tagline, the brand name and the address. */
export function renderPlatformBrandingHtml(branding: PlatformBranding, style: BrandingBlockStyle, scale: number): string {
  const small = Math.max(8, Math.round(9 * scale));
  const name = Math.max(9, Math.round(10 * scale));
  const logo = safeUrl(branding.logo_url, 'image');
  const colour = safeColour(branding.primary_colour, DEFAULT_PRIMARY_COLOUR);
  const parts = [
    logo ? `<div><img src="${escapeHtml(logo)}" alt="" style="max-height:${Math.round(28 * scale)}px;max-width:72%"></div>` : '',
    `<div style="font-size:${small}px;color:#555">${escapeHtml(branding.tagline)}</div>`,
    `<div style="font-size:${name}px;font-weight:700">${escapeHtml(branding.brand_name)}</div>`,
    `<div style="font-size:${small}px;color:${colour}">${escapeHtml(displayBrandingUrl(branding.url))}</div>`,
  ];
  return (
    `<div class="rc-branding" style="text-align:center;margin-top:6px;border-top:1px dashed #000;line-height:1.25;` +
    `font-style:${style.italic ? 'italic' : 'normal'}">${parts.join('')}</div>`
  );
}
