/**
 * The repairs page's reads and writes over the local store and the
 * synchroniser: the shop's repairs, status changes with their side effects,
 * the quick actions, notes, warranty jobs, ticket look-ups and the
 * once-per-page canonical rewrites.
 */
import { getSyncEngine } from '../../core/data/local-store';
import type { StoredRecord } from '../../core/data/local-db';
import type { SyncEngine } from '../../core/data/sync-engine';
import { eq } from '../../core/data/sync-remote';
import { withNetworkTimeout } from '../../core/logic/network-timeout';
import { canonicalDevice, displayMake, displayModel, EMPTY_DISPLAY_NAMES, type DeviceDisplayNames } from '../logic/device-names';
import { appendTimestampedNote } from '../logic/notes';
import type { Repair } from '../logic/repair-record';
import { acceptsIncomingRepair } from '../logic/remote-changes';
import { statusChangeFields, warrantyDaysOf, type StatusChangeContext } from '../logic/status-change';
import { canonicalTicketNumber, isCanonicalTicket, PREVIOUS_TICKET_KEY, repairsMatchingTicket } from '../logic/tickets';
import { warrantyRepairFields } from '../logic/warranty';

/** What the repairs data works over: the page's synchroniser, or a test's. */
export interface RepairsDeps {
  engine: SyncEngine;
}

export const pageDeps = (): RepairsDeps => ({ engine: getSyncEngine() });

const asRepair = (record: StoredRecord | undefined): Repair | null => (record ? (record as unknown as Repair) : null);

/** The shop's repairs on this device, newest booked first. */
export async function loadLocalRepairs(shopId: string, deps: RepairsDeps = pageDeps()): Promise<Repair[]> {
  const rows = (await deps.engine.db.repairs.where('shop_id').equals(shopId).toArray()) as unknown as Repair[];
  return rows.sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
}

export async function loadLocalRepair(id: string, deps: RepairsDeps = pageDeps()): Promise<Repair | null> {
  return asRepair(await deps.engine.db.repairs.get(id));
}

export interface StatusChangeInput {
  shopId: string;
  staffId: string | null;
  staffName: string | null;
  settings?: Record<string, unknown> | null;
}

/**
 * Changes a repair's status with all its side effects (who made it ready,
 * collection time and warranty, who called), written locally as pending and
 * sent in the background. `extra` adds fields of the same write (a closed
 * balance); `note` false leaves out the "Status changed" entry.
 */
export async function changeRepairStatus(
  repair: Repair,
  newStatus: string,
  context: StatusChangeInput,
  options: { extra?: Partial<Repair>; note?: boolean; now?: Date } = {},
  deps: RepairsDeps = pageDeps(),
): Promise<Repair> {
  const change: StatusChangeContext = { staffId: context.staffId, staffName: context.staffName, settings: context.settings, note: options.note };
  const fields = { ...statusChangeFields(repair, newStatus, change, options.now), ...(options.extra ?? {}) };
  await deps.engine.repairStorage.saveRepair(context.shopId, repair.id, fields as Record<string, unknown>);
  return (asRepair(await deps.engine.db.repairs.get(repair.id)) ?? { ...repair, ...fields }) as Repair;
}

/**
 * "Mark as ready" / "Mark Collected" of the view and the edit form: local
 * first, then the backend when online; a backend error is answered so the
 * page can show it.
 */
export async function markRepair(
  repair: Repair,
  status: 'ready' | 'collected',
  context: StatusChangeInput,
  deps: RepairsDeps = pageDeps(),
): Promise<{ repair: Repair; error?: string }> {
  const fields = statusChangeFields(repair, status, { staffId: context.staffId, staffName: context.staffName, settings: context.settings, note: false });
  const online = deps.engine.context.online();
  const result = await deps.engine.repairStorage.saveRepair(context.shopId, repair.id, fields as Record<string, unknown>, { awaitCloud: online });
  const saved = asRepair(await deps.engine.db.repairs.get(repair.id)) ?? ({ ...repair, ...fields } as Repair);
  return online && result.error ? { repair: saved, error: result.error } : { repair: saved };
}

