import { expect, test } from 'vitest';
import { saleChoice, salesMatchingReceipt, type ChoosableSale } from './receipt-choice';

const sale = (id: string, receipt: string, created: string, extra: Partial<ChoosableSale> = {}): ChoosableSale => ({ id, type: 'sale', receipt_number: receipt, created_at: created, total_amount: 10, items: [], ...extra });

test('a number that two sales share lists both, newest first; claims and copies are left out', () => {
  const morning = sale('a', 'RCP-261215-3f9a', '2026-12-15T09:00:00Z');
  const evening = sale('b', 'RCP-261215-3f9a', '2026-12-15T17:00:00Z');
  const claim = sale('c', 'RCP-261215-3f9a', '2026-12-15T12:00:00Z', { type: 'warranty_claim' });
  const other = sale('d', 'RCP-261215-0000', '2026-12-15T12:00:00Z');
  expect(salesMatchingReceipt([morning, evening, claim, other, morning], 'rcp-261215-3F9A').map((s) => s.id)).toEqual(['b', 'a']);
});

test('a choice tells sales apart by time, total and items', () => {
  const items = [{ name: 'Case', qty: 2 }, { name: 'Glass' }, { name: '' }, { name: 'Cable' }];
  expect(saleChoice(sale('a', 'RCP-1', '2026-12-15T09:05:00Z', { total_amount: 34.5, items }), 'GBP')).toMatchObject({ total: '£34.50', items: '2× Case, Glass, Item +1 more' });
  expect(saleChoice(sale('a', 'RCP-1', '2026-12-15T09:05:00Z')).items).toBe('No items');
});
