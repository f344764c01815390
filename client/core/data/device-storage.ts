/**
 * The device's own keys in local and session storage. Storage that cannot be
 * read or written (private windows, a full disk, a blocked origin) counts as
 * empty: no lock or setting may break the page because of it.
 */
import { makeInstallPrefix } from '../logic/app-lock-rules';

type Area = 'local' | 'session';

function area(which: Area): Storage | null {
  try {
    return which === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, which: Area = 'local'): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, which: Area = 'local'): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // a full or blocked storage: the value is simply not kept
  }
}

export function removeKey(key: string, which: Area = 'local'): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // nothing to remove
  }
}

/** Every entry of an area, for readers that look for a family of keys. */
export function allEntries(which: Area = 'local'): Array<[string, string | null]> {
  const storage = area(which);
  if (!storage) return [];
  const entries: Array<[string, string | null]> = [];
  try {
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null) entries.push([key, storage.getItem(key)]);
    }
  } catch {
    return entries;
  }
  return entries;
}

export const INSTALL_PREFIX_KEY = 'tillora-pos-install-prefix';

/**
 * This installation's prefix for device-level keys, made once. Two
 * installations sharing one storage never see each other's PINs.
 */
export function installPrefix(): string {
  const existing = readKey(INSTALL_PREFIX_KEY);
  if (existing) return existing;
  const made = makeInstallPrefix(Date.now(), Math.random);
  writeKey(INSTALL_PREFIX_KEY, made);
  return made;
}

/** A device-level key after the install prefix and a colon. */
export function deviceKey(name: string): string {
  return `${installPrefix()}:${name}`;
}
