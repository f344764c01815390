/** "/login": password or magic link, the two-factor step, resend confirmation, errors passed back in the address. */
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { isPlatformOwnerEmail } from '../logic/session-rules';
import { isEmailNotConfirmed, loginAddressError, resendCountdown, RESEND_COOLDOWN_SECONDS } from '../logic/sign-in-messages';
import { sendMagicLink, resendSignupEmail } from '../data/auth-helpers';
import { useOAuthProviders } from '../data/auth-providers';
import { deployment, getSupabase, isDesktopShell, pageOrigin } from '../data/backend-client';
import { useSession } from '../data/session-context';
import { SESSION_KEYS } from '../data/session-controller';
import { AuthLayout, buttonStyle, fieldStyle, linkButtonStyle, Message } from './AuthLayout';

type Mode = 'signin' | 'mfa';

/** Where a signed-in user goes next: two-factor first, then the platform console or the shop. */
async function afterSignIn(): Promise<{ kind: 'mfa'; factorId: string; challengeId: string } | { kind: 'admin' } | { kind: 'shop' } | { kind: 'error'; message: string }> {
  const client = getSupabase();
  const { data: sessionData, error: sessionError } = await client.auth.getSession();
  if (sessionError) return { kind: 'error', message: 'Authentication check failed.' };
  const user = sessionData.session?.user;
  if (!user) return { kind: 'error', message: 'Session not found. Please sign in again.' };
  const levels = await client.auth.mfa.getAuthenticatorAssuranceLevel().catch(() => null);
  if (levels?.data && levels.data.currentLevel !== 'aal2') {
    const factors = await client.auth.mfa.listFactors().catch(() => null);
    const factor = factors?.data?.totp?.find((f) => f.status === 'verified');
    if (factor) {
      const challenge = await client.auth.mfa.challenge({ factorId: factor.id });
      if (challenge.error) return { kind: 'error', message: challenge.error.message };
      return { kind: 'mfa', factorId: factor.id, challengeId: challenge.data.id };
    }
  }
  if (isPlatformOwnerEmail(user.email, deployment().platformOwnerEmail)) return { kind: 'admin' };
  const profile = await client.from('user_profiles').select('is_super_admin').eq('id', user.id).maybeSingle();
  if ((profile.data as { is_super_admin?: boolean } | null)?.is_super_admin) return { kind: 'admin' };
  return { kind: 'shop' };
}

