/** "/auth/verify": opens the links of the authentication e-mails (sign-in, reset, confirmation, change, invitation). */
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import type { EmailOtpType } from '@supabase/supabase-js';
import { isPlatformOwnerEmail, isSafeNextPath } from '../logic/session-rules';
import { readVerifyParams, RESEND_COOLDOWN_SECONDS, resendCountdown, verifyErrorMessage, verifyOtpType, verifyTitle } from '../logic/sign-in-messages';
import { resendSignupEmail } from '../data/auth-helpers';
import { deployment, getSupabase } from '../data/backend-client';
import { AuthLayout, buttonStyle, Message } from './AuthLayout';

const SUCCESS_REDIRECT_MS = 800;

export function AuthVerifyPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const [link] = useState(() => readVerifyParams(location.hash, location.search));
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [cooldown, setCooldown] = useState(0);
  const started = useRef(false);
  // Only addresses of this site are followed after verification.
  const redirect = isSafeNextPath(link.redirect) ? link.redirect : '/dashboard';

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void (async () => {
      const client = getSupabase();
      if (!link.token && link.code) {
        const { error: exchangeError } = await client.auth.exchangeCodeForSession(link.code);
        if (exchangeError) return setError('This link has expired or already been used. Please request a new one.');
      } else if (!link.token) {
        return setError('No verification token found. Please check your email link or request a new one.');
      } else {
        const { error: verifyError } = await client.auth.verifyOtp({ token_hash: link.token, type: verifyOtpType(link.type) as EmailOtpType });
        if (verifyError) return setError(verifyErrorMessage(verifyError.message));
      }
      setNotice('Success!');
      timer = setTimeout(() => {
        void (async () => {
          if (link.type === 'magiclink') {
            const levels = await client.auth.mfa.getAuthenticatorAssuranceLevel().catch(() => null);
            if (levels?.data && levels.data.nextLevel === 'aal2' && levels.data.currentLevel !== 'aal2') return navigate('/login?post_oauth=1', { replace: true });
            const { data } = await client.auth.getUser();
            if (data.user && isPlatformOwnerEmail(data.user.email, deployment().platformOwnerEmail)) return navigate('/admin', { replace: true });
          }
          navigate(redirect, { replace: true });
        })();
      }, SUCCESS_REDIRECT_MS);
    })();
    return () => clearTimeout(timer);
  }, [link, navigate, redirect]);

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = setTimeout(() => setCooldown((s) => s - 1), 1000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  async function resend() {
    if (!link.email) return setError('Unable to resend automatically. Please go back to sign up.');
    const result = await resendSignupEmail(link.email);
    if (!result.success) return setError('Unable to resend. Please go back to sign up and try again.');
    setError(null);
    setNotice('A new confirmation email has been sent. Check your inbox.');
    setCooldown(RESEND_COOLDOWN_SECONDS);
  }

  return (
    <AuthLayout title={verifyTitle(link.type)}>
      <Message error={error} notice={notice} />
      {error && redirect === '/get-started' && (
        <button style={buttonStyle} type="button" disabled={cooldown > 0} onClick={() => void resend()}>
          {cooldown > 0 ? resendCountdown(cooldown) : 'Resend Confirmation Email'}
        </button>
      )}
      {error && (
        <p>
          <a href="/login">Back to sign in</a>
        </p>
      )}
    </AuthLayout>
  );
}
