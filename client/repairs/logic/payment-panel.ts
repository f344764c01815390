/**
 * What a repair's view says about its money: the status line, the payment
 * buttons, the receipts that paid it and which of them can still be refunded.
 */
import { BALANCE_TOLERANCE } from '../../core/logic/money';
import type { PaymentMethod } from '../../pos/logic/sale-record';
import { remainingRefundable, type RefundableSale } from '../../pos/logic/refund-rules';
import { isDepositLineOf, linkedRepairIdOfLine, repairShareOfTransaction, type RepairTransaction } from './repair-money';

type Money = (amount: number) => string;

export interface PaymentFigures {
  total: number;
  paid: number;
  collected: boolean;
}

/** The status line: collected or not, paid, part paid by a deposit, or unpaid. */
export function paymentStatusText({ total, paid, collected }: PaymentFigures, money: Money): string {
  const outstanding = Math.max(0, total - paid);
  if (collected) return outstanding > BALANCE_TOLERANCE ? `Collected · Outstanding ${money(outstanding)}` : `Collected · Paid ${money(paid)}`;
  if (outstanding <= BALANCE_TOLERANCE) return `Paid ${money(total)}`;
  if (paid > BALANCE_TOLERANCE) return `Deposit ${money(paid)} · Outstanding ${money(outstanding)}`;
  return `Unpaid · Outstanding ${money(outstanding)}`;
}

/** The heading of a fully paid repair. */
export function fullyPaidText({ total, paid, collected }: PaymentFigures, money: Money): string {
  if (!collected) return `Fully paid — ${money(paid)}`;
  const outstanding = Math.max(0, total - paid);
  return outstanding > BALANCE_TOLERANCE ? `Collected · Outstanding ${money(outstanding)}` : `Collected · Paid ${money(paid)}`;
}

/** The full or remaining payment button: "Take Payment…" for a device of a batch of several. */
export function takePaymentLabel(outstanding: number, paid: number, batchDevices: number, money: Money): string {
  if (batchDevices > 1) return 'Take Payment…';
  return paid > BALANCE_TOLERANCE ? `Take remaining balance of ${money(outstanding)}` : `Take full payment of ${money(outstanding)}`;
}

export function takeDepositLabel(batchDevices: number): string {
  return batchDevices > 1 ? 'Take Deposit…' : 'Take Deposit in POS';
}

/** The note of a collected repair with money still due. */
export function collectedDueNote(outstanding: number, refundsExist: boolean, paid: number, money: Money): string {
  if (refundsExist && paid > BALANCE_TOLERANCE) return `Refunds reduced net paid. Outstanding ${money(outstanding)} — you can still take payment below.`;
  return `Device collected but payment is still due (${money(outstanding)}). Use Take Payment below.`;
}

/** The refund dialog's reasons for a repair payment. */
export const REPAIR_REFUND_REASONS = ['Customer cancelled', 'Job not completed', 'Wrong charge', 'Overpayment / deposit return', 'Warranty / goodwill', 'Other'] as const;

/** The tenders the repair refund offers: the enabled ones without "mixed", cash first when enabled. */
export function repairRefundMethods(enabled: readonly PaymentMethod[]): PaymentMethod[] {
  return enabled.filter((method) => method !== 'mixed');
}

/** A payment of the repair that can still be refunded, with what is left of it. */
export interface RefundablePayment<T> {
  transaction: T;
  share: number;
  left: number;
  partlyRefunded: boolean;
}

/**
 * The repair's payments that can still be refunded, newest first: every
 * transaction but a refund whose share is above 0.009 and with more than 0.009
 * left after what its refunds and exchanges gave back.
 */
export function refundablePayments<T extends RepairTransaction & RefundableSale>(repairId: string, transactions: readonly T[], returns: readonly RefundableSale[]): RefundablePayment<T>[] {
  const result: RefundablePayment<T>[] = [];
  for (const transaction of transactions) {
    if (transaction.type === 'refund' || transaction.type === 'exchange') continue;
    const share = repairShareOfTransaction(transaction, repairId);
    if (share <= BALANCE_TOLERANCE) continue;
    const left = remainingRefundable(transaction, returns);
    if (left <= BALANCE_TOLERANCE) continue;
    const whole = remainingRefundable(transaction, []);
    result.push({ transaction, share, left, partlyRefunded: left < whole - BALANCE_TOLERANCE });
  }
  return result.sort((a, b) => String(b.transaction.created_at ?? '').localeCompare(String(a.transaction.created_at ?? '')));
}

/** Most lines a payment shows in the refund list. */
const LINES_SHOWN = 4;

/** The lines a payment shows: "Deposit", "Repair" or "Accessories", the name and the amount; "· +n more". */
export function paymentLineSummary(
  transaction: RepairTransaction,
  repairId: string,
  money: Money,
): { lines: string[]; more: string | null } {
  const items = transaction.items ?? [];
  if (!items.length) return { lines: ['No line detail on this receipt'], more: null };
  const lines = items.slice(0, LINES_SHOWN).map((item) => {
    const kind = isDepositLineOf(item, repairId)
      ? 'Deposit'
      : linkedRepairIdOfLine(item) === repairId
        ? (item as { item_kind?: string }).item_kind === 'accessory'
          ? 'Accessories'
          : 'Repair'
        : null;
    const amount = typeof item.line_total === 'number' ? item.line_total : (Number(item.unit_price) || 0) * (Number(item.qty) || 1);
    const name = (item.name ?? '').trim();
    return `${kind ? `${kind}${name ? ': ' : ''}` : ''}${name} ${money(amount)}`.trim();
  });
  return { lines, more: items.length > LINES_SHOWN ? `· +${items.length - LINES_SHOWN} more` : null };
}
