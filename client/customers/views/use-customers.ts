/** The shop's customers on this device for a view, read again whenever the local store's customers change. */
import { useCallback, useEffect, useState } from 'react';
import { readLocalCustomers } from '../data/customers';
import type { Customer } from '../logic/customer-record';

export const LOCAL_DATA_EVENT = 'tillora-db-updated';

export function useLocalCustomers(shopId: string | null): { customers: Customer[]; loaded: boolean; reload: () => Promise<void> } {
  const [state, setState] = useState<{ shopId: string | null; customers: Customer[]; loaded: boolean }>({ shopId, customers: [], loaded: false });
  if (state.shopId !== shopId) setState({ shopId, customers: [], loaded: false });

  const reload = useCallback(async () => {
    if (!shopId) return;
    const customers = await readLocalCustomers(shopId).catch(() => [] as Customer[]);
    setState((current) => (current.shopId === shopId ? { shopId, customers, loaded: true } : current));
  }, [shopId]);

  useEffect(() => {
    queueMicrotask(() => void reload());
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ table?: string; shopId?: string | null }>).detail;
      if (!detail || detail.table === 'customers') void reload();
    };
    window.addEventListener(LOCAL_DATA_EVENT, onChange);
    return () => window.removeEventListener(LOCAL_DATA_EVENT, onChange);
  }, [reload]);

  return { customers: state.customers, loaded: state.loaded, reload };
}

/** A value that follows its input after a pause in typing. */
export function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

/** Offers a text as a file download. */
export function downloadText(filename: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1_000);
}
