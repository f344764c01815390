/** "/auth/callback": finishes a sign-in that returned from a provider or an e-mail link. */
import { useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { isPlatformOwnerEmail, isSafeNextPath } from '../logic/session-rules';
import { deployment, getSupabase } from '../data/backend-client';
import { AuthLayout, Message } from './AuthLayout';

const EXPIRED_REDIRECT_MS = 2000;

export function AuthCallbackPage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [error, setError] = useState<string | null>(null);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void (async () => {
      const failure = params.get('error');
      if (failure) return navigate(`/login?error=${encodeURIComponent(params.get('error_description') || failure)}`, { replace: true });
      const code = params.get('code');
      if (!code) return navigate('/login', { replace: true });
      const client = getSupabase();
      const { error: exchangeError } = await client.auth.exchangeCodeForSession(code);
      if (exchangeError) {
        setError('Sign-in link expired. Redirecting to login…');
        timer = setTimeout(() => navigate('/login', { replace: true }), EXPIRED_REDIRECT_MS);
        return;
      }
      const next = params.get('next');
      if (isSafeNextPath(next)) return navigate(next, { replace: true });
      const { data } = await client.auth.getUser();
      const user = data.user;
      if (!user) return navigate('/login', { replace: true });
      const profile = await client.from('user_profiles').select('is_super_admin').eq('id', user.id).maybeSingle();
      if (isPlatformOwnerEmail(user.email, deployment().platformOwnerEmail) || (profile.data as { is_super_admin?: boolean } | null)?.is_super_admin) {
        return navigate('/admin', { replace: true });
      }
      const members = await client.from('shop_members').select('shop_id').eq('user_id', user.id).limit(1);
      navigate((members.data ?? []).length ? '/dashboard' : '/get-started?oauth_new=1', { replace: true });
    })();
    return () => clearTimeout(timer);
  }, [navigate, params]);

  return (
    <AuthLayout title="Completing sign-in…">
      <Message error={error} />
    </AuthLayout>
  );
}
