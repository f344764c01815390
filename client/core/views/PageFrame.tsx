import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Link, Navigate, useLocation } from 'react-router';
import { pageApiAccess } from '../data/api-access';
import { clearStaff, useCurrentStaff } from '../data/current-staff';
import { readKey, writeKey } from '../data/device-storage';
import { useSession } from '../data/session-context';
import { fetchUnreadCount, MAIL_UNREAD_EVENT, UNREAD_POLL_MS } from '../data/unread-mail';
import { formatClock } from '../logic/format';
import {
  accountDisplayName,
  buildNavigation,
  formatIdleRemaining,
  isNavItemActive,
  nextSidebarMode,
  parseSidebarMode,
  unreadBadge,
  type NavItem,
  type SidebarMode,
} from '../logic/navigation';
import { decidePageAccess, decideRoute } from '../logic/route-rules';
import { shopTypeProfile } from '../logic/shop-type-profiles';
import { roleLabel } from '../logic/staff-roles';
import { AccessDenied } from './AccessDenied';
import { Icon } from './icons';
import { OfflineBanner } from './OfflineBanner';
import { useScreenLock } from './ScreenLock';
import { useSettings } from './SettingsProvider';
import { useTheme } from './ThemeProvider';
import { useGlobalScanRouting } from './use-global-scan-routing';

export const SIDEBAR_MODE_KEY = 'tillora-pos-sidebar-mode';

/**
 * Decides, before a page is drawn, whether the visitor may see it, and draws
 * it bare (public pages), without navigation (the shop picker) or in the frame.
 */
export function PageGate({ children }: { children: ReactNode }) {
  const session = useSession();
  const location = useLocation();
  const decision = decideRoute(location.pathname, {
    loading: session.loading,
    signedIn: Boolean(session.user),
    shopsReady: session.shopsReady,
    shopCount: session.shops.length,
    hasActiveShop: Boolean(session.activeShop),
    isOwner: session.isOwner,
    isAdmin: session.isAdmin,
  });

  useEffect(() => {
    if (decision.kind === 'redirect' && decision.warning) console.warn(decision.warning);
  }, [decision]);

  // Every new page starts at the top-left.
  useEffect(() => {
    window.scrollTo(0, 0);
  }, [location.pathname]);

  if (decision.kind === 'connecting') {
    return (
      <main className="connecting" data-testid="connecting">
        Connecting…
      </main>
    );
  }
  if (decision.kind === 'redirect') return <Navigate to={decision.to} replace />;
  if (decision.frame === 'bare') return <>{children}</>;
  if (decision.frame === 'no-nav') return <main className="frame-plain">{children}</main>;
  return <Frame>{children}</Frame>;
}

/** The unread count of the shop's mailbox, asked at start, every minute, on focus and when the mailbox says. */
function useUnreadMail(shopId: string | null): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!shopId) return;
    let cancelled = false;
    const ask = async () => {
      const next = await fetchUnreadCount(shopId, pageApiAccess());
      if (!cancelled && next !== null) setCount(next);
    };
    const announced = (event: Event) => {
      const next = Number((event as CustomEvent<unknown>).detail);
      if (Number.isFinite(next) && next >= 0) setCount(next);
    };
    const first = setTimeout(() => void ask(), 0);
    const poll = setInterval(() => void ask(), UNREAD_POLL_MS);
    const onFocus = () => void ask();
    window.addEventListener('focus', onFocus);
    window.addEventListener(MAIL_UNREAD_EVENT, announced);
    return () => {
      cancelled = true;
      clearTimeout(first);
      clearInterval(poll);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener(MAIL_UNREAD_EVENT, announced);
    };
  }, [shopId]);
  return shopId ? count : 0;
}

