/**
 * The page registry: every page of the client, one line each, with its
 * address, title, component and access rule. The router and the frame read
 * only this list; a feature adds its page by adding its line here.
 */
import { lazy, type ComponentType } from 'react';
import { AuthCallbackPage } from '../core/views/AuthCallbackPage';
import { AuthVerifyPage } from '../core/views/AuthVerifyPage';
import { EmptyPage } from '../core/views/EmptyPage';
import { ForgotPasswordPage } from '../core/views/ForgotPasswordPage';
import { LoginPage } from '../core/views/LoginPage';
import { ResetPasswordPage } from '../core/views/ResetPasswordPage';
import { SelectShopPage } from '../core/views/SelectShopPage';
import { StartPage } from '../core/views/StartPage';

/**
 * A feature page loaded with its own script chunk the first time it opens, so
 * the first page stays small and each feature's libraries come with it.
 */
function lazyPage<M extends Record<string, unknown>>(load: () => Promise<M>, name: keyof M & string): ComponentType {
  return lazy(async () => ({ default: (await load())[name] as ComponentType }));
}

const GetStartedPage = lazyPage(() => import('../setup/views/GetStartedPage'), 'GetStartedPage');
const InventoryPage = lazyPage(() => import('../inventory/views/InventoryPage'), 'InventoryPage');
const PosPage = lazyPage(() => import('../pos/views/PosPage'), 'PosPage');
const SettingsPage = lazyPage(() => import('../setup/views/SettingsPage'), 'SettingsPage');
const CustomersPage = lazyPage(() => import('../customers/views/CustomersPage'), 'CustomersPage');
const StaffRosterPage = lazyPage(() => import('../staff/views/StaffRosterPage'), 'StaffRosterPage');
const RepairsPage = lazyPage(() => import('../repairs/views/RepairsPage'), 'RepairsPage');

/**
 * Who may open a page: anybody ("public", drawn bare), a signed-in user
 * without an active shop ("signed-in"), or a signed-in user of the active
 * shop ("shop", drawn inside the frame).
 */
export type PageAccess = 'public' | 'signed-in' | 'shop';

export interface PageEntry {
  /** The address; sub-paths below it open the same page. */
  path: string;
  title: string;
  component: ComponentType;
  access: PageAccess;
}

/** A page that a later feature fills in: the frame with its title and nothing pretending to work. */
function placeholder(title: string): ComponentType {
  const Placeholder = () => <EmptyPage title={title} />;
  Placeholder.displayName = `Placeholder(${title})`;
  return Placeholder;
}

export const PAGES: readonly PageEntry[] = [
  // Public site and onboarding
  { path: '/', title: 'Tillora POS', component: StartPage, access: 'public' },
  { path: '/get-started', title: 'Get started', component: GetStartedPage, access: 'public' },
  { path: '/security', title: 'Security', component: placeholder('Security'), access: 'public' },
  { path: '/privacy-policy', title: 'Privacy Policy', component: placeholder('Privacy Policy'), access: 'public' },
  { path: '/terms-of-service', title: 'Terms of Service', component: placeholder('Terms of Service'), access: 'public' },
  { path: '/dpa', title: 'Data Processing Agreement', component: placeholder('Data Processing Agreement'), access: 'public' },
  { path: '/downloads', title: 'Downloads', component: placeholder('Downloads'), access: 'public' },
  { path: '/guide', title: 'Guide', component: placeholder('Guide'), access: 'public' },
  { path: '/contact', title: 'Contact', component: placeholder('Contact'), access: 'public' },

  // Sign-in flow and shop picker
  { path: '/login', title: 'Sign in', component: LoginPage, access: 'public' },
  { path: '/auth/callback', title: 'Signing in', component: AuthCallbackPage, access: 'public' },
  { path: '/auth/verify', title: 'Verifying', component: AuthVerifyPage, access: 'public' },
  { path: '/forgot-password', title: 'Forgot password', component: ForgotPasswordPage, access: 'public' },
  { path: '/auth/reset-password', title: 'Reset password', component: ResetPasswordPage, access: 'public' },
  { path: '/select-shop', title: 'Select a shop', component: SelectShopPage, access: 'signed-in' },

  // Shop pages
  { path: '/dashboard', title: 'Dashboard', component: placeholder('Dashboard'), access: 'shop' },
  { path: '/pos', title: 'POS', component: PosPage, access: 'shop' },
  { path: '/repairs', title: 'Repairs', component: RepairsPage, access: 'shop' },
  { path: '/customers', title: 'Customers', component: CustomersPage, access: 'shop' },
  { path: '/emails', title: 'Emails', component: placeholder('Emails'), access: 'shop' },
  { path: '/inventory', title: 'Inventory', component: InventoryPage, access: 'shop' },
  { path: '/sales-records', title: 'Sales Records', component: placeholder('Sales Records'), access: 'shop' },
  { path: '/reports', title: 'Reports', component: placeholder('Reports'), access: 'shop' },
  { path: '/search', title: 'Search', component: placeholder('Search'), access: 'shop' },
  { path: '/staff', title: 'Staff', component: StaffRosterPage, access: 'shop' },
  { path: '/stats', title: 'Stats', component: placeholder('Stats'), access: 'shop' },
  { path: '/settings', title: 'Settings', component: SettingsPage, access: 'shop' },
  { path: '/qr-generator', title: 'QR Code Generator', component: placeholder('QR Code Generator'), access: 'shop' },
  { path: '/admin', title: 'Admin', component: placeholder('Admin'), access: 'shop' },
];
