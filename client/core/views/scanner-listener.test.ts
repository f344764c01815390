// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { GLOBAL_SCAN_PATTERN, isNonCodeText } from '../logic/scan-classify';
import { attachScannerListener, SCAN_FIELD_ATTRIBUTE } from './scanner-listener';

/** Types text as a browser would: each key goes to the focused field unless the listener held it back. */
function type(field: HTMLInputElement | HTMLTextAreaElement, text: string, gapMs: number) {
  for (const key of [...text, 'Enter']) {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    if (!event.defaultPrevented && key.length === 1) field.value += key;
    vi.advanceTimersByTime(gapMs);
  }
}

let scans: string[];
let detach: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  scans = [];
  document.body.innerHTML = '<input id="search" type="search"><textarea id="notes"></textarea><input id="scan" ' + SCAN_FIELD_ATTRIBUTE + '>';
  detach = attachScannerListener(window, { onScan: (code) => scans.push(code), alwaysAcceptPattern: GLOBAL_SCAN_PATTERN, ignoreScan: isNonCodeText });
});
afterEach(() => {
  detach();
  // Lets the window's decoder go, as it does some time after a page's last listener.
  vi.advanceTimersByTime(10_000);
  vi.useRealTimers();
});

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

describe('ordinary fields', () => {
  test('a person typing four digits and Enter at 150 ms per key: no scan, the text stays', () => {
    const search = byId<HTMLInputElement>('search');
    type(search, '1234', 150);
    vi.advanceTimersByTime(500);
    expect(scans).toEqual([]);
    expect(search.value).toBe('1234');
  });

  test('a scanner burst of seven characters at 10 ms into a notes field: emitted, kept out, field emptied', () => {
    const notes = byId<HTMLTextAreaElement>('notes');
    notes.value = '';
    type(notes, '5012345', 10);
    expect(scans).toEqual(['5012345']);
    expect(notes.value.length).toBeLessThanOrEqual(3);
    vi.advanceTimersByTime(50);
    expect(notes.value).toBe('');
  });

  test('a burst without Enter is flushed after a pause', () => {
    const search = byId<HTMLInputElement>('search');
    for (const key of 'TKT-261215-AB12') {
      search.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      vi.advanceTimersByTime(5);
    }
    vi.advanceTimersByTime(250);
    expect(scans).toEqual(['TKT-261215-AB12']);
  });

  test.each([
    [500, 1],
    [1000, 2],
  ])('the same code scanned twice %i ms apart is reported %i time(s)', (apart, times) => {
    const search = byId<HTMLInputElement>('search');
    type(search, '50123452', 10);
    vi.advanceTimersByTime(apart - 90);
    type(search, '50123452', 10);
    expect(scans).toEqual(Array(times).fill('50123452'));
  });

  test('a web address typed fast is never a code', () => {
    type(byId<HTMLInputElement>('search'), 'https://example.test/r/1', 5);
    expect(scans).toEqual([]);
  });

  test('nothing happens while the lock is up', () => {
    detach();
    detach = attachScannerListener(window, { onScan: (code) => scans.push(code), isBlocked: () => true });
    type(byId<HTMLInputElement>('search'), '5012345', 10);
    expect(scans).toEqual([]);
  });
});

/** Sends keys to a field with the given gaps before each key (the first gap is 0). */
function typeWithGaps(field: HTMLInputElement, keys: string, gapsMs: number[]) {
  [...keys].forEach((key, i) => {
    vi.advanceTimersByTime(gapsMs[i] ?? 0);
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    if (!event.defaultPrevented && key.length === 1) field.value += key;
  });
}

describe('nothing typed is lost', () => {
  test('keys held back from a burst that turns out not to be a scan go back into the field', () => {
    const search = byId<HTMLInputElement>('search');
    // Four slow gaps and three fast ones: the last keys are held, but the burst is not a scan.
    typeWithGaps(search, 'ab.cd.ef', [0, 90, 90, 90, 90, 10, 10, 10]);
    expect(search.value).toBe('ab.cd.');
    vi.advanceTimersByTime(250);
    expect(scans).toEqual([]);
    expect(search.value).toBe('ab.cd.ef');
  });

  test('a listener removed in the middle of a scan hands the burst to the next one: the whole code arrives', () => {
    const search = byId<HTMLInputElement>('search');
    search.focus();
    typeWithGaps(search, '5012345', [0, 8, 8, 8, 8, 8, 8]);
    detach();
    const next: string[] = [];
    detach = attachScannerListener(window, { onScan: (code) => next.push(code), ignoreScan: isNonCodeText });
    typeWithGaps(search, '678900', [8, 8, 8, 8, 8, 8]);
    search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(next).toEqual(['5012345678900']);
    expect(scans).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(search.value).toBe('');
  });

  test('a scan that ends while the next page is still loading reaches that page when it starts listening', () => {
    const search = byId<HTMLInputElement>('search');
    typeWithGaps(search, '50123', [0, 8, 8, 8, 8]);
    detach();
    typeWithGaps(search, '45678900', [8, 8, 8, 8, 8, 8, 8, 8]);
    search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    vi.advanceTimersByTime(1_000);
    const next: string[] = [];
    detach = attachScannerListener(window, { onScan: (code) => next.push(code) });
    vi.advanceTimersByTime(1);
    expect(next).toEqual(['5012345678900']);
  });

  test('a scan nobody was listening for is dropped after five seconds, and never typed into the field', () => {
    const search = byId<HTMLInputElement>('search');
    typeWithGaps(search, '501234', [0, 8, 8, 8, 8, 8]);
    detach();
    vi.advanceTimersByTime(6_000);
    const late: string[] = [];
    detach = attachScannerListener(window, { onScan: (code) => late.push(code) });
    vi.advanceTimersByTime(1);
    expect(late).toEqual([]);
    expect(search.value).toBe('');
  });
});

describe('designated scan fields', () => {
  test('a burst is typed in by the listener, emitted on Enter, and the field loses the focus', () => {
    const field = byId<HTMLInputElement>('scan');
    field.focus();
    const inputs: string[] = [];
    field.addEventListener('input', () => inputs.push(field.value));
    type(field, '#RCP-261215-0001', 8);
    expect(scans).toEqual(['RCP-261215-0001']);
    expect(field.value).toBe('RCP-261215-0001');
    expect(inputs.at(-1)).toBe('RCP-261215-0001');
    expect(document.activeElement).not.toBe(field);
  });

  test('a short code is not emitted; a web address empties the field', () => {
    const field = byId<HTMLInputElement>('scan');
    type(field, 'ab', 8);
    expect(scans).toEqual([]);
    expect(field.value).toBe('ab');
    field.value = '';
    type(field, 'www.example.test', 8);
    expect(scans).toEqual([]);
    expect(field.value).toBe('');
  });
});
