/**
 * The shop's own spelling of makes and models, kept on this device, and the
 * rename that rewrites the shop's repairs to it.
 */
import { canonicalMake, canonicalModel, normaliseName, readDisplayNames, type DeviceDisplayNames } from '../logic/device-names';
import { loadLocalRepairs, pageDeps, type RepairsDeps } from './repair-store';

const key = (shopId: string) => `tillora-device-display-${shopId}`;

export function loadDisplayNames(shopId: string, storage: Pick<Storage, 'getItem'> = window.localStorage): DeviceDisplayNames {
  return readDisplayNames(storage.getItem(key(shopId)));
}

export function storeDisplayNames(shopId: string, names: DeviceDisplayNames, storage: Pick<Storage, 'setItem'> = window.localStorage): void {
  storage.setItem(key(shopId), JSON.stringify(names));
}

/**
 * Renames how a make (or, with a model, a model) is shown, and rewrites
 * every repair of the shop with that canonical make (and model) to it.
 */
export async function renameDevice(
  shopId: string,
  names: DeviceDisplayNames,
  make: string,
  model: string | null,
  shown: string,
  deps: RepairsDeps = pageDeps(),
): Promise<DeviceDisplayNames> {
  const canonical = canonicalMake(make);
  const makeKey = normaliseName(canonical);
  const next: DeviceDisplayNames =
    model === null
      ? { makes: { ...names.makes, [makeKey]: shown.trim() }, models: { ...names.models } }
      : { makes: { ...names.makes }, models: { ...names.models, [`${makeKey}|${normaliseName(canonicalModel(canonical, model))}`]: shown.trim() } };
  storeDisplayNames(shopId, next);
  for (const repair of await loadLocalRepairs(shopId, deps)) {
    if (normaliseName(canonicalMake(repair.device_make)) !== makeKey) continue;
    if (model === null) {
      if (repair.device_make !== shown.trim()) await deps.engine.repairStorage.saveRepair(shopId, repair.id, { device_make: shown.trim() });
    } else if (normaliseName(canonicalModel(canonical, repair.device_model)) === normaliseName(canonicalModel(canonical, model)) && repair.device_model !== shown.trim()) {
      await deps.engine.repairStorage.saveRepair(shopId, repair.id, { device_model: shown.trim() });
    }
  }
  return next;
}
