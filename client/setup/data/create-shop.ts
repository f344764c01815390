/** Asks the product's server to create a shop with its owner membership and settings row. */
import type { ApiAccess } from '../../core/data/api-access';

export type CreateShopResult = { success: true; shop: { id: string } & Record<string, unknown> } | { success: false; error: string };

const CREATE_SHOP_TIMEOUT_MS = 20_000;

export async function createShop(input: { shopName: string; userId: string; businessType: string }, api: ApiAccess): Promise<CreateShopResult> {
  try {
    const response = await (api.fetchImpl ?? fetch)(`${api.baseUrl}/api/create-shop`, {
      method: 'POST',
      headers: await api.headers(),
      body: JSON.stringify({ shopName: input.shopName.trim(), userId: input.userId, businessType: input.businessType }),
      signal: AbortSignal.timeout(CREATE_SHOP_TIMEOUT_MS),
    });
    // 404 and 503 mean this server has no shop creation: nothing of its answer is the shop's business.
    if (response.status === 404 || response.status === 503) return { success: false, error: 'Failed to create shop.' };
    const body = (await response.json().catch(() => null)) as { shop?: { id?: unknown }; error?: unknown } | null;
    if (response.ok && body?.shop && typeof body.shop.id === 'string') return { success: true, shop: body.shop as { id: string } };
    const error = body?.error;
    return { success: false, error: typeof error === 'string' && error ? error : 'Failed to create shop.' };
  } catch {
    return { success: false, error: 'Failed to create shop.' };
  }
}
