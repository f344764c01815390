import type { ReactNode } from 'react';
import { saleChoice } from '../logic/receipt-choice';
import type { Sale } from '../data/refunds';
import { Modal } from './Modal';

interface Props {
  receiptText: string;
  onReceiptText: (text: string) => void;
  onFind: (code: string) => void;
  recent: readonly Sale[] | null;
  chosenId: string | null;
  onChoose: (sale: Sale) => void;
  currency: string;
  /** Between the receipt field and the list (the manual refund switch). */
  children?: ReactNode;
}

/** The receipt field and the shop's recent sales, as refunds and exchanges find their sale. */
export function SaleFinder({ receiptText, onReceiptText, onFind, recent, chosenId, onChoose, currency, children }: Props) {
  return (
    <section className="refund-find">
      <div className="refund-find-bar">
        <input
          value={receiptText}
          placeholder="Enter receipt number or scan barcode..."
          onChange={(e) => onReceiptText(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && onFind(receiptText)}
          aria-label="Receipt number"
          data-testid="refund-receipt"
        />
        <button type="button" onClick={() => onFind(receiptText)}>
          Find
        </button>
      </div>
      {children}
      {recent ? (
        <ul className="refund-recent" aria-label="Recent sales">
          {recent.map((row) => {
            const choice = saleChoice(row, currency);
            return (
              <li key={row.id}>
                <button type="button" className={row.id === chosenId ? 'chosen' : undefined} onClick={() => onChoose(row)}>
                  <strong>{choice.receipt}</strong>
                  <span className="hint">{row.type === 'sale' ? choice.when : `${choice.when} · ${row.type.replace('_', ' ')}`}</span>
                  <span className="refund-recent-total">{choice.total}</span>
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}

/** "Which sale?": receipt numbers repeat, so a number that names several sales lets the user choose. */
export function SaleChooser({ sales, currency, onChoose, onClose }: { sales: readonly Sale[]; currency: string; onChoose: (sale: Sale) => void; onClose: () => void }) {
  return (
    <Modal title="Which sale?" onClose={onClose} testId="refund-pick-sale">
      <p className="hint">More than one sale has this receipt number. Choose by time, total and items.</p>
      <div className="pos-choice-list">
        {sales.map((row) => {
          const choice = saleChoice(row, currency);
          return (
            <button key={row.id} type="button" onClick={() => onChoose(row)}>
              <strong>{choice.receipt}</strong> · {choice.when} · {choice.total}
              <span className="hint"> {choice.items}</span>
            </button>
          );
        })}
      </div>
    </Modal>
  );
}
