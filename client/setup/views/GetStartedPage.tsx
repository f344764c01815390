import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, Navigate, useLocation, useNavigate } from 'react-router';
import { setAppPin } from '../../core/data/app-pin-store';
import { pageApiAccess } from '../../core/data/api-access';
import { useOAuthProviders } from '../../core/data/auth-providers';
import { getSupabase, isDesktopShell, pageOrigin } from '../../core/data/backend-client';
import { readKey, removeKey, writeKey } from '../../core/data/device-storage';
import { useSession } from '../../core/data/session-context';
import { shopTypeProfile } from '../../core/logic/shop-type-profiles';
import { APP_PIN_CHANGED_EVENT } from '../../core/views/AppLock';
import { createShop } from '../data/create-shop';
import {
  appPinSetupError,
  BUSINESS_TYPES,
  DEFAULT_BUSINESS_TYPE,
  draftFor,
  DRAFT_KEY,
  existingShopsRedirect,
  finishDestination,
  openingStep,
  parseDraft,
  shopNameError,
  signUpError,
  type OnboardingStep,
} from '../logic/onboarding';

/** The pause after a success message before the page moves on. */
const MOVE_ON_MS = 1_200;

type Opening = { redirect: string } | { step: OnboardingStep; businessType: string; shopName: string };

/** "Get started": account, kind of business, shop name, and an optional device PIN. */
export function GetStartedPage() {
  const session = useSession();
  const location = useLocation();
  const navigate = useNavigate();
  const params = new URLSearchParams(location.search);
  const createShopMode = params.get('create_shop') === '1';
  const oauthNew = params.get('oauth_new') === '1';

  // Where the page opens is decided once, when the session and the shop list are known.
  const known = !session.loading && (!session.user || session.shopsReady);
  const [opening, setOpening] = useState<Opening | null>(null);
  if (opening === null && known) {
    const draft = parseDraft(readKey(DRAFT_KEY));
    const first = openingStep({ signedIn: Boolean(session.user), isPlatformStaff: session.isOwner || session.isAdmin, createShop: createShopMode, draft });
    const onward = session.user && !('redirect' in first) ? existingShopsRedirect({ createShop: createShopMode, shopCount: session.shops.length, hasActiveShop: Boolean(session.activeShop) }) : null;
    setOpening(
      'redirect' in first
        ? first
        : onward
          ? { redirect: onward }
          : { step: first.step, businessType: draft?.businessType ?? DEFAULT_BUSINESS_TYPE, shopName: draft?.shopName ?? '' },
    );
  }

  // A new account from a provider arrives with oauth_new=1: the marker leaves the address.
  useEffect(() => {
    if (!oauthNew) return;
    const rest = new URLSearchParams(location.search);
    rest.delete('oauth_new');
    const query = rest.toString();
    navigate(`${location.pathname}${query ? `?${query}` : ''}`, { replace: true });
  }, [location.pathname, location.search, navigate, oauthNew]);

  if (!opening) {
    return (
      <main className="onboarding" data-testid="get-started">
        <p>Connecting…</p>
      </main>
    );
  }
  if ('redirect' in opening) return <Navigate to={opening.redirect} replace />;
  return <Onboarding initial={opening} />;
}

