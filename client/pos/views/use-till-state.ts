/**
 * The till's working state — basket, discounts, promo, cash and split — kept
 * in the page and saved in the tab's page state every 2 s, just before the
 * screen locks and when the page is left, so a basket survives a reload, a
 * lock and a page change.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { readPageState, writePageState } from '../../core/data/page-state';
import { BEFORE_LOCK_EVENT } from '../../core/views/ScreenLock';
import type { BasketLine, OrderDiscountType } from '../logic/basket';
import type { PromoCode } from '../logic/promo';
import type { SplitLine } from '../logic/splits';

export const POS_PAGE_KEY = 'pos';
const SAVE_EVERY_MS = 2_000;

export interface TillState {
  lines: BasketLine[];
  linkedRepairId: string | null;
  repairIds: string[];
  orderDiscountType: OrderDiscountType;
  orderDiscountValue: number;
  promo: PromoCode | null;
  cashTyped: string;
  cardAmount: string;
  splits: SplitLine[];
  /** The shop the basket was rung up for: a basket never follows the user into another shop. */
  shopId: string | null;
}

export const EMPTY_TILL: TillState = {
  lines: [],
  linkedRepairId: null,
  repairIds: [],
  orderDiscountType: 'percent',
  orderDiscountValue: 0,
  promo: null,
  cashTyped: '',
  cardAmount: '',
  splits: [],
  shopId: null,
};

function restore(shopId: string | null): TillState {
  const saved = readPageState<Partial<TillState>>(POS_PAGE_KEY);
  if (!saved || !Array.isArray(saved.lines) || (saved.shopId ?? null) !== shopId) return { ...EMPTY_TILL, shopId };
  return { ...EMPTY_TILL, ...saved, shopId };
}

/** The till state of the page for the active shop, restored once and saved as it changes. */
export function useTillState(shopId: string | null) {
  const [state, setState] = useState<TillState>(() => restore(shopId));
  const latest = useRef(state);
  if (state.shopId !== shopId) setState(restore(shopId));
  useEffect(() => {
    latest.current = state;
  }, [state]);

  useEffect(() => {
    const save = () => writePageState(POS_PAGE_KEY, latest.current);
    const timer = setInterval(save, SAVE_EVERY_MS);
    window.addEventListener(BEFORE_LOCK_EVENT, save);
    window.addEventListener('pagehide', save);
    return () => {
      clearInterval(timer);
      window.removeEventListener(BEFORE_LOCK_EVENT, save);
      window.removeEventListener('pagehide', save);
      save();
    };
  }, []);

  const update = useCallback((change: Partial<TillState> | ((current: TillState) => Partial<TillState>)) => {
    setState((current) => {
      const next = { ...current, ...(typeof change === 'function' ? change(current) : change) };
      latest.current = next;
      return next;
    });
  }, []);

  /** Empties the basket and what belongs to it, and saves that at once. */
  const reset = useCallback(() => {
    const next = { ...EMPTY_TILL, shopId };
    latest.current = next;
    setState(next);
    writePageState(POS_PAGE_KEY, next);
  }, [shopId]);

  return { state, update, reset };
}
