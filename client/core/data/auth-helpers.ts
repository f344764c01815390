/** Authentication helpers of the sign-in pages and account settings; each returns `{success, error}`. */
import { deployment, getSupabase, isNativeApp, pageOrigin } from './backend-client';
import type { ActionResult } from './session-context';

/** Links in e-mails return to the product web origin from inside the apps, else to this page's origin. */
export function authLinkBase(): string {
  return isNativeApp() ? deployment().productWebOrigin : pageOrigin();
}

async function attempt(fallback: string, run: () => Promise<{ error: { message?: string } | null }>): Promise<ActionResult> {
  try {
    const { error } = await run();
    return error ? { success: false, error: error.message || fallback } : { success: true };
  } catch (error) {
    return { success: false, error: (error instanceof Error && error.message) || fallback };
  }
}

export function sendPasswordReset(email: string): Promise<ActionResult> {
  return attempt('Failed to send reset email', () =>
    getSupabase().auth.resetPasswordForEmail(email.trim(), { redirectTo: `${authLinkBase()}/auth/verify?type=recovery` }),
  );
}

export function updateAuthEmail(email: string): Promise<ActionResult> {
  return attempt('Failed to update email', () => getSupabase().auth.updateUser({ email: email.trim() }));
}

export function resendSignupEmail(email: string): Promise<ActionResult> {
  return attempt('Failed to resend email', () =>
    getSupabase().auth.resend({ type: 'signup', email: email.trim(), options: { emailRedirectTo: `${authLinkBase()}/auth/verify?type=signup` } }),
  );
}

/** Sends a sign-in link to an existing account; it never creates one. */
export function sendMagicLink(email: string): Promise<ActionResult> {
  return attempt('Failed to send magic link', () =>
    getSupabase().auth.signInWithOtp({ email: email.trim(), options: { emailRedirectTo: `${authLinkBase()}/login`, shouldCreateUser: false } }),
  );
}
