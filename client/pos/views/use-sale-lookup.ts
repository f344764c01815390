import { useCallback, useEffect, useRef, useState } from 'react';
import { isNonCodeText } from '../../core/logic/scan-classify';
import { attachScannerListener } from '../../core/views/scanner-listener';
import { findSalesForReceipt, recentTransactions, refundsOf, type RefundDeps, type Sale } from '../data/refunds';

export interface SaleLookupOptions {
  shopId: string | null;
  deps: RefundDeps;
  /** Why this sale cannot be used here, or null. */
  refuse: (sale: Sale) => string | null;
  /** The sale and what was already given back of it, once opened. */
  onOpened: (sale: Sale, returns: Sale[], restored: boolean) => void;
  onNotice: (text: string, error?: boolean) => void;
  /** A scanned code; answers true when it was taken as something else than a receipt. */
  onScan?: (code: string) => Promise<boolean> | boolean;
  scanning: boolean;
  /** While true (a dialog is open) scans are ignored. */
  blocked: boolean;
  /** The sale the mode was opened with, else one to restore by id. */
  openedWith: Sale | null;
  restoreId: string | null;
}

/** Finding the sale of a refund or exchange: the recent list, a typed or scanned receipt, the choice among repeats. */
export function useSaleLookup(options: SaleLookupOptions) {
  const { shopId, deps } = options;
  const [recent, setRecent] = useState<Sale[]>([]);
  const [sale, setSale] = useState<Sale | null>(null);
  const [returns, setReturns] = useState<Sale[]>([]);
  const [candidates, setCandidates] = useState<Sale[] | null>(null);
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  const openSale = useCallback(
    async (chosen: Sale, restored = false) => {
      if (!shopId) return;
      setCandidates(null);
      const refusal = latest.current.refuse(chosen);
      if (refusal) {
        latest.current.onNotice(refusal, true);
        return;
      }
      const earlier = await refundsOf(chosen.id, shopId, deps);
      setSale(chosen);
      setReturns(earlier);
      latest.current.onOpened(chosen, earlier, restored);
    },
    [deps, shopId],
  );

  const lookUp = useCallback(
    async (code: string) => {
      if (!shopId) return;
      if (!code.trim()) {
        latest.current.onNotice('Enter a receipt number first.', true);
        return;
      }
      const found = await findSalesForReceipt(code, shopId, recent, deps);
      if (!found.length) latest.current.onNotice(`Receipt not found: ${code.trim()}`, true);
      else if (found.length > 1) setCandidates(found);
      else await openSale(found[0]!);
    },
    [deps, openSale, recent, shopId],
  );

  /** Reads the sale's refunds again (after one was made elsewhere). */
  const reload = useCallback(async () => {
    if (sale && shopId) setReturns(await refundsOf(sale.id, shopId, deps));
  }, [deps, sale, shopId]);

  const initial = useRef({ openedWith: options.openedWith, restoreId: options.restoreId });
  useEffect(() => {
    if (!shopId) return;
    let live = true;
    void recentTransactions(shopId, deps).then((rows) => live && setRecent(rows));
    const { openedWith, restoreId } = initial.current;
    if (openedWith) void openSale(openedWith);
    else if (restoreId) {
      void deps.engine.db.transactions.get(restoreId).then((row) => {
        if (live && row) void openSale(row as unknown as Sale, true);
      });
    }
    return () => {
      live = false;
    };
  }, [deps, openSale, shopId]);

  const scanRef = useRef(async (code: string) => {
    if ((await latest.current.onScan?.(code)) === true) return;
    await lookUp(code);
  });
  useEffect(() => {
    scanRef.current = async (code: string) => {
      if ((await latest.current.onScan?.(code)) === true) return;
      await lookUp(code);
    };
  }, [lookUp]);
  useEffect(() => {
    if (!options.scanning) return;
    return attachScannerListener(window, { onScan: (code) => void scanRef.current(code), minLength: 4, ignoreScan: isNonCodeText, isBlocked: () => latest.current.blocked });
  }, [options.scanning]);

  return { recent, sale, returns, candidates, setCandidates, openSale, lookUp, reload };
}
