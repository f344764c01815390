/** Facts about where the page runs that the printer messages need. */
import { deployment, isNativeApp, isNativeIos } from '../../core/data/backend-client';
import type { FeatureHost } from '../logic/print-messages';

export function productWebOrigin(): string {
  try {
    return deployment().productWebOrigin;
  } catch {
    return '';
  }
}

export function featureHost(): FeatureHost {
  return { nativeApp: isNativeApp(), ios: isNativeIos(), productWebOrigin: productWebOrigin() };
}
