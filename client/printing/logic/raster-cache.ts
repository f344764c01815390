/**
 * Receipt images kept for a few minutes so a reprint or a prepared print
 * does not render again: entries by ticket, receipt or job key, and one
 * "prepared" slot handed out once.
 */

export const RASTER_CACHE_TTL_MS = 300_000;
export const RASTER_CACHE_MAX = 12;

interface Entry {
  png: string;
  at: number;
}

export class RasterCache {
  private readonly entries = new Map<string, Entry>();
  private prepared: { jobKey: string; png: string; at: number } | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  /** Keeps `png` under the trimmed key; an empty key or image is ignored. */
  put(key: string, png: string): void {
    const k = key.trim();
    if (!k || !png) return;
    this.entries.delete(k);
    this.entries.set(k, { png, at: this.now() });
    this.prune();
  }

  get(key: string): string | null {
    this.prune();
    return this.entries.get(key.trim())?.png ?? null;
  }

  /** Fills the prepared slot for one job. */
  prepare(jobKey: string, png: string): void {
    this.prepared = { jobKey, png, at: this.now() };
  }

  /** The prepared image of this job, once; an image past its time is dropped. */
  takePrepared(jobKey: string): string | null {
    const slot = this.prepared;
    if (!slot) return null;
    if (this.now() - slot.at >= RASTER_CACHE_TTL_MS) {
      this.prepared = null;
      return null;
    }
    if (slot.jobKey !== jobKey) return null;
    this.prepared = null;
    return slot.png;
  }

  /** Drops entries past their time, then the oldest beyond the limit. */
  private prune(): void {
    const now = this.now();
    for (const [key, entry] of this.entries) if (now - entry.at >= RASTER_CACHE_TTL_MS) this.entries.delete(key);
    const byAge = [...this.entries].sort((a, b) => a[1].at - b[1].at);
    while (byAge.length > RASTER_CACHE_MAX) this.entries.delete((byAge.shift() as [string, Entry])[0]);
  }
}