/**
 * The list row's "Ready" and "Collected": sent to the backend first; the
 * local copy follows only when the backend took it.
 */
export async function quickMarkRepair(
  repair: Repair,
  status: 'ready' | 'collected',
  context: StatusChangeInput,
  deps: RepairsDeps = pageDeps(),
): Promise<{ ok: true; repair: Repair } | { ok: false; error: string }> {
  const { engine } = deps;
  const fields = statusChangeFields(repair, status, { staffId: context.staffId, staffName: context.staffName, settings: context.settings, note: false });
  if (!engine.context.online()) return { ok: false, error: 'You are offline — the change was not sent.' };
  const result = await engine.repairStorage.backendUpdate(context.shopId, repair.id, fields as Record<string, unknown>);
  if (!result.ok) return { ok: false, error: result.error };
  const saved = await engine.db.transaction('rw', engine.db.repairs, async () => {
    const local = await engine.db.repairs.get(repair.id);
    const next = { ...(local ?? repair), ...fields, ...(result.row ?? {}) } as StoredRecord;
    // A change of this device still waiting to be sent keeps the row pending; it is sent with its own updated_at.
    const pending = local?._syncStatus === 'pending';
    await engine.db.repairs.put({ ...next, _syncStatus: pending ? 'pending' : 'synced', _localOnly: false, _modifiedAt: engine.context.nowIso() });
    return next;
  });
  engine.notifyLocalDataChanged('repairs', context.shopId);
  return { ok: true, repair: saved as unknown as Repair };
}

/** Appends a stamped entry to the technician notes or the customer issue, written locally and sent. */
export async function addRepairNote(
  repair: Repair,
  field: 'technician_notes' | 'customer_reported_issue',
  text: string,
  shopId: string,
  staffName: string | null,
  deps: RepairsDeps = pageDeps(),
): Promise<Repair> {
  const now = deps.engine.context.now();
  const fields = { [field]: appendTimestampedNote(repair[field], text, staffName, now) };
  await deps.engine.repairStorage.saveRepair(shopId, repair.id, fields);
  return asRepair(await deps.engine.db.repairs.get(repair.id)) ?? ({ ...repair, ...fields } as Repair);
}

/** Creates the warranty job of a repair, waiting for the backend; answers whether the backend was reached. */
export async function createWarrantyRepair(
  original: Repair,
  staff: { id: string | null; name: string },
  shopId: string,
  settings: Record<string, unknown> | null | undefined,
  deps: RepairsDeps = pageDeps(),
): Promise<{ repair: Repair; cloudSynced: boolean }> {
  const fields = warrantyRepairFields(original, staff, warrantyDaysOf({ warranty_period_days: null }, settings));
  const result = await deps.engine.repairStorage.createRepair(shopId, fields as Record<string, unknown>, undefined, { awaitCloud: deps.engine.context.online() });
  return { repair: result.repair as unknown as Repair, cloudSynced: result.cloudSynced };
}

/** Bounded: a scan or a typed ticket must never hang the page. */
const TICKET_LOOKUP_TIMEOUT_MS = 3_000;
const RECENT_REPAIRS = 60;

/**
 * Every repair a ticket code names: among the given repairs (the page's
 * list) first, then the local store, then — online, when none was found —
 * the newest 60 of the shop on the backend (kept locally when found).
 */
export async function findRepairsByTicket(shopId: string, code: string, loaded: readonly Repair[] = [], deps: RepairsDeps = pageDeps()): Promise<Repair[]> {
  if (!shopId || !code.trim()) return [];
  const inList = repairsMatchingTicket(loaded, code);
  if (inList.length) return inList;
  const local = repairsMatchingTicket(await loadLocalRepairs(shopId, deps), code);
  if (local.length) return local;
  const { engine } = deps;
  if (!engine.context.online()) return [];
  try {
    const answer = await withNetworkTimeout(
      engine.context.remote.select('repairs', { filters: [eq('shop_id', shopId)], order: [{ column: 'created_at', ascending: false }], limit: RECENT_REPAIRS }),
      TICKET_LOOKUP_TIMEOUT_MS,
    );
    const found = repairsMatchingTicket((answer.data ?? []) as unknown as Repair[], code).filter((r) => !engine.isRepairTombstoned(r.id));
    if (found.length) await engine.mergeServerRows('repairs', found as unknown as Record<string, unknown>[]);
    return found;
  } catch {
    return [];
  }
}

