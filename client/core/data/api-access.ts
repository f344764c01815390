/** How a call reaches the product's own server routes: where they live and the user's headers. */
import { getApiAuthHeaders, getApiBaseUrl } from './backend-client';

export interface ApiAccess {
  baseUrl: string;
  headers: () => Promise<Record<string, string>>;
  fetchImpl?: typeof fetch;
}

/** The page's own access: the routes' base address and the signed-in user's token. */
export function pageApiAccess(): ApiAccess {
  return { baseUrl: getApiBaseUrl(), headers: getApiAuthHeaders };
}
