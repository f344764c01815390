/**
 * Tells keyboard-wedge scanner bursts apart from human typing by their key
 * timing, hands a recognised code to the page, and keeps the scanner's
 * characters out of whatever text field had the focus.
 */
import { countsAsScan, SCAN_KEY_GAP_MS } from '../logic/scan-classify';

export interface ScannerOptions {
  onScan: (code: string) => void;
  enabled?: boolean;
  minLength?: number;
  /** A longer pause between keys starts a new burst. */
  maxInterval?: number;
  /** The same code again within this time is the scanner repeating itself. */
  scanCooldownMs?: number;
  alwaysAcceptPattern?: RegExp;
  ignoreScan?: (text: string) => boolean;
  /** While true (a lock is up, a staff PIN is due) the listener does nothing. */
  isBlocked?: () => boolean;
  now?: () => number;
}

/** Attribute that marks an input as a scan field the listener types into itself. */
export const SCAN_FIELD_ATTRIBUTE = 'data-barcode-scan-input';

type TextField = HTMLInputElement | HTMLTextAreaElement;

function isTextField(target: EventTarget | null): target is TextField {
  if (target instanceof HTMLTextAreaElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return ['text', 'search', 'email', 'tel', 'url', 'number', 'password', ''].includes(target.type);
}

function isScanField(target: EventTarget | null): target is HTMLInputElement {
  return target instanceof HTMLInputElement && target.hasAttribute(SCAN_FIELD_ATTRIBUTE);
}

/** Sets a field's value so that React's controlled inputs see the change. */
function setFieldValue(field: TextField, value: string): void {
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function isPrintable(event: KeyboardEvent): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing && event.key !== 'Unidentified';
}

const stripHash = (text: string) => text.replace(/^#+/, '');

/** Installs the listener on a window; answers the function that removes it. */
export function attachScannerListener(target: Window, options: ScannerOptions): () => void {
  const minLength = options.minLength ?? 4;
  const maxInterval = options.maxInterval ?? 100;
  const cooldown = options.scanCooldownMs ?? 900;
  const now = options.now ?? (() => Date.now());

  let buffer = '';
  let gaps: number[] = [];
  let lastKeyAt = 0;
  let lastTarget: EventTarget | null = null;
  let flushTimer: ReturnType<typeof setTimeout> | null = null;
  let lastEmitted: { code: string; at: number } | null = null;
  const shadows = new WeakMap<HTMLInputElement, { value: string; at: number }>();

  const accepted = (text: string) => countsAsScan(text, gaps, minLength, options.alwaysAcceptPattern) || countsAsScan(stripHash(text), gaps, minLength, options.alwaysAcceptPattern);
  const ignored = (text: string) => Boolean(options.ignoreScan && (options.ignoreScan(text) || options.ignoreScan(stripHash(text))));

  const emit = (raw: string) => {
    const code = stripHash(raw).trim();
    if (!code) return;
    const at = now();
    if (lastEmitted && lastEmitted.code === code && at - lastEmitted.at < cooldown) return;
    lastEmitted = { code, at };
    options.onScan(code);
  };

  const cancelFlush = () => {
    if (flushTimer) clearTimeout(flushTimer);
    flushTimer = null;
  };

  const flush = () => {
    cancelFlush();
    const text = buffer;
    const scanned = accepted(text);
    buffer = '';
    gaps = [];
    if (!text || ignored(text) || !scanned) return;
    emit(text);
    const field = lastTarget;
    if (isScanField(field)) field.blur();
    else if (isTextField(field)) {
      // The scanner's characters must not stay behind in, say, a notes field.
      requestAnimationFrame(() => setFieldValue(field, ''));
    }
  };

  const onScanFieldKey = (event: KeyboardEvent, field: HTMLInputElement) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      cancelFlush();
      buffer = '';
      gaps = [];
      const shadow = shadows.get(field)?.value ?? '';
      shadows.delete(field);
      const value = field.value;
      const raw = shadow.length > value.length && (value === '' || shadow.endsWith(value)) ? shadow : value || shadow;
      const code = stripHash(raw);
      if (ignored(code)) {
        setFieldValue(field, '');
      } else if (code.length >= minLength || options.alwaysAcceptPattern?.test(code)) {
        setFieldValue(field, code);
        emit(code);
      }
      field.blur();
      return;
    }
    if (event.key === 'Backspace' || event.key === 'Delete') {
      shadows.delete(field);
      return;
    }
    if (!isPrintable(event)) return;
    event.preventDefault();
    const at = now();
    const shadow = shadows.get(field);
    let next: string;
    if (shadow && at - shadow.at <= maxInterval) {
      // A fast burst goes on at the end whatever the caret says.
      next = shadow.value + event.key;
      setFieldValue(field, next);
      field.setSelectionRange(next.length, next.length);
    } else {
      const start = field.selectionStart ?? field.value.length;
      const end = field.selectionEnd ?? start;
      next = field.value.slice(0, start) + event.key + field.value.slice(end);
      setFieldValue(field, next);
      field.setSelectionRange(start + 1, start + 1);
    }
    shadows.set(field, { value: next, at });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (options.enabled === false || event.repeat) return;
    if (options.isBlocked?.()) return;
    const field = event.target;
    if (isScanField(field)) {
      onScanFieldKey(event, field);
      return;
    }
    const at = now();
    if (buffer && at - lastKeyAt > maxInterval) {
      buffer = '';
      gaps = [];
    }
    const gap = lastKeyAt ? at - lastKeyAt : 0;
    lastKeyAt = at;
    lastTarget = field;

    if (event.key === 'Enter') {
      if (buffer && accepted(buffer)) {
        event.preventDefault();
        event.stopPropagation();
        flush();
      }
      return;
    }
    if (isPrintable(event)) {
      if (isTextField(field) && buffer) {
        const recent = [...gaps, gap].slice(-3);
        if (gaps.length >= 2 && recent.reduce((a, b) => a + b, 0) / recent.length < SCAN_KEY_GAP_MS) event.preventDefault();
      }
      if (buffer && gap > 0) gaps.push(gap);
      buffer += event.key;
    }
    cancelFlush();
    flushTimer = setTimeout(flush, maxInterval * 2);
  };

  target.addEventListener('keydown', onKeyDown, { capture: true });
  return () => {
    cancelFlush();
    target.removeEventListener('keydown', onKeyDown, { capture: true });
  };
}
