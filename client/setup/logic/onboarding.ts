/** The steps of "Get started": which step opens, what is kept across reloads, and what each step refuses. */

export type OnboardingStep = 'signup' | 'business-type' | 'create-shop' | 'set-pin';

export interface BusinessType {
  key: string;
  label: string;
  description: string;
}

/** The kinds of business offered, in order; the key becomes the shop's `shop_type`. */
export const BUSINESS_TYPES: readonly BusinessType[] = [
  { key: 'phone_repair', label: 'Phone Repair Shop', description: 'Mobile phone repairs, screen replacements, and accessories.' },
  { key: 'electronics_repair', label: 'Electronics Repair', description: 'Tablets, game consoles, and general electronics repair.' },
  { key: 'computer_repair', label: 'Computer / Laptop Repair', description: 'Laptop, desktop, and computer hardware repairs.' },
  { key: 'retail', label: 'Retail / E-commerce', description: 'Product-focused with inventory, sales, and customer management.' },
  { key: 'general', label: 'General Business', description: 'For any type of repair or service business.' },
  { key: 'vehicle_garage', label: 'Vehicle Garage', description: 'Car, van, and motorcycle repairs and servicing.' },
  { key: 'custom', label: 'Custom / Other', description: 'Flexible setup for any other industry or custom requirements.' },
];
export const DEFAULT_BUSINESS_TYPE = 'phone_repair';

export const DRAFT_KEY = 'tillora-onboarding-draft';

export interface OnboardingDraft {
  step: 'business-type' | 'create-shop';
  businessType: string;
  shopName: string;
}

/** The draft to keep for a step, or null for the steps that keep none. */
export function draftFor(step: OnboardingStep, businessType: string, shopName: string): OnboardingDraft | null {
  if (step !== 'business-type' && step !== 'create-shop') return null;
  return { step, businessType, shopName };
}

/** A stored draft, or null when it is missing or not one of ours. */
export function parseDraft(text: string | null): OnboardingDraft | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<OnboardingDraft> | null;
    if (!value || (value.step !== 'business-type' && value.step !== 'create-shop')) return null;
    const businessType = BUSINESS_TYPES.some((type) => type.key === value.businessType) ? String(value.businessType) : DEFAULT_BUSINESS_TYPE;
    return { step: value.step, businessType, shopName: typeof value.shopName === 'string' ? value.shopName : '' };
  } catch {
    return null;
  }
}

export interface OpeningInput {
  signedIn: boolean;
  isPlatformStaff: boolean;
  createShop: boolean;
  draft: OnboardingDraft | null;
}

/** Where the page opens: platform staff go to the console; a signed-in user resumes the draft or chooses a type. */
export function openingStep(input: OpeningInput): { redirect: string } | { step: OnboardingStep } {
  if (!input.signedIn) return { step: 'signup' };
  if (input.isPlatformStaff) return { redirect: '/admin' };
  if (input.createShop) return { step: 'business-type' };
  return { step: input.draft?.step ?? 'business-type' };
}

/** Once the shop list is known, a user who already has shops (and is not opening another) moves on. */
export function existingShopsRedirect(input: { createShop: boolean; shopCount: number; hasActiveShop: boolean }): string | null {
  if (input.createShop || input.shopCount === 0) return null;
  return input.shopCount > 1 && !input.hasActiveShop ? '/select-shop' : '/dashboard';
}

/** Where the page goes after the PIN step. */
export function finishDestination(shopCount: number): string {
  return shopCount > 1 ? '/select-shop' : '/dashboard';
}

export function signUpError(email: string, password: string, confirm: string): string | null {
  if (!email.trim() || password.length < 6) return 'Please enter a valid email and password (min 6 characters).';
  if (password !== confirm) return 'Passwords do not match.';
  return null;
}

export function shopNameError(name: string, userId: string | null | undefined): string | null {
  if (!name.trim()) return 'Please enter your shop name.';
  if (!userId) return 'User not authenticated.';
  return null;
}

export function appPinSetupError(pin: string, confirm: string, userId: string | null | undefined): string | null {
  if (!/^\d{4,8}$/.test(pin)) return 'PIN must be 4–8 digits.';
  if (pin !== confirm) return 'PINs do not match.';
  if (!userId) return 'User ID missing. Please try again.';
  return null;
}
