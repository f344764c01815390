import { useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { isCreditLine, lineAfterDiscount, type BasketLine } from '../logic/basket';
import { canOrderLine, MAX_LINE_TEXT } from '../logic/basket-lines';
import { Modal } from './Modal';

export interface LineEdits {
  amount: (id: string, value: number) => void;
  variableAmount: (id: string, value: number) => void;
  discount: (id: string, type: 'fixed' | 'percent' | null, value: number) => void;
  unitDiscount: (id: string, value: number) => void;
  reset: (id: string) => void;
  rename: (id: string, text: string) => void;
  note: (id: string, text: string) => void;
  toggleOrder: (id: string) => void;
  remove: (id: string) => void;
}

/** Every edit of one basket line. */
export function LineEditor({ line, currency, edits, onClose }: { line: BasketLine; currency: string; edits: LineEdits; onClose: () => void }) {
  const money = (n: number) => formatMoneyIn(n, currency);
  const [amount, setAmount] = useState(line.qty > 0 ? (lineAfterDiscount(line) / line.qty).toFixed(2) : line.price.toFixed(2));
  const [discountType, setDiscountType] = useState<'none' | 'fixed' | 'percent'>(line.line_discount_type ?? 'none');
  const [discountValue, setDiscountValue] = useState(line.line_discount_value ? String(line.line_discount_value) : '');
  const [name, setName] = useState(line.product_detail ?? '');
  const [note, setNote] = useState(line.note ?? '');
  const credit = isCreditLine(line);

  const apply = () => {
    const typed = Number(amount);
    if (line.is_variable_price) edits.variableAmount(line.id, typed);
    else if (Number.isFinite(typed) && amount.trim() !== '' && Math.abs(typed * line.qty - lineAfterDiscount(line)) > 0.004) edits.amount(line.id, typed);
    else if (!credit) edits.discount(line.id, discountType === 'none' ? null : discountType, Number(discountValue) || 0);
    if ((line.product_detail ?? '') !== name.trim()) edits.rename(line.id, name);
    if ((line.note ?? '') !== note.trim()) edits.note(line.id, note);
    onClose();
  };

  return (
    <Modal title={line.name} onClose={onClose} testId="line-editor">
      <p className="hint">
        {line.qty} × {money(line.price)} {line.original_price !== line.price ? `(catalogue ${money(line.original_price)})` : ''}
      </p>
      <label className="field">
        {credit ? 'Credit amount' : line.is_variable_price ? 'Amount' : 'Unit sell price'}
        <input type="text" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} data-autofocus />
      </label>
      {credit || line.is_variable_price ? null : (
        <div className="pos-grid-2">
          <label className="field">
            Line discount
            <select value={discountType} onChange={(e) => setDiscountType(e.target.value as 'none' | 'fixed' | 'percent')}>
              <option value="none">None</option>
              <option value="percent">% off</option>
              <option value="fixed">Amount off the line</option>
            </select>
          </label>
          <label className="field">
            {discountType === 'percent' ? 'Percent' : 'Amount'}
            <input type="text" inputMode="decimal" disabled={discountType === 'none'} value={discountValue} onChange={(e) => setDiscountValue(e.target.value)} />
          </label>
        </div>
      )}
      <label className="field">
        Product name
        <input type="text" maxLength={MAX_LINE_TEXT} value={name} placeholder={line.base_name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        Line note (optional)
        <input type="text" maxLength={MAX_LINE_TEXT} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <div className="pos-modal-actions spread">
        <button type="button" className="danger" onClick={() => (edits.remove(line.id), onClose())}>
          Remove
        </button>
        {credit ? null : (
          <button type="button" onClick={() => (edits.reset(line.id), onClose())}>
            Reset
          </button>
        )}
        {canOrderLine(line) ? (
          <button type="button" aria-pressed={Boolean(line.to_order)} onClick={() => edits.toggleOrder(line.id)}>
            {line.to_order ? 'Ordering' : 'Order this'}
          </button>
        ) : null}
        <button type="button" className="primary" onClick={apply}>
          Done
        </button>
      </div>
    </Modal>
  );
}