function Frame({ children }: { children: ReactNode }) {
  const session = useSession();
  const { settings } = useSettings();
  const screenLock = useScreenLock();
  const staff = useCurrentStaff();
  const location = useLocation();
  const [mode, setMode] = useState<SidebarMode>(() => parseSidebarMode(readKey(SIDEBAR_MODE_KEY)));
  const [drawerOpen, setDrawerOpen] = useState(false);
  const unread = useUnreadMail(session.activeShop?.id ?? null);
  useGlobalScanRouting();

  const roleAccess = settings?.role_access_config as Record<string, unknown> | undefined;
  const profile = shopTypeProfile(session.activeShop?.shop_type);
  const items = useMemo(
    () =>
      buildNavigation({
        isOwner: session.isOwner,
        isAdmin: session.isAdmin,
        showRepairsModule: profile.showRepairsModule,
        repairsLabel: profile.navLabel,
        navLayout: settings?.nav_layout,
        staffRole: staff?.role ?? null,
        roleAccess,
      }),
    [profile, roleAccess, session.isAdmin, session.isOwner, settings?.nav_layout, staff?.role],
  );

  const changeMode = useCallback((next: SidebarMode) => {
    writeKey(SIDEBAR_MODE_KEY, next);
    setMode(next);
  }, []);

  const access = decidePageAccess({
    path: location.pathname,
    isOwner: session.isOwner,
    isAdmin: session.isAdmin,
    staffRole: staff?.role ?? null,
    screenLocked: screenLock.locked,
    staffSetup: screenLock.staffSetup,
    roleAccess,
  });

  return (
    <div className={`frame sidebar-${mode}${drawerOpen ? ' drawer-open' : ''}`} data-testid="frame" data-sidebar-mode={mode}>
      {mode !== 'hidden' || drawerOpen ? (
        <SideBar items={items} mode={mode} unread={unread} onMode={changeMode} onNavigate={() => setDrawerOpen(false)} onCloseDrawer={() => setDrawerOpen(false)} />
      ) : null}
      <div className="frame-main">
        <AppHeader
          onToggleMenu={() => setDrawerOpen((open) => !open)}
          showSidebarButton={mode === 'hidden'}
          onShowSidebar={() => changeMode('full')}
        />
        <div className="update-banner-slot" id="update-banner-slot" />
        <OfflineBanner />
        <main className="frame-content">
          {access === 'allowed' ? children : <AccessDenied staff={staff} onUnlock={screenLock.lock} />}
        </main>
      </div>
    </div>
  );
}

function SideBar({
  items,
  mode,
  unread,
  onMode,
  onNavigate,
  onCloseDrawer,
}: {
  items: NavItem[];
  mode: SidebarMode;
  unread: number;
  onMode: (mode: SidebarMode) => void;
  onNavigate: () => void;
  onCloseDrawer: () => void;
}) {
  const location = useLocation();
  const iconsOnly = mode === 'icons';
  return (
    <aside className="sidebar" data-testid="sidebar">
      <div className="sidebar-top">
        <span className="brand">{iconsOnly ? 'T' : 'Tillora POS'}</span>
        <button type="button" className="icon-button drawer-close" aria-label="Close menu" title="Close menu" onClick={onCloseDrawer}>
          <Icon name="close" />
        </button>
        <button
          type="button"
          className="icon-button sidebar-mode"
          aria-label={mode === 'full' ? 'Collapse to icons' : mode === 'icons' ? 'Expand sidebar' : 'Show sidebar'}
          title={mode === 'full' ? 'Collapse to icons' : mode === 'icons' ? 'Expand sidebar' : 'Show sidebar'}
          onClick={() => onMode(nextSidebarMode(mode))}
        >
          <Icon name={mode === 'full' ? 'collapse' : 'expand'} />
        </button>
      </div>
      <nav className="nav" aria-label="Main">
        {items.map((item) => {
          const active = isNavItemActive(item.href, location.pathname, location.search);
          const badge = item.href === '/emails' ? unreadBadge(unread) : '';
          const title = iconsOnly ? (badge ? `${item.label} (${unread} unread)` : item.label) : undefined;
          return (
            <Link key={item.href} to={item.href} className={active ? 'nav-item active' : 'nav-item'} aria-current={active ? 'page' : undefined} title={title} onClick={onNavigate}>
              <Icon name={item.icon} />
              {iconsOnly ? null : <span className="nav-label">{item.label}</span>}
              {badge ? <span className="nav-badge">{badge}</span> : null}
            </Link>
          );
        })}
      </nav>
      <AccountBlock compact={iconsOnly} />
    </aside>
  );
}

