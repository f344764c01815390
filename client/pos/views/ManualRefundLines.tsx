import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { newId } from '../../core/data/local-store';
import { formatMoneyIn } from '../../core/logic/format';
import { roundMoney } from '../../core/logic/money';
import type { TillStockItem } from '../logic/basket-lines';
import type { TillButton } from '../logic/catalogue';
import type { ManualRefundLine, StockDisposition } from '../logic/refund-records';
import { searchMatches } from '../logic/search';
import { loadTillCatalogue } from '../data/till-store';
import { PriceKeypad, type KeypadRequest } from './PriceKeypad';

/** Search results shown at a time. */
const RESULTS_SHOWN = 8;

export const DISPOSITIONS: ReadonlyArray<{ value: StockDisposition; label: string; hint: string }> = [
  { value: 'restock', label: 'Replenish stock', hint: 'Return to sellable inventory' },
  { value: 'faulty', label: 'Faulty — no restock', hint: 'Audit only; stock unchanged' },
  { value: 'supplier', label: 'Return to supplier', hint: 'Do not restock; mark for supplier return' },
];

interface Props {
  shopId: string;
  currency: string;
  lines: readonly ManualRefundLine[];
  onLines: (lines: ManualRefundLine[]) => void;
  disposition: StockDisposition;
  onDisposition: (disposition: StockDisposition) => void;
}

