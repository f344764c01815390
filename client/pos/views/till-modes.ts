/**
 * The till's other modes ("refund", "exchange") draw their own panel in the
 * page; the feature that owns them registers it here, one line each.
 */
import type { ComponentType } from 'react';

export type TillMode = 'sale' | 'refund' | 'exchange';

export interface TillModePanelProps {
  mode: TillMode;
  /** The sale the mode was opened with (a scanned receipt), or null. */
  sale: Record<string, unknown> | null;
  /** Back to selling, with what the till should say (the exchange's outcome). */
  onDone: (message?: string) => void;
}

const panels = new Map<TillMode, ComponentType<TillModePanelProps>>();

export function registerTillModePanel(mode: Exclude<TillMode, 'sale'>, panel: ComponentType<TillModePanelProps>): void {
  panels.set(mode, panel);
}

export function tillModePanel(mode: TillMode): ComponentType<TillModePanelProps> | null {
  return panels.get(mode) ?? null;
}