function AccountBlock({ compact }: { compact: boolean }) {
  const session = useSession();
  const { settings } = useSettings();
  const staff = useCurrentStaff();
  const screenLock = useScreenLock();
  const { toggleTheme, theme } = useTheme();
  const name = accountDisplayName({ isOwner: session.isOwner, settingsShopName: settings?.shop_name, shopName: session.activeShop?.name, email: session.user?.email });
  const detail = session.isOwner ? (session.user?.email ?? '') : staff ? `Staff: ${staff.name} (${roleLabel(staff.role)})` : 'No staff selected';

  return (
    <div className="account" data-testid="account-block">
      {compact ? null : (
        <>
          <div className="account-name">{name}</div>
          <div className="account-detail">{detail}</div>
          {!session.isOwner && session.shops.length > 1 ? (
            <div className="shop-switcher">
              <select
                aria-label="Switch shop"
                value={session.activeShop?.id ?? ''}
                onChange={(event) => {
                  if (event.target.value) void session.setActiveShop(event.target.value);
                }}
              >
                {session.activeShop ? null : <option value="">Choose a shop…</option>}
                {session.shops.map((shop) => (
                  <option key={shop.id} value={shop.id}>
                    {shop.name}
                  </option>
                ))}
              </select>
              <Link to="/get-started?create_shop=1">+ Create New Shop</Link>
              <Link to="/select-shop">Manage Shop Spaces</Link>
            </div>
          ) : null}
        </>
      )}
      <div className="account-actions">
        <button type="button" className="icon-button" aria-label="Toggle theme" title={`Toggle theme (${theme})`} onClick={toggleTheme}>
          <Icon name="theme" />
        </button>
        {session.isOwner ? null : (
          <button
            type="button"
            onClick={() => {
              screenLock.lock();
              clearStaff();
            }}
            title="Clear staff session"
          >
            {compact ? <Icon name="lock" /> : 'Clear staff session'}
          </button>
        )}
        <button
          type="button"
          onClick={() => void session.signOut()}
        >
          {compact ? <Icon name="close" /> : 'Sign Out'}
        </button>
      </div>
    </div>
  );
}

function useClock(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function AppHeader({ onToggleMenu, showSidebarButton, onShowSidebar }: { onToggleMenu: () => void; showSidebarButton: boolean; onShowSidebar: () => void }) {
  const now = useClock();
  const clock = formatClock(now);
  const staff = useCurrentStaff();
  const session = useSession();
  const screenLock = useScreenLock();
  const remaining = screenLock.idleRemainingMs === null ? null : formatIdleRemaining(screenLock.idleRemainingMs);

  return (
    <header className="app-header" data-testid="app-header">
      <button type="button" className="icon-button menu-toggle" aria-label="Toggle menu" title="Toggle menu" onClick={onToggleMenu}>
        <Icon name="menu" />
      </button>
      {showSidebarButton ? (
        <button type="button" className="show-sidebar" onClick={onShowSidebar}>
          Show sidebar
        </button>
      ) : null}
      <div className="clock" data-testid="header-clock">
        <span>{clock.date}</span> <span className="clock-time">{clock.time}</span>
      </div>
      {session.isOwner || session.isAdmin ? null : (
        <div className="staff-badge" data-testid="staff-badge">
          {staff ? (
            <>
              <span className="staff-name">{staff.name}</span>
              {remaining ? (
                <span className={remaining.warning ? 'idle-countdown warning' : 'idle-countdown'} data-testid="idle-countdown">
                  {remaining.text}
                </span>
              ) : null}
              <button
                type="button"
                title="Sign out staff session"
                onClick={() => {
                  screenLock.lock();
                  clearStaff();
                }}
              >
                Sign out
              </button>
            </>
          ) : (
            <button type="button" onClick={screenLock.lock}>
              Staff sign in
            </button>
          )}
        </div>
      )}
    </header>
  );
}
