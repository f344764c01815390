/**
 * The refund panel's working state: which lines are chosen, how many units,
 * a smaller amount where one was typed, the reason and the method. It is
 * kept in the tab's session storage so that a reload does not lose a refund
 * half way through.
 */
import { roundMoney } from '../../core/logic/money';
import type { ManualRefundLine, RefundMethod, RefundSaleItem, RefundSelection, StockDisposition } from './refund-records';
import { isRefundableLine, lineKey, refundableQty, refundedAmountByLine, remainingAmount, type RefundableSale } from './refund-rules';

export const REFUND_DRAFT_KEY = 'tillora-pos-refund-draft';
/** The reason list's entry for a reason typed by hand. */
export const OTHER_REASON = 'Other...';
export const DEFAULT_RETURN_REASONS = ['Customer changed mind', 'Faulty - DOA', 'Faulty - developed fault', 'Wrong item ordered', 'Not as described'];

/** One line of the sale as the panel offers it. */
export interface LineChoice {
  selected: boolean;
  qty: number;
  /** A smaller amount typed for the line, as typed; empty for the units' full value. */
  amount: string;
}

export interface RefundDraft {
  receiptText: string;
  saleId: string | null;
  choices: Record<string, LineChoice>;
  reason: string;
  otherReason: string;
  notes: string;
  faulty: boolean;
  method: RefundMethod;
  cash: string;
  card: string;
  manual: boolean;
  manualLines: ManualRefundLine[];
  disposition: StockDisposition;
}

export const EMPTY_REFUND_DRAFT: RefundDraft = {
  receiptText: '',
  saleId: null,
  choices: {},
  reason: '',
  otherReason: '',
  notes: '',
  faulty: false,
  method: 'cash',
  cash: '',
  card: '',
  manual: false,
  manualLines: [],
  disposition: 'restock',
};

/** A saved draft, or null when there is none or it cannot be read. */
export function readRefundDraft(text: string | null): RefundDraft | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<RefundDraft> | null;
    if (!value || typeof value !== 'object') return null;
    return {
      ...EMPTY_REFUND_DRAFT,
      ...value,
      choices: value.choices && typeof value.choices === 'object' ? value.choices : {},
      manualLines: Array.isArray(value.manualLines) ? value.manualLines : [],
    };
  } catch {
    return null;
  }
}

/** The shop's return reasons (`return_reasons`), or the built-in list when none are set. */
export function returnReasons(setting: unknown): string[] {
  const list = Array.isArray(setting) ? setting.filter((r): r is string => typeof r === 'string' && r.trim() !== '').map((r) => r.trim()) : [];
  return list.length ? list : DEFAULT_RETURN_REASONS;
}

/** The reason the refund records: the chosen one, or the text typed for "Other...". */
export function reasonText(reason: string, other: string): string {
  return (reason === OTHER_REASON ? other : reason).trim();
}

/** The lines of a sale the panel offers: those with something left to refund. */
export function offeredLines(sale: RefundableSale<RefundSaleItem>, returns: readonly RefundableSale[]): RefundSaleItem[] {
  const refunded = refundedAmountByLine(sale, returns);
  return (sale.items ?? []).filter((item) => isRefundableLine(item) && remainingAmount(item, refunded) > 0.009);
}

/** Every offered line chosen with its full refundable quantity. */
export function initialChoices(sale: RefundableSale<RefundSaleItem>, returns: readonly RefundableSale[]): Record<string, LineChoice> {
  const refunded = refundedAmountByLine(sale, returns);
  return Object.fromEntries(offeredLines(sale, returns).map((item) => [lineKey(item), { selected: true, qty: refundableQty(item, refunded), amount: '' }]));
}

/** A quantity step within 1 and the refundable quantity; a typed amount is dropped. */
export function stepQty(choice: LineChoice, delta: number, max: number): LineChoice {
  return { ...choice, qty: Math.min(Math.max(1, max), Math.max(1, choice.qty + delta)), amount: '' };
}

/** A typed amount as money between 0.01 and what remains, or null when nothing usable was typed. */
export function typedAmount(text: string, remaining: number): number | null {
  const value = Number(text.replace(/[^\d.]/g, ''));
  if (!text.trim() || !Number.isFinite(value) || value <= 0) return null;
  return Math.min(roundMoney(remaining), Math.max(0.01, roundMoney(value)));
}

/** The chosen lines as the refund takes them. */
export function selectionsOf(sale: RefundableSale<RefundSaleItem>, returns: readonly RefundableSale[], choices: Record<string, LineChoice>): RefundSelection[] {
  const refunded = refundedAmountByLine(sale, returns);
  const selections: RefundSelection[] = [];
  for (const item of offeredLines(sale, returns)) {
    const choice = choices[lineKey(item)];
    if (!choice?.selected) continue;
    selections.push({ item, qty: choice.qty, amountOverride: typedAmount(choice.amount, remainingAmount(item, refunded)) });
  }
  return selections;
}