/**
 * Reads one repair from the backend (when its view opens) and keeps it by
 * the rule of the change feed: a pending local change wins, otherwise the
 * server's row unless the local copy is more than 2 s newer.
 */
export async function refreshRepairFromServer(shopId: string, id: string, deps: RepairsDeps = pageDeps()): Promise<Repair | null> {
  const { engine } = deps;
  if (!engine.context.online()) return loadLocalRepair(id, deps);
  const answer = await engine.context.remote.select('repairs', { filters: [eq('id', id), eq('shop_id', shopId)], limit: 1 });
  const row = answer.data?.[0];
  if (!row) return loadLocalRepair(id, deps);
  await applyIncomingRepair(row, deps);
  return loadLocalRepair(id, deps);
}

/** Writes a repair row from another device when the conflict rule lets it; answers whether it was written. */
export async function applyIncomingRepair(row: Record<string, unknown>, deps: RepairsDeps = pageDeps()): Promise<boolean> {
  const { engine } = deps;
  const id = typeof row.id === 'string' ? row.id : '';
  if (!id) return false;
  return engine.db.transaction('rw', engine.db.repairs, async () => {
    const local = await engine.db.repairs.get(id);
    if (!acceptsIncomingRepair(local, row, engine.isRepairTombstoned(id))) return false;
    await engine.db.repairs.put({ ...(row as StoredRecord), _syncStatus: 'synced', _localOnly: false, _modifiedAt: engine.context.nowIso() });
    return true;
  });
}

/** Rewrites per page load and shop; the set survives while the page lives. */
const rewritten = new Set<string>();
const REWRITE_YIELD_EVERY = 20;

/**
 * Once per page load and shop: every local repair whose make, model or
 * colour is not canonical, or whose ticket is set but not canonical, is
 * rewritten as a queued update. A rewritten ticket keeps the old number in
 * `custom_metadata` so that the customer's paper ticket still finds it.
 */
export async function rewriteCanonicalRepairs(
  shopId: string,
  names: DeviceDisplayNames = EMPTY_DISPLAY_NAMES,
  deps: RepairsDeps = pageDeps(),
  yieldToPage: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
): Promise<number> {
  if (rewritten.has(shopId)) return 0;
  rewritten.add(shopId);
  const repairs = await loadLocalRepairs(shopId, deps);
  let count = 0;
  let sinceYield = 0;
  for (const repair of repairs) {
    const fields: Partial<Repair> = {};
    const device = canonicalDevice(repair);
    if (device) {
      // The shop's own display name of a make or model is what the form saves; it is not undone here.
      const make = displayMake(device.device_make, names);
      const model = displayModel(device.device_make, device.device_model, names);
      if (make !== repair.device_make || model !== repair.device_model || device.colour !== (repair.colour ?? null)) Object.assign(fields, { ...device, device_make: make, device_model: model });
    }
    if (repair.ticket_number && !isCanonicalTicket(repair.ticket_number)) {
      fields.ticket_number = canonicalTicketNumber(repair.ticket_number, repair.id, repair.created_at, deps.engine.context.now());
      fields.custom_metadata = { ...(repair.custom_metadata ?? {}), [PREVIOUS_TICKET_KEY]: repair.ticket_number };
    }
    if (Object.keys(fields).length) {
      await deps.engine.repairStorage.saveRepair(shopId, repair.id, fields as Record<string, unknown>);
      count++;
    }
    if (++sinceYield >= REWRITE_YIELD_EVERY) {
      sinceYield = 0;
      await yieldToPage();
    }
  }
  return count;
}

/** Forgets the once-per-page rewrites (tests open many pages in one process). */
export function forgetRewrites(): void {
  rewritten.clear();
}