function Onboarding({ initial }: { initial: { step: OnboardingStep; businessType: string; shopName: string } }) {
  const session = useSession();
  const navigate = useNavigate();
  const [step, setStep] = useState<OnboardingStep>(initial.step);
  const [businessType, setBusinessType] = useState(initial.businessType);
  const [shopName, setShopName] = useState(initial.shopName);
  const moveOn = useRef<ReturnType<typeof setTimeout> | null>(null);
  const signedIn = Boolean(session.user);

  // The middle steps are kept across reloads while signed in.
  useEffect(() => {
    const draft = draftFor(step, businessType, shopName);
    if (signedIn && draft) writeKey(DRAFT_KEY, JSON.stringify(draft));
  }, [businessType, shopName, signedIn, step]);

  useEffect(
    () => () => {
      if (moveOn.current) clearTimeout(moveOn.current);
    },
    [],
  );

  const later = (action: () => void) => {
    if (moveOn.current) clearTimeout(moveOn.current);
    moveOn.current = setTimeout(action, MOVE_ON_MS);
  };

  return (
    <main className="onboarding" data-testid="get-started" data-step={step}>
      <h1>Tillora POS</h1>
      {step === 'signup' ? <SignUpStep onSignedUp={() => setStep('business-type')} /> : null}
      {step === 'business-type' ? <BusinessTypeStep value={businessType} onChange={setBusinessType} onContinue={() => setStep('create-shop')} /> : null}
      {step === 'create-shop' ? (
        <CreateShopStep
          businessType={businessType}
          shopName={shopName}
          onShopName={setShopName}
          onBack={() => setStep('business-type')}
          onCreated={() => {
            removeKey(DRAFT_KEY);
            later(() => setStep('set-pin'));
          }}
        />
      ) : null}
      {step === 'set-pin' ? <SetPinStep onFinished={() => later(() => navigate(finishDestination(session.shops.length), { replace: true }))} onSkip={() => navigate(finishDestination(session.shops.length), { replace: true })} /> : null}
      <nav className="onboarding-links">
        {signedIn ? null : <Link to="/login">Already have an account? Sign in</Link>}
        {signedIn ? null : <Link to="/login">Log In to Existing Account</Link>}
        <Link to="/">Back to home</Link>
        {signedIn ? (
          <button
            type="button"
            className="link-button"
            onClick={() => {
              void session.signOut().then(() => navigate('/', { replace: true }));
            }}
          >
            Sign Out
          </button>
        ) : null}
        <Link to="/terms-of-service">Terms of Service</Link>
        <Link to="/privacy-policy">Privacy Policy</Link>
      </nav>
    </main>
  );
}

function SignUpStep({ onSignedUp }: { onSignedUp: () => void }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ title?: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setNotice(null);
    const problem = signUpError(email, password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      const { data, error: signUpFailure } = await getSupabase().auth.signUp({
        email: email.trim(),
        password,
        options: { emailRedirectTo: `${pageOrigin()}/login` },
      });
      if (signUpFailure) {
        setError(signUpFailure.message || 'Sign up failed');
      } else if (data.user && Array.isArray(data.user.identities) && data.user.identities.length === 0) {
        setNotice({ title: 'Account Already Exists', text: 'This email is already registered. Please log in instead.' });
      } else if (data.session) {
        onSignedUp();
      } else {
        setNotice({ title: 'Almost there!', text: "We've sent a confirmation email. Click the link in the email to verify your account, then come back to continue." });
      }
    } catch (caught) {
      setError((caught instanceof Error && caught.message) || 'Sign up failed');
    } finally {
      setBusy(false);
    }
  };

  const providers = useOAuthProviders();

  const oauth = async (provider: 'google' | 'azure') => {
    setError(null);
    if (isDesktopShell()) {
      setError('Google and Microsoft sign-in are not available in the desktop app. Please use your email and password instead.');
      return;
    }
    try {
      const { error: oauthFailure } = await getSupabase().auth.signInWithOAuth({
        provider,
        options: {
          redirectTo: `${pageOrigin()}/auth/callback`,
          ...(provider === 'azure' ? { scopes: 'openid profile email' } : {}),
          queryParams: { prompt: 'select_account' },
        },
      });
      if (oauthFailure) setError(oauthFailure.message || 'OAuth sign-up failed.');
    } catch (caught) {
      setError((caught instanceof Error && caught.message) || 'OAuth sign-up failed.');
    }
  };

  return (
    <form className="onboarding-card" onSubmit={(event) => void submit(event)} noValidate>
      <h2>Create Your Account</h2>
      <p className="hint">Enter your details to get started</p>
      <label>
        Email
        <input type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <label>
        Password
        <input type="password" autoComplete="new-password" placeholder="Minimum 6 characters" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      <label>
        Confirm Password
        <input type="password" autoComplete="new-password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </label>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {notice ? (
        <div className="form-notice" role="status">
          {notice.title ? <strong>{notice.title} </strong> : null}
          <span>{notice.text}</span>
        </div>
      ) : null}
      <button type="submit" className="primary" disabled={busy}>
        {busy ? 'Creating account…' : 'Create Account'}
      </button>
      {/* Only the providers the server has switched on. */}
      {providers.google ? (
        <button type="button" onClick={() => void oauth('google')}>
          Continue with Google
        </button>
      ) : null}
      {providers.azure ? (
        <button type="button" onClick={() => void oauth('azure')}>
          Continue with Microsoft
        </button>
      ) : null}
    </form>
  );
}

