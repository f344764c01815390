import { useEffect, useState } from 'react';
import { localDb } from '../../core/data/local-store';
import { readLocalStaff } from '../../core/data/staff-directory';
import { hasPin, staffDisplayName, verifyStaffPinAgainstList, type StaffPinEntry } from '../../core/logic/staff-pin';
import { PinPad } from '../../core/views/PinPad';
import { canEditInventory, type StaffStamp } from '../logic/stock-records';
import { Dialog } from './Dialog';

/**
 * A director, admin or manager with a PIN authorises a step (deleting an
 * item). Only their PINs are accepted, whoever is signed in at the till.
 */
export function AuthorisePin({ shopId, title, onAuthorised, onClose }: { shopId: string; title: string; onAuthorised: (staff: StaffStamp) => void; onClose: () => void }) {
  const [entries, setEntries] = useState<StaffPinEntry[] | null>(null);
  useEffect(() => {
    let live = true;
    void readLocalStaff(localDb(), shopId).then((all) => {
      if (live) setEntries(all.filter((entry) => canEditInventory(entry.role) && hasPin(entry)));
    });
    return () => {
      live = false;
    };
  }, [shopId]);

  const check = async (pin: string) => {
    const result = await verifyStaffPinAgainstList(pin, entries ?? []).catch(() => ({ valid: false as const, error: 'Unable to verify' }));
    if (!result.valid) return 'error' in result && result.error ? result.error : 'Invalid PIN';
    onAuthorised({ id: result.staff.id, name: staffDisplayName(result.staff), role: result.staff.role });
    return null;
  };

  return (
    <Dialog title={title} onClose={onClose} testId="authorise-pin">
      {entries === null ? (
        <p className="hint">Loading staff…</p>
      ) : entries.length === 0 ? (
        <p className="form-error">No director, admin or manager has a staff PIN yet. Set one in Settings → Staff.</p>
      ) : (
        <>
          <p className="hint">Enter the PIN of a director, admin or manager.</p>
          <PinPad onSubmit={check} testId="authorise-pin-pad" />
        </>
      )}
    </Dialog>
  );
}
