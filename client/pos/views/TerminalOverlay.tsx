import type { TerminalState } from '../data/complete-sale';

/** The card terminal step of a sale: waiting, approved, cancelled or refused. */
export function TerminalOverlay({ state, onCancel, onRetry, onSwitchToCash, onClose }: { state: TerminalState; onCancel: () => void; onRetry: () => void; onSwitchToCash: () => void; onClose: () => void }) {
  return (
    <div className="pos-modal-backdrop terminal" data-testid="terminal-overlay">
      <div className="pos-modal terminal-card" role="alertdialog" aria-live="assertive">
        {state.phase === 'waiting' ? (
          <>
            <div className="terminal-spinner" aria-hidden="true" />
            <h2>Waiting for Customer</h2>
            <p>Amount sent to terminal. Ask customer to insert or tap card.</p>
            <button type="button" onClick={onCancel}>
              Cancel on Terminal
            </button>
          </>
        ) : state.phase === 'approved' ? (
          <h2 className="form-success">Payment Approved</h2>
        ) : state.phase === 'cancelled' ? (
          <h2>Payment Cancelled</h2>
        ) : (
          <>
            <h2 className="form-error">{state.message || 'Payment failed'}</h2>
            <div className="pos-modal-actions">
              <button type="button" onClick={onClose}>
                Close
              </button>
              <button type="button" onClick={onSwitchToCash}>
                Switch to Cash
              </button>
              <button type="button" className="primary" onClick={onRetry}>
                Try Again
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
