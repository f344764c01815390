/**
 * The session every page reads: who is signed in, their shops, the active shop,
 * the platform flags and the person at the till. The provider that fills it lives
 * in session-provider.tsx; pages only ever use `useSession()`.
 */
import { createContext, useContext } from 'react';

/** The authentication user as pages see it. */
export interface SessionUser {
  id: string;
  email: string | null;
}

/** A shop as the session selects it. */
export interface Shop {
  id: string;
  name: string;
  slug: string | null;
  shop_type: string | null;
  crm_workspace_id: string | null;
}

/** The person at the till, set by the staff PIN and stamped on what the till writes. */
export interface CurrentStaff {
  id: string;
  name: string;
  role: string;
}

/** Outcome of a session action that may fail. */
export interface ActionResult {
  success: boolean;
  error?: string;
}

/** The session state offered to every page. */
export interface SessionState {
  user: SessionUser | null;
  shops: Shop[];
  /** The active shop; `activeShop` is the same object under its other name. */
  shop: Shop | null;
  activeShop: Shop | null;
  /** True until the first session check and shop load have finished. */
  loading: boolean;
  /** True once the shop list of the current user is known. */
  shopsReady: boolean;
  /** The user is the platform owner. */
  isOwner: boolean;
  /** The user is a platform administrator (the owner counts as one). */
  isAdmin: boolean;
  /** The person at the till, or null while nobody has entered a PIN. */
  currentStaff: CurrentStaff | null;
  setActiveShop: (shopId: string) => Promise<ActionResult>;
  refreshShops: () => Promise<void>;
  signOut: () => Promise<void>;
}

/** What pages see before the provider has anything to say: loading, nobody signed in. */
export const INITIAL_SESSION: SessionState = {
  user: null,
  shops: [],
  shop: null,
  activeShop: null,
  loading: true,
  shopsReady: false,
  isOwner: false,
  isAdmin: false,
  currentStaff: null,
  setActiveShop: async () => ({ success: false, error: 'Not signed in' }),
  refreshShops: async () => {},
  signOut: async () => {},
};

export const SessionContext = createContext<SessionState>(INITIAL_SESSION);

/** The session of the page; outside a provider it reads as loading and signed out. */
export function useSession(): SessionState {
  return useContext(SessionContext);
}
