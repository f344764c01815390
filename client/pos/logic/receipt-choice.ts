/**
 * Receipt numbers repeat: four hex digits a day give a few repeats among a
 * busy shop's sales. A typed or scanned number can therefore name several
 * sales, and the user chooses among them by time, total and items.
 */
import { formatDateTime, formatMoneyIn } from '../../core/logic/format';
import { receiptMatches } from '../../core/logic/scan-classify';

/** A sale as the chooser lists it. */
export interface ChoosableSale {
  id: string;
  type: string;
  receipt_number?: string | null;
  created_at?: string | null;
  total_amount?: number | null;
  items?: ReadonlyArray<{ name?: string | null; qty?: number | null }> | null;
}

/** Every sale the code names (warranty claims never), one per id, newest first. */
export function salesMatchingReceipt<T extends ChoosableSale>(sales: readonly T[], code: string): T[] {
  const byId = new Map<string, T>();
  for (const sale of sales) {
    if (sale.type === 'warranty_claim' || byId.has(sale.id)) continue;
    if (receiptMatches(sale.receipt_number ?? '', code)) byId.set(sale.id, sale);
  }
  return [...byId.values()].sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
}

/** Most item names a choice shows before "+<n> more". */
const NAMES_SHOWN = 3;

export interface SaleChoice {
  id: string;
  receipt: string;
  when: string;
  total: string;
  items: string;
}

/** What tells sales with the same receipt number apart: when, how much and what. */
export function saleChoice(sale: ChoosableSale, currency?: string | null): SaleChoice {
  const items = sale.items ?? [];
  const names = items.slice(0, NAMES_SHOWN).map((item) => {
    const qty = Number(item.qty) || 1;
    return `${qty > 1 ? `${qty}× ` : ''}${(item.name ?? '').trim() || 'Item'}`;
  });
  const more = items.length > NAMES_SHOWN ? ` +${items.length - NAMES_SHOWN} more` : '';
  return {
    id: sale.id,
    receipt: sale.receipt_number ?? '',
    when: formatDateTime(sale.created_at),
    total: formatMoneyIn(Number(sale.total_amount) || 0, currency),
    items: names.length ? `${names.join(', ')}${more}` : 'No items',
  };
}