/** The lines of a refund without receipt: stock items and till buttons by search, or free-text lines. */
export function ManualRefundLines({ shopId, currency, lines, onLines, disposition, onDisposition }: Props) {
  const money = (n: number) => formatMoneyIn(n, currency);
  const [items, setItems] = useState<TillStockItem[]>([]);
  const [buttons, setButtons] = useState<TillButton[]>([]);
  const [query, setQuery] = useState('');
  const deferred = useDeferredValue(query);
  const [keypad, setKeypad] = useState<KeypadRequest | null>(null);
  const [freeName, setFreeName] = useState('');
  const [freeAmount, setFreeAmount] = useState('');
  const [freeCategory, setFreeCategory] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void loadTillCatalogue(shopId)
      .then((catalogue) => {
        if (!live) return;
        setItems(catalogue.items);
        // A button that sells a stock item is offered as that item (with its stock), not as a service.
        setButtons(catalogue.buttons.filter((b) => b.type !== 'folder' && b.is_active !== false && !catalogue.itemsByButton.get(b.id)?.length));
      })
      .catch((failure: unknown) => console.warn('[SaleRefund] Catalogue could not be read:', failure));
    return () => {
      live = false;
    };
  }, [shopId]);

  const found = useMemo(() => {
    if (!deferred.trim()) return [];
    const stock = items.filter((item) => searchMatches(deferred, item.item_name, item.barcode, item.category)).map((item) => ({ kind: 'item' as const, item }));
    const services = buttons.filter((button) => searchMatches(deferred, button.name, button.barcode)).map((button) => ({ kind: 'button' as const, button }));
    return [...stock, ...services].slice(0, RESULTS_SHOWN);
  }, [buttons, deferred, items]);

  const add = (line: ManualRefundLine) => {
    onLines([...lines, line]);
    setQuery('');
  };

  const pickItem = (item: TillStockItem) =>
    setKeypad({
      title: item.item_name,
      subtitle: 'Amount to refund per unit',
      defaultPrice: Math.abs(Number(item.retail_price) || 0),
      defaultTaxIncluded: item.tax_included !== false,
      allowZero: false,
      onConfirm: (price, _tax, qty) => {
        setKeypad(null);
        add({ id: item.id, name: item.item_name, qty, unit_price: Math.abs(price), cost_price: Number(item.cost_price) || 0, barcode: item.barcode ?? null, category: item.category ?? null, source: 'inventory', stock_disposition: disposition });
      },
    });

  const pickButton = (button: TillButton) =>
    setKeypad({
      title: button.name,
      subtitle: 'Amount to refund per unit',
      defaultPrice: Math.abs(Number(button.price) || 0),
      defaultTaxIncluded: button.tax_included !== false,
      allowZero: false,
      onConfirm: (price, _tax, qty) => {
        setKeypad(null);
        add({ id: `manual-${newId()}`, name: button.name, qty, unit_price: Math.abs(price), cost_price: Number(button.cost_price) || 0, barcode: button.barcode ?? null, category: null, source: 'service', stock_disposition: disposition });
      },
    });

  const addFreeText = () => {
    const amount = Number(freeAmount.replace(/[^\d.]/g, ''));
    if (!freeName.trim() || !freeAmount.trim() || !Number.isFinite(amount) || amount <= 0) {
      setError('Enter a description and amount for the manual line.');
      return;
    }
    setError(null);
    add({ id: `manual-${newId()}`, name: freeName.trim(), qty: 1, unit_price: roundMoney(amount), category: freeCategory.trim() || null, source: 'manual', stock_disposition: disposition });
    setFreeName('');
    setFreeAmount('');
    setFreeCategory('');
  };

  return (
    <div className="refund-manual" data-testid="manual-refund">
      <p className="hint">Use when the original receipt cannot be found. Link products to update stock, or add a free-text service/amount line.</p>
      <label className="field">
        Stock handling (linked products)
        <select value={disposition} onChange={(e) => onDisposition(e.target.value as StockDisposition)} data-testid="manual-disposition">
          {DISPOSITIONS.map((d) => (
            <option key={d.value} value={d.value}>
              {d.label} — {d.hint}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        Find a product or service
        <input value={query} onChange={(e) => setQuery(e.target.value)} placeholder="Search name or barcode…" data-testid="manual-search" />
      </label>
      {found.length ? (
        <div className="pos-choice-list">
          {found.map((entry) =>
            entry.kind === 'item' ? (
              <button key={`i-${entry.item.id}`} type="button" onClick={() => pickItem(entry.item)}>
                {entry.item.item_name} <span className="hint">{money(Number(entry.item.retail_price) || 0)} · stock</span>
              </button>
            ) : (
              <button key={`b-${entry.button.id}`} type="button" onClick={() => pickButton(entry.button)}>
                {entry.button.name} <span className="hint">{money(Number(entry.button.price) || 0)} · service</span>
              </button>
            ),
          )}
        </div>
      ) : null}
      <fieldset className="pos-fieldset">
        <legend>Free-text line</legend>
        <div className="refund-free-line">
          <input value={freeName} onChange={(e) => setFreeName(e.target.value)} placeholder="Description" aria-label="Description" />
          <input value={freeAmount} onChange={(e) => setFreeAmount(e.target.value)} inputMode="decimal" placeholder="Amount" aria-label="Amount" />
          <input value={freeCategory} onChange={(e) => setFreeCategory(e.target.value)} placeholder="Category (optional)" aria-label="Category" />
          <button type="button" onClick={addFreeText}>
            Add line
          </button>
        </div>
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
      </fieldset>
      {lines.length ? (
        <ul className="refund-lines">
          {lines.map((line, index) => (
            <li key={line.id} className="refund-line">
              <span className="refund-line-name">
                {line.name} <span className="hint">× {line.qty}</span>
              </span>
              {line.source === 'inventory' ? (
                <select
                  aria-label={`Stock handling for ${line.name}`}
                  value={line.stock_disposition}
                  onChange={(e) => onLines(lines.map((l, i) => (i === index ? { ...l, stock_disposition: e.target.value as StockDisposition } : l)))}
                >
                  {DISPOSITIONS.map((d) => (
                    <option key={d.value} value={d.value}>
                      {d.label}
                    </option>
                  ))}
                </select>
              ) : (
                <span className="hint">{line.source === 'manual' ? 'Free text' : 'Service'}</span>
              )}
              <strong className="refund-line-amount">{money(roundMoney(line.unit_price * line.qty))}</strong>
              <button type="button" className="icon-button" aria-label={`Remove ${line.name}`} onClick={() => onLines(lines.filter((_, i) => i !== index))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {keypad ? <PriceKeypad request={keypad} currency={currency} onClose={() => setKeypad(null)} /> : null}
    </div>
  );
}
