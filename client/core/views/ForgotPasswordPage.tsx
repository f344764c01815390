/** "/forgot-password": sends the password reset e-mail. */
import { useState, type FormEvent } from 'react';
import { sendPasswordReset } from '../data/auth-helpers';
import { AuthLayout, buttonStyle, fieldStyle, Message } from './AuthLayout';

export function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    setNotice(null);
    if (!email.trim()) return setError('Please enter your email address.');
    setBusy(true);
    const result = await sendPasswordReset(email);
    setBusy(false);
    // The answer never tells whether the address has an account.
    if (result.success) setNotice("If an account exists with that email, you'll receive a password reset link shortly.");
    else setError('Failed to send reset email.');
  }

  return (
    <AuthLayout title="Reset your password">
      <form onSubmit={submit} noValidate>
        <label>
          Email
          <input style={fieldStyle} type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <Message error={error} notice={notice} />
        <button style={buttonStyle} type="submit" disabled={busy}>
          Send reset link
        </button>
      </form>
      <p>
        <a href="/login">Back to sign in</a>
      </p>
    </AuthLayout>
  );
}
