/**
 * The Documents sections' save: the keys written through the receipt
 * settings save (device first, then the backend), the settings store
 * refreshed after, and one status line under the section.
 */
import { useCallback, useState } from 'react';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { useSession } from '../../core/data/session-context';
import type { ShopSettings } from '../../core/logic/shop-settings';
import { useSettings } from '../../core/views/SettingsProvider';
import { SAVED_OFFLINE_MESSAGE, saveReceiptSettings } from '../data/receipt-settings';

/** A save holds the locks off at most this long. */
const SAVE_BUSY_MS = 20_000;

export interface SettingsSave {
  saving: boolean;
  message: { text: string; ok: boolean } | null;
  /** Writes the keys; true when they were kept (on the device at least). */
  save: (keys: ShopSettings, savedText: string) => Promise<boolean>;
  /** Shows a message without saving (a field that needs fixing first). */
  say: (text: string, ok?: boolean) => void;
}

export function useSettingsSave(): SettingsSave {
  const { activeShop } = useSession();
  const { refresh } = useSettings();
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<SettingsSave['message']>(null);
  const shopId = activeShop?.id ?? null;

  const say = useCallback((text: string, ok = false) => setMessage({ text, ok }), []);
  const save = useCallback(
    async (keys: ShopSettings, savedText: string) => {
      if (!shopId) {
        setMessage({ text: 'Choose a shop first.', ok: false });
        return false;
      }
      setSaving(true);
      setMessage(null);
      beginBusy(SAVE_BUSY_MS);
      try {
        const result = await saveReceiptSettings(shopId, keys);
        if (!result.success) {
          setMessage({ text: result.error, ok: false });
          return false;
        }
        setMessage({ text: result.offline ? SAVED_OFFLINE_MESSAGE : savedText, ok: true });
        await refresh({ silent: true });
        return true;
      } finally {
        endBusy();
        setSaving(false);
      }
    },
    [refresh, shopId],
  );
  return { saving, message, save, say };
}

/** The status line of a section. */
export function SaveMessage({ message }: { message: SettingsSave['message'] }) {
  if (!message) return null;
  return (
    <p className={message.ok ? 'form-success' : 'form-error'} role="status">
      {message.text}
    </p>
  );
}
