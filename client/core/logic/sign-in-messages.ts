/** The texts of the sign-in pages, decided from what the address and the service say. */

/** A message for the sign-in page from an error passed back in its address. */
export interface AddressError {
  message: string;
  /** An e-mail to put in the field. */
  email?: string;
}

/** Reads `error`, `provider`, `existing`, `email`, `error_description` from the address; null when none. */
export function loginAddressError(params: URLSearchParams): AddressError | null {
  const error = params.get('error');
  const description = params.get('error_description') ?? '';
  const provider = params.get('provider');
  if (!error) {
    if (!description) return null;
    if (/email from external provider|getting user email/i.test(description)) {
      return { message: 'Microsoft could not provide your email address. This usually means your Azure app registration is missing required API permissions.' };
    }
    return { message: `Authentication error: ${description}. Please check your OAuth configuration and try again.` };
  }
  switch (error) {
    case 'email_already_exists': {
      const email = params.get('email') ?? '';
      return {
        message: `${email || 'This email'} is already registered with ${params.get('existing') || 'another method'}. Please sign in with your existing method first, then link ${provider || 'this provider'} in Settings > Security.`,
        ...(email ? { email } : {}),
      };
    }
    case 'microsoft_config':
      return { message: description || 'Microsoft authentication failed due to a configuration issue.' };
    case 'provider_error':
      return {
        message: `${provider === 'azure' ? 'Microsoft' : 'OAuth provider'} returned an error: ${description || 'Unknown error'}. Please check your OAuth provider configuration and try again.`,
      };
    case 'no_code':
      return { message: description || 'Sign-in was cancelled or interrupted. Please try again.' };
    case 'exchange_failed':
      return { message: description || 'Unable to complete sign-in. The authorization may have expired. Please try again.' };
    case 'guard_failed':
      return { message: description || 'A security check failed during sign-in. Please try again or contact support.' };
    case 'auth_callback_failed':
      return { message: 'Authentication failed. Please try again.' };
    default:
      // The callback page passes the description (or the raw error) as `error`.
      return { message: description || error };
  }
}

/** Whether a sign-in error means the address is not confirmed yet. */
export function isEmailNotConfirmed(error: { message?: string; code?: string } | null | undefined): boolean {
  if (!error) return false;
  return error.code === 'email_not_confirmed' || /email not confirmed|email_not_confirmed/i.test(error.message ?? '');
}

/** The resend button's cool-down text: "Resend in 1:05". */
export function resendCountdown(secondsLeft: number): string {
  const s = Math.max(0, Math.ceil(secondsLeft));
  return `Resend in ${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const RESEND_COOLDOWN_SECONDS = 120;

/** The values of the verification link: the fragment first, then the query. */
export interface VerifyParams {
  token: string | null;
  type: string;
  redirect: string;
  email: string | null;
  code: string | null;
}

export function readVerifyParams(hash: string, search: string): VerifyParams {
  const fragment = new URLSearchParams(hash.replace(/^#/, ''));
  const query = new URLSearchParams(search);
  const get = (key: string) => fragment.get(key) || query.get(key) || null;
  return {
    token: get('token'),
    type: get('type') ?? 'magiclink',
    redirect: get('redirect') ?? '/dashboard',
    email: get('email'),
    code: query.get('code'),
  };
}

export function verifyTitle(type: string): string {
  switch (type) {
    case 'recovery':
      return 'Verifying your reset link';
    case 'email_change':
      return 'Confirming your email change';
    case 'signup':
    case 'email':
      return 'Confirming your email';
    case 'invite':
      return 'Accepting your invitation';
    default:
      return 'Signing you in';
  }
}

/** The one-time token type the service is asked to verify ("signup" is verified as "magiclink"). */
export function verifyOtpType(type: string): string {
  return type === 'signup' ? 'magiclink' : type;
}

export function verifyErrorMessage(message: string): string {
  if (/expired/i.test(message)) return 'This link has expired. Please request a new one.';
  if (/token/i.test(message)) return 'Invalid or expired link. Please request a new one.';
  return message;
}

/** The invite form's rules; null when the entry may be saved. */
export function inviteStaffError(entry: { firstName: string; lastName: string; pin: string }): string | null {
  if (!entry.firstName.trim() || !entry.lastName.trim()) return 'First and last name are required.';
  // Staff PINs are exactly four digits: the PIN pad checks a PIN when its fourth digit is typed.
  if (!/^\d{4}$/.test(entry.pin.trim())) return 'PIN must be exactly 4 digits.';
  return null;
}

export const INVITABLE_ROLES = ['sales', 'technician', 'manager'] as const;

/** The reset form's rules; null when the new password may be saved. */
export function newPasswordError(password: string, repeat: string): string | null {
  if (password.length < 6) return 'Password must be at least 6 characters.';
  if (password !== repeat) return 'Passwords do not match.';
  return null;
}
