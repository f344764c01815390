import { useState } from 'react';
import { PinPad } from '../../core/views/PinPad';
import { REFUND_PIN_MAX_DIGITS } from '../logic/refund-pin';
import { Modal } from './Modal';

/** "Authorise refund": the shop's refund PIN before a refund or exchange goes through. */
export function RefundPinDialog({ verify, onAuthorised, onClose }: { verify: (pin: string) => Promise<boolean>; onAuthorised: () => void; onClose: () => void }) {
  const [authorised, setAuthorised] = useState(false);
  return (
    <Modal title="Authorise refund" onClose={onClose} testId="refund-pin">
      <p>Enter the refund authorisation PIN from Settings to finalise this refund.</p>
      {authorised ? (
        <p className="form-success" role="status">
          Authorised
        </p>
      ) : (
        <PinPad
          testId="refund-pin-pad"
          maxLength={REFUND_PIN_MAX_DIGITS}
          // PINs have 4 to 8 digits: checked on Enter or "Authorise", never half typed.
          autoSubmitAt={REFUND_PIN_MAX_DIGITS}
          submitLabel="Authorise"
          onSubmit={async (pin) => {
            if (!(await verify(pin))) return 'Incorrect authorisation PIN';
            setAuthorised(true);
            onAuthorised();
            return null;
          }}
        />
      )}
    </Modal>
  );
}
