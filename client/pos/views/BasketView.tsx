import { formatMoneyIn } from '../../core/logic/format';
import { SCAN_FIELD_ATTRIBUTE } from '../../core/views/scanner-listener';
import { isCreditLine, lineAfterDiscount, lineVatNote, vatLabel, type BasketLine, type BasketTotals } from '../logic/basket';

interface Props {
  lines: readonly BasketLine[];
  totals: BasketTotals;
  vatRate: number;
  currency: string;
  promoCode: string | null;
  staffName: string | null;
  onQty: (id: string, delta: number) => void;
  onEdit: (id: string) => void;
  onClear: () => void;
  onTradeIn: () => void;
  onCheckout: () => void;
  onManualCode: (code: string) => void;
}

/** The basket: its lines with their edits, the totals, and the way to checkout. */
export function BasketView(props: Props) {
  const { lines, totals, currency } = props;
  const money = (n: number) => formatMoneyIn(n, currency);
  const withScanAttribute = { [SCAN_FIELD_ATTRIBUTE]: '' };
  return (
    <aside className="pos-basket" aria-label="Basket" data-testid="pos-basket">
      <input
        type="text"
        className="pos-manual-code"
        placeholder="Tap here to type barcode — scanner works without tapping"
        aria-label="Barcode"
        data-testid="pos-barcode-field"
        {...withScanAttribute}
        onKeyDown={(event) => {
          if (event.key !== 'Enter') return;
          const field = event.currentTarget;
          const code = field.value.trim();
          field.value = '';
          if (code) props.onManualCode(code);
        }}
      />
      <div className="pos-basket-head">
        <h2>Basket</h2>
        <span className="hint">{props.staffName ? `Serving: ${props.staffName}` : 'No salesperson'}</span>
      </div>
      <ul className="pos-lines">
        {lines.length === 0 ? <li className="hint pos-empty">Scan, search or tap a product to start a sale.</li> : null}
        {lines.map((line) => {
          const after = lineAfterDiscount(line);
          const unit = line.qty > 0 ? after / line.qty : line.price;
          const saved = line.price * line.qty - after;
          return (
            <li key={line.id} className={`pos-line${isCreditLine(line) ? ' credit' : ''}`} data-testid="pos-line">
              <button type="button" className="pos-line-main" onClick={() => props.onEdit(line.id)}>
                <span className="pos-line-name">
                  {line.name}
                  {line.to_order ? <span className="pos-badge">To order</span> : null}
                </span>
                <span className="pos-line-detail">
                  {line.is_variable_price && line.price === 0 ? 'No cost' : money(unit)}
                  {unit < line.original_price - 0.004 && !isCreditLine(line) ? <s className="hint"> {money(line.original_price)}</s> : null}
                  <span className="hint"> · {lineVatNote(line)}</span>
                  {saved > 0.004 && !isCreditLine(line) ? <span className="pos-saved"> · Saved {money(saved)}</span> : null}
                </span>
                {line.note ? <span className="hint pos-line-note">{line.note}</span> : null}
              </button>
              <div className="pos-qty">
                <button type="button" aria-label={`One less ${line.name}`} onClick={() => props.onQty(line.id, -1)}>
                  −
                </button>
                <span aria-label="Quantity">{line.qty}</span>
                <button type="button" aria-label={`One more ${line.name}`} onClick={() => props.onQty(line.id, 1)} disabled={isCreditLine(line)}>
                  +
                </button>
              </div>
              <span className="pos-line-total">{money(after)}</span>
            </li>
          );
        })}
      </ul>
      <dl className="pos-totals" data-testid="pos-totals">
        <dt>Subtotal</dt>
        <dd>{money(totals.subtotal)}</dd>
        {totals.totalDiscount > 0 ? (
          <>
            <dt>Discounts{props.promoCode ? ` (incl. promo ${props.promoCode})` : ''}</dt>
            <dd>−{money(totals.totalDiscount)}</dd>
          </>
        ) : null}
        <dt>{vatLabel(props.vatRate, lines, { salesOnlySuffix: totals.hasTradeIn })}</dt>
        <dd>{money(totals.hasTradeIn ? totals.saleVat : totals.vat)}</dd>
        <dt className="pos-total-label">{totals.total < 0 ? 'Owed to customer' : 'Total'}</dt>
        <dd className="pos-total" data-testid="pos-total">
          {money(Math.abs(totals.total))}
        </dd>
      </dl>
      <div className="pos-basket-actions">
        <button type="button" onClick={props.onClear} disabled={lines.length === 0}>
          Clear
        </button>
        <button type="button" onClick={props.onTradeIn}>
          Trade-in
        </button>
        <button type="button" className="primary pos-checkout" onClick={props.onCheckout}>
          Checkout
        </button>
      </div>
    </aside>
  );
}
