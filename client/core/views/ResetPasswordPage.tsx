/** "/auth/reset-password": sets a new password in the session the reset link opened. */
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { newPasswordError } from '../logic/sign-in-messages';
import { getSupabase } from '../data/backend-client';
import { AuthLayout, buttonStyle, fieldStyle, Message } from './AuthLayout';

const DONE_REDIRECT_MS = 2000;

export function ResetPasswordPage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [ready, setReady] = useState(false);
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      const client = getSupabase();
      const { data } = await client.auth.getSession();
      if (data.session) return setReady(true);
      const code = params.get('code');
      if (code) {
        const { error: exchangeError } = await client.auth.exchangeCodeForSession(code);
        if (exchangeError) return setError('Invalid or expired reset link. Please request a new one.');
        return setReady(true);
      }
      setError('No active reset session found. Please request a new reset link.');
    })();
  }, [params]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => navigate('/login', { replace: true }), DONE_REDIRECT_MS);
    return () => clearTimeout(timer);
  }, [notice, navigate]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const invalid = newPasswordError(password, repeat);
    if (invalid) return setError(invalid);
    setError(null);
    setBusy(true);
    const { error: updateError } = await getSupabase().auth.updateUser({ password });
    setBusy(false);
    if (updateError) return setError(updateError.message);
    setNotice('Password updated successfully! Redirecting...');
  }

  return (
    <AuthLayout title="Choose a new password">
      {ready && !notice && (
        <form onSubmit={submit} noValidate>
          <label>
            New password
            <input style={fieldStyle} type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
          <label>
            Repeat the new password
            <input style={fieldStyle} type="password" autoComplete="new-password" value={repeat} onChange={(e) => setRepeat(e.target.value)} />
          </label>
          <Message error={error} />
          <button style={buttonStyle} type="submit" disabled={busy}>
            Update password
          </button>
        </form>
      )}
      {(!ready || notice) && <Message error={error} notice={notice} />}
      {!ready && error && (
        <p>
          <a href="/forgot-password">Request a new reset link</a>
        </p>
      )}
    </AuthLayout>
  );
}
