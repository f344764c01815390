import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { getSupabase, isOnline } from '../data/backend-client';
import { isStaffPinRequired } from '../data/current-staff';
import { localDb } from '../data/local-store';
import { findRepairsByTicket, findSaleByReceipt } from '../data/scan-lookup';
import { useSession } from '../data/session-context';
import { normalisePath } from '../logic/route-rules';
import { GLOBAL_SCAN_PATTERN, isNonCodeText, scanLookups } from '../logic/scan-classify';
import { useAppLock } from './AppLock';
import { attachScannerListener } from './scanner-listener';
import { useScreenLock } from './ScreenLock';

/** Pages that route scans themselves. */
const OWN_SCAN_PAGES = ['/repairs', '/sales-records', '/pos', '/inventory'];

function routesOwnScans(pathname: string): boolean {
  const path = normalisePath(pathname);
  return OWN_SCAN_PAGES.some((page) => path === page || path.startsWith(`${page}/`));
}

/**
 * On framed pages without scanner handling of their own, a scanned ticket
 * number opens its repair and a scanned receipt number opens its sale.
 */
export function useGlobalScanRouting(): void {
  const { user, activeShop } = useSession();
  const location = useLocation();
  const navigate = useNavigate();
  const appLock = useAppLock();
  const screenLock = useScreenLock();
  const enabled = Boolean(user && activeShop) && !routesOwnScans(location.pathname);
  const shopId = activeShop?.id ?? null;

  const blocked = useRef(false);
  useEffect(() => {
    blocked.current = appLock.inputBlocked || screenLock.locked;
  }, [appLock.inputBlocked, screenLock.locked]);

  useEffect(() => {
    if (!enabled || !shopId) return;
    const deps = { db: localDb(), client: getSupabase(), isOnline };
    const onScan = async (raw: string) => {
      for (const lookup of scanLookups(raw)) {
        if (lookup.kind === 'ticket') {
          const repairs = await findRepairsByTicket(shopId, lookup.code, deps);
          if (repairs.length === 1) {
            navigate(`/repairs?view_repair=${encodeURIComponent(String(repairs[0]!.id))}`);
            return;
          }
          // Two tills offline can give two repairs one number: the repairs page lists them to choose from.
          if (repairs.length > 1) {
            navigate(`/repairs?ticket=${encodeURIComponent(lookup.code)}`);
            return;
          }
        } else {
          const sale = await findSaleByReceipt(lookup.code, shopId, deps);
          if (sale?.receipt_number) {
            navigate(`/sales-records?receipt=${encodeURIComponent(String(sale.receipt_number))}`);
            return;
          }
        }
      }
    };
    return attachScannerListener(window, {
      onScan: (code) => void onScan(code),
      minLength: 4,
      alwaysAcceptPattern: GLOBAL_SCAN_PATTERN,
      ignoreScan: isNonCodeText,
      isBlocked: () => blocked.current || isStaffPinRequired(),
      // While such a page is opening (the address has changed, its script is still loading), its scans are not ours.
      isActive: () => !routesOwnScans(window.location.pathname),
    });
  }, [enabled, navigate, shopId]);
}
