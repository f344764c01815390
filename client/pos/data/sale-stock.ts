/** The till's stock movements, through the stock feature's own functions. */
import { isOnline } from '../../core/data/backend-client';
import { pushSyncQueue, runSerial } from '../../core/data/local-store';
import { recordSaleStock } from '../../inventory/data/stock-movements';
import type { SaleStockPort } from './complete-sale';

export const tillSaleStock: SaleStockPort = {
  recordSaleStock: (shopId, line) => recordSaleStock(shopId, line, { push: false }),
  push: async (shopId) => {
    if (isOnline()) await runSerial(`push:${shopId}`, () => pushSyncQueue(shopId));
  },
};
