/** A PIN box that keeps only digits, at most four, whether typed or pasted. */
import { pinDigits } from '../logic/staff-record';

export function PinField({ label, hint, value, onChange, autoFocus }: { label: string; hint: string; value: string; onChange: (pin: string) => void; autoFocus?: boolean }) {
  return (
    <label>
      {label}
      {/* No maxLength: a pasted "12a34" must reach the filter whole to become "1234". */}
      <input type="password" inputMode="numeric" autoComplete="new-password" placeholder={hint} aria-describedby={undefined} value={value} onChange={(e) => onChange(pinDigits(e.target.value))} autoFocus={autoFocus} />
      <small className="hint">{hint}</small>
    </label>
  );
}