export function LoginPage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const session = useSession();
  // Errors passed back in the address are read once, on arrival.
  const [fromAddress] = useState(() => loginAddressError(params));
  const [mode, setMode] = useState<Mode>('signin');
  const [method, setMethod] = useState<'password' | 'magic'>('password');
  const [email, setEmail] = useState(fromAddress?.email ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [keepSignedIn, setKeepSignedIn] = useState(() => localStorage.getItem(SESSION_KEYS.keepSignedIn) !== 'false');
  const [error, setError] = useState<string | null>(fromAddress?.message ?? null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [offerResend, setOfferResend] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  const [signedIn, setSignedIn] = useState(false);
  const challenge = useRef<{ factorId: string; challengeId: string } | null>(null);
  const providers = useOAuthProviders();
  const addressRead = useRef(false);

  // The address goes back to "/login" so the error shows only once.
  useEffect(() => {
    if (addressRead.current) return;
    addressRead.current = true;
    const postOAuth = params.get('post_oauth') === '1';
    if (fromAddress || postOAuth) navigate('/login', { replace: true });
    if (postOAuth) void route();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the address is read once, on arrival
  }, []);

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = setTimeout(() => setCooldown((s) => s - 1), 1000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  // Once the shops are known, go on to the active shop or the picker.
  useEffect(() => {
    if (!signedIn || session.loading || !session.shopsReady || !session.user) return;
    if (session.activeShop) navigate('/dashboard', { replace: true });
    else if (session.shops.length) navigate('/select-shop', { replace: true });
    else navigate('/get-started', { replace: true });
  }, [signedIn, session.loading, session.shopsReady, session.user, session.activeShop, session.shops.length, navigate]);

  async function route() {
    const next = await afterSignIn();
    if (next.kind === 'error') setError(next.message);
    else if (next.kind === 'mfa') {
      challenge.current = { factorId: next.factorId, challengeId: next.challengeId };
      setCode('');
      setMode('mfa');
    } else if (next.kind === 'admin') navigate('/admin', { replace: true });
    else {
      setNotice('Signed in — loading your shop…');
      setSignedIn(true);
    }
  }

  async function submitPassword(event: FormEvent) {
    event.preventDefault();
    setError(null);
    setNotice(null);
    setOfferResend(false);
    if (!email.trim()) return setError('Please enter your email address.');
    if (method === 'magic') return submitMagicLink();
    if (!password) return setError('Please enter your password.');
    setBusy(true);
    try {
      const { error: signInError } = await getSupabase().auth.signInWithPassword({ email: email.trim(), password });
      if (signInError) {
        if (isEmailNotConfirmed(signInError)) {
          setError('Please confirm your email address before signing in.');
          setOfferResend(true);
        } else setError(signInError.message);
        return;
      }
      localStorage.setItem(SESSION_KEYS.keepSignedIn, keepSignedIn ? 'true' : 'false');
      await route();
    } catch (caught) {
      setError(caught instanceof Error ? caught.message : String(caught));
    } finally {
      setBusy(false);
    }
  }

  async function submitMagicLink() {
    setBusy(true);
    const result = await sendMagicLink(email);
    setBusy(false);
    if (result.success) setNotice('Magic link sent! Check your email and click the link to sign in.');
    else setError('Failed to send magic link.');
  }

  async function submitCode(event: FormEvent) {
    event.preventDefault();
    setError(null);
    if (code.trim().length !== 6) return setError('Please enter a valid 6-digit code.');
    const current = challenge.current;
    if (!current) return setError('Verification failed.');
    setBusy(true);
    const { error: verifyError } = await getSupabase().auth.mfa.verify({ factorId: current.factorId, challengeId: current.challengeId, code: code.trim() });
    setBusy(false);
    if (verifyError) return setError(verifyError.message || 'Verification failed.');
    await route();
  }

  async function resend() {
    setError(null);
    if (!email.trim()) return setError('Please enter your email address first.');
    const result = await resendSignupEmail(email);
    if (!result.success) return setError('Failed to resend confirmation email.');
    setNotice('Confirmation email sent! Check your inbox and click the link to verify your account.');
    setCooldown(RESEND_COOLDOWN_SECONDS);
  }

  async function oauth(provider: 'google' | 'azure') {
    setError(null);
    if (isDesktopShell()) {
      setError('Google and Microsoft sign-in are not available in the desktop app. Please use your email and password instead.');
      return;
    }
    try {
      const { error: oauthError } = await getSupabase().auth.signInWithOAuth({
        provider,
        options: {
          redirectTo: `${pageOrigin()}/auth/callback`,
          ...(provider === 'azure' ? { scopes: 'openid profile email' } : {}),
          queryParams: { prompt: 'select_account' },
        },
      });
      if (oauthError) setError(oauthError.message || 'OAuth sign-in failed.');
    } catch (caught) {
      setError((caught instanceof Error && caught.message) || 'OAuth sign-in failed.');
    }
  }

  if (mode === 'mfa') {
    return (
      <AuthLayout title="Two-Factor Authentication">
        <form onSubmit={submitCode}>
          <label>
            Enter the 6-digit code from your authenticator app
            <input style={fieldStyle} inputMode="numeric" autoComplete="one-time-code" placeholder="000000" maxLength={6} value={code} onChange={(e) => setCode(e.target.value)} />
          </label>
          <Message error={error} notice={notice} />
          <button style={buttonStyle} type="submit" disabled={busy}>
            Verify
          </button>
        </form>
        <button style={linkButtonStyle} type="button" onClick={() => setMode('signin')}>
          Sign in with a backup code
        </button>{' '}
        ·{' '}
        <button style={linkButtonStyle} type="button" onClick={() => setMode('signin')}>
          Back to sign in
        </button>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout title="Sign in to your organisation">
      <div role="tablist" style={{ display: 'flex', gap: '1rem', marginBottom: '1rem' }}>
        <button type="button" role="tab" aria-selected={method === 'password'} style={linkButtonStyle} onClick={() => setMethod('password')}>
          Password
        </button>
        <button type="button" role="tab" aria-selected={method === 'magic'} style={linkButtonStyle} onClick={() => setMethod('magic')}>
          Magic Link
        </button>
      </div>
      <form onSubmit={submitPassword} noValidate>
        <label>
          Email
          <input style={fieldStyle} type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        {method === 'password' && (
          <label>
            Password
            <input style={fieldStyle} type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
        )}
        <label style={{ display: 'flex', alignItems: 'center', gap: '0.5rem', marginBottom: '1rem' }}>
          <input type="checkbox" style={{ width: 'auto', margin: 0 }} checked={keepSignedIn} onChange={(e) => setKeepSignedIn(e.target.checked)} />
          <span>Keep me signed in</span>
        </label>
        <Message error={error} notice={notice} />
        <button style={buttonStyle} type="submit" disabled={busy}>
          {method === 'password' ? 'Sign in' : 'Send magic link'}
        </button>
      </form>
      {offerResend && (
        <button style={{ ...buttonStyle, background: '#374151' }} type="button" disabled={cooldown > 0} onClick={() => void resend()}>
          {cooldown > 0 ? resendCountdown(cooldown) : 'Resend confirmation email'}
        </button>
      )}
      {/* Only the providers the server has switched on: any other would end in "provider is not enabled". */}
      {providers.google ? (
        <button style={{ ...buttonStyle, background: '#fff', color: '#111827', border: '1px solid #d1d5db' }} type="button" onClick={() => void oauth('google')}>
          Sign in with Google
        </button>
      ) : null}
      {providers.azure ? (
        <button style={{ ...buttonStyle, background: '#fff', color: '#111827', border: '1px solid #d1d5db' }} type="button" onClick={() => void oauth('azure')}>
          Sign in with Microsoft
        </button>
      ) : null}
      <p>
        <a href="/forgot-password">Forgot your password?</a>
      </p>
      <p data-testid="get-started-link">
        New to Tillora POS? <Link to="/get-started">Create an account</Link>
      </p>
    </AuthLayout>
  );
}
