/** A till's customer functions: its own local store and synchroniser, the real backend client. */
import { randomUUID } from 'node:crypto';
import type { CustomerAccess } from '../../customers/data/customer-access';
import { clientFor, type TestUser, type Till } from './shop-fixture';

export function tillCustomerAccess(till: Till, user: TestUser): CustomerAccess {
  const client = clientFor(user);
  return {
    db: till.db,
    client: () => client,
    online: () => till.network.online,
    save: (table, operation, record, payload) => till.engine.saveLocal(table, operation, record, payload),
    merge: (store, rows) => till.engine.mergeServerRows(store, rows),
    push: (shopId) => till.engine.pushSyncQueue(shopId),
    now: () => new Date(),
    makeId: randomUUID,
  };
}
