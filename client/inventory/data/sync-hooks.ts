/** What the stock feature adds to the synchroniser. */
import { setSyncHook } from '../../core/data/local-store';

/**
 * After each refresh of the till's orders, orders whose sale the backend no
 * longer has are cleaned up. The ledger code loads only when a refresh runs.
 */
export function installInventorySyncHooks(): void {
  setSyncHook('reconcileSupplierOrders', async (shopId) => {
    const { reconcileGhostOpenSupplierOrders } = await import('./order-ledger-store');
    await reconcileGhostOpenSupplierOrders(shopId);
  });
}
