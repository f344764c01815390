import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test } from 'vitest';
import type { BackendClient } from '../../core/data/backend-client';
import { LocalDb } from '../../core/data/local-db';
import { SyncEngine, type KeyValueStore } from '../../core/data/sync-engine';
import { FakeRemote } from '../../core/data/sync-remote.fake';
import { saveReceiptSettings, SETTINGS_NOT_LOADED_MESSAGE, type ReceiptSettingsAccess } from './receipt-settings';

const SHOP = '33333333-3333-4333-8333-333333333333';

class MemoryStorage implements KeyValueStore {
  readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
}

const opened: LocalDb[] = [];
afterEach(async () => {
  for (const db of opened.splice(0)) await db.delete();
});

/** A device with the shop's settings row loaded (or not), over a backend that can go away. */
async function device(loaded: boolean) {
  const db = new LocalDb(`TilloraPOSDB-receipt-settings-${opened.length}-${Date.now()}`);
  opened.push(db);
  const remote = new FakeRemote();
  const row = { id: 'settings-1', shop_id: SHOP, shop_name: 'Fix & Go', receipt_footer: 'Bye', updated_at: '2026-12-01T09:00:00.000Z' };
  remote.seed('shop_settings', [row]);
  if (loaded) await db.shopSettings.put({ ...row, _pending: false } as never);
  const network = { online: true };
  const quiet = { log: () => {}, warn: () => {}, error: () => {} };
  const engine = new SyncEngine({ db, remote, local: new MemoryStorage(), session: new MemoryStorage(), isOnline: () => network.online, logger: quiet });
  const access: ReceiptSettingsAccess = {
    db,
    client: () => {
      throw new Error('the device row is there: no direct backend write expected');
    },
    online: () => network.online,
    save: (table, operation, record, payload) => engine.saveLocal(table, operation, record, payload),
    merge: (store, rows) => engine.mergeServerRows(store, rows),
    push: (shopId) => engine.pushSyncQueue(shopId),
    now: () => new Date('2026-12-15T10:00:00.000Z'),
  };
  return { db, remote, network, access, engine };
}

describe('saving receipt settings', () => {
  test('online: the device row takes the keys at once and the backend row follows; other keys stay', async () => {
    const { db, remote, access } = await device(true);
    const template = [{ id: 'sec-title', type: 'title', enabled: false, order: 0 }];
    expect(await saveReceiptSettings(SHOP, { receipt_template: template, receipt_padding_top: 6 }, access)).toEqual({ success: true, offline: false });
    const local = await db.shopSettings.where('shop_id').equals(SHOP).first();
    expect(local).toMatchObject({ shop_name: 'Fix & Go', receipt_template: template, receipt_padding_top: 6, updated_at: '2026-12-15T10:00:00.000Z' });
    expect(remote.rows('shop_settings')[0]).toMatchObject({ shop_name: 'Fix & Go', receipt_footer: 'Bye', receipt_template: template, receipt_padding_top: 6 });
  });

  test('offline: kept on the device and queued, sent when the network is back', async () => {
    const { db, remote, network, access, engine } = await device(true);
    network.online = false;
    expect(await saveReceiptSettings(SHOP, { receipt_email_subject: 'Your receipt' }, access)).toEqual({ success: true, offline: true });
    expect(await db.shopSettings.where('shop_id').equals(SHOP).first()).toMatchObject({ receipt_email_subject: 'Your receipt' });
    expect(remote.rows('shop_settings')[0]!.receipt_email_subject).toBeUndefined();
    network.online = true;
    await engine.pushSyncQueue(SHOP);
    expect(remote.rows('shop_settings')[0]).toMatchObject({ receipt_email_subject: 'Your receipt', shop_name: 'Fix & Go' });
  });

  test('a device that never loaded the shop cannot save offline, and says why', async () => {
    const { network, access } = await device(false);
    network.online = false;
    expect(await saveReceiptSettings(SHOP, { receipt_show_qr_code: true }, access)).toEqual({ success: false, error: SETTINGS_NOT_LOADED_MESSAGE });
  });

  test('a backend refusal on a device without the row is shown with its message', async () => {
    const { access } = await device(false);
    const refusing = {
      from: () => ({ update: () => ({ eq: () => ({ select: async () => ({ data: null, error: { message: 'permission denied for table shop_settings' } }) }) }) }),
    } as unknown as BackendClient;
    expect(await saveReceiptSettings(SHOP, { receipt_show_qr_code: true }, { ...access, client: () => refusing })).toEqual({ success: false, error: 'permission denied for table shop_settings' });
  });
});