function BusinessTypeStep({ value, onChange, onContinue }: { value: string; onChange: (type: string) => void; onContinue: () => void }) {
  return (
    <section className="onboarding-card">
      <h2>Choose Your Business Type</h2>
      <p className="hint">Select the type that best matches your business.</p>
      <div className="business-types" role="radiogroup" aria-label="Business type">
        {BUSINESS_TYPES.map((type) => (
          <button key={type.key} type="button" role="radio" aria-checked={value === type.key} className={value === type.key ? 'business-type chosen' : 'business-type'} onClick={() => onChange(type.key)}>
            <strong>{type.label}</strong>
            <small>{type.description}</small>
          </button>
        ))}
      </div>
      <button type="button" className="primary" onClick={onContinue}>
        Continue
      </button>
    </section>
  );
}

function CreateShopStep({
  businessType,
  shopName,
  onShopName,
  onBack,
  onCreated,
}: {
  businessType: string;
  shopName: string;
  onShopName: (name: string) => void;
  onBack: () => void;
  onCreated: () => void;
}) {
  const session = useSession();
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    const problem = shopNameError(shopName, session.user?.id);
    if (problem || !session.user) {
      setError(problem ?? 'User not authenticated.');
      return;
    }
    setBusy(true);
    const result = await createShop({ shopName, userId: session.user.id, businessType }, pageApiAccess());
    if (!result.success) {
      setBusy(false);
      setError(result.error);
      return;
    }
    setDone(true);
    try {
      await session.refreshShops();
      const chosen = await session.setActiveShop(result.shop.id);
      if (!chosen.success) console.warn('[Onboarding] Could not make the new shop active:', chosen.error);
    } catch (caught) {
      console.warn('[Onboarding] Could not make the new shop active:', caught);
    }
    onCreated();
  };

  return (
    <form className="onboarding-card" onSubmit={(event) => void submit(event)} noValidate>
      <h2>Create Your Shop</h2>
      <p className="hint">Choose a name for your shop. You&apos;ll be the owner and can invite team members later.</p>
      <label>
        Shop Name
        <input value={shopName} placeholder={shopTypeProfile(businessType).shopNamePlaceholder} onChange={(e) => onShopName(e.target.value)} disabled={done} />
      </label>
      <p className="hint">This name will be visible to all team members</p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {done ? (
        <p className="form-success" role="status">
          Your shop is ready!
        </p>
      ) : null}
      <button type="submit" className="primary" disabled={busy || done}>
        {busy && !done ? 'Creating…' : 'Create Shop'}
      </button>
      {done ? null : (
        <button type="button" onClick={onBack}>
          Back
        </button>
      )}
    </form>
  );
}

function SetPinStep({ onFinished, onSkip }: { onFinished: () => void; onSkip: () => void }) {
  const session = useSession();
  const [pin, setPin] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    const problem = appPinSetupError(pin, confirm, session.user?.id);
    if (problem || !session.user) {
      setError(problem ?? 'User ID missing. Please try again.');
      return;
    }
    try {
      const result = await setAppPin(pin, session.user.id);
      if (!result.success) {
        setError(result.error || 'Failed to set PIN.');
        return;
      }
    } catch {
      setError('Network error. Try again.');
      return;
    }
    window.dispatchEvent(new Event(APP_PIN_CHANGED_EVENT));
    setDone(true);
    onFinished();
  };

  return (
    <form className="onboarding-card" onSubmit={(event) => void submit(event)} noValidate>
      <h2>Secure Your App</h2>
      <p className="hint">Set an app PIN to protect your shop data on this device. You can skip this and set it later in Settings.</p>
      <label>
        App PIN (4–8 digits)
        <input type="password" inputMode="numeric" autoComplete="new-password" maxLength={8} value={pin} onChange={(e) => setPin(e.target.value.replace(/\D/g, ''))} />
      </label>
      <label>
        Confirm PIN
        <input type="password" inputMode="numeric" autoComplete="new-password" maxLength={8} value={confirm} onChange={(e) => setConfirm(e.target.value.replace(/\D/g, ''))} />
      </label>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {done ? (
        <p className="form-success" role="status">
          PIN set! Redirecting...
        </p>
      ) : null}
      <button type="submit" className="primary" disabled={done}>
        Set PIN
      </button>
      <button type="button" onClick={onSkip} disabled={done}>
        Skip for Now
      </button>
    </form>
  );
}
