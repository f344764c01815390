/**
 * Tells keyboard-wedge scanner bursts apart from human typing by their key
 * timing, hands a recognised code to the page, and keeps the scanner's
 * characters out of whatever text field had the focus.
 *
 * One decoder per window reads the keys; pages attach and detach listeners,
 * and the one attached last receives the codes. A burst belongs to the
 * window, not to a listener: pages install and remove listeners as they open
 * (and React effects re-run), often in the middle of a scan, so a scan that
 * starts under one listener and ends under the next still arrives whole, and
 * characters held back from a field are given back to it whenever the burst
 * turns out not to be a scan or nobody is listening at its end.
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
  /**
   * While false the listener is passed over as if it were not attached: its
   * page is being left. Keys are then read for the next listener, which gets
   * a scan made in between when it attaches.
   */
  isActive?: () => boolean;
  now?: () => number;
}

/** Attribute that marks an input as a scan field the listener types into itself. */
export const SCAN_FIELD_ATTRIBUTE = 'data-barcode-scan-input';

const DEFAULT_MIN_LENGTH = 4;
const DEFAULT_MAX_INTERVAL_MS = 100;
const DEFAULT_COOLDOWN_MS = 900;
/**
 * A scan that ended while no page was listening (the next page was still
 * loading) is handed to the next listener that attaches within this time.
 */
const UNDELIVERED_SCAN_MS = 5_000;
/** Keys that waited longer than this in the page's queue are timed by their handling (a clock that jumped). */
const MAX_QUEUE_WAIT_MS = 10_000;
/** After the last listener goes, keys are still read this long: the next page may not be listening yet. */
const BETWEEN_PAGES_MS = 1_500;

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

/** Characters kept out of a field while a burst was being judged, and where they belong. */
interface HeldKeys {
  field: TextField;
  /** The caret position at which the first held character would have gone. */
  at: number;
  text: string;
}

/** Puts held characters back into their field where they were typed. */
function giveBack(held: HeldKeys | null): void {
  if (!held || !held.field.isConnected) return;
  const value = held.field.value;
  const at = Math.min(held.at, value.length);
  setFieldValue(held.field, value.slice(0, at) + held.text + value.slice(at));
  try {
    held.field.setSelectionRange(at + held.text.length, at + held.text.length);
  } catch {
    // fields without a caret (number inputs) keep theirs
  }
}

/** The key decoder of one window and the listeners attached to it. */
class WindowScanner {
  private readonly listeners: ScannerOptions[] = [];
  /** The options in force: the newest listener's, kept while a burst outlives it. */
  private options: ScannerOptions;
  private buffer = '';
  private gaps: number[] = [];
  private lastKeyAt = 0;
  private lastTarget: EventTarget | null = null;
  private held: HeldKeys | null = null;
  private flushTimer: ReturnType<typeof setTimeout> | null = null;
  private lastEmitted: { code: string; at: number } | null = null;
  private undelivered: { code: string; at: number } | null = null;
  private readonly shadows = new WeakMap<HTMLInputElement, { value: string; at: number }>();
  private installed = false;
  private releaseTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly target: Window,
    private readonly onIdle: () => void,
    first: ScannerOptions,
  ) {
    this.options = first;
  }

  attach(options: ScannerOptions): () => void {
    this.listeners.push(options);
    this.options = options;
    if (this.releaseTimer) clearTimeout(this.releaseTimer);
    this.releaseTimer = null;
    if (!this.installed) {
      this.target.addEventListener('keydown', this.onKeyDown, { capture: true });
      this.installed = true;
    }
    const waiting = this.undelivered;
    this.undelivered = null;
    if (waiting && this.now() - waiting.at <= UNDELIVERED_SCAN_MS) {
      // After the page that attached has finished attaching.
      setTimeout(() => {
        if (this.listener === options && options.enabled !== false && !options.isBlocked?.()) this.emit(waiting.code);
      }, 0);
    }
    return () => {
      const index = this.listeners.lastIndexOf(options);
      if (index >= 0) this.listeners.splice(index, 1);
      const newest = this.listeners.at(-1);
      if (newest) this.options = newest;
      this.releaseWhenIdle();
    };
  }

  /** The newest listener whose page is not being left. */
  private get listener(): ScannerOptions | null {
    for (let i = this.listeners.length - 1; i >= 0; i--) {
      const candidate = this.listeners[i]!;
      if (candidate.isActive?.() !== false) return candidate;
    }
    return null;
  }

  private now(): number {
    return (this.listener?.now ?? this.options.now ?? Date.now)();
  }

  /**
   * When a key was pressed. A page that is busy rendering (one that has just
   * opened, above all) handles queued keys late and all at once: timed by
   * their handling, the gaps of one scan look like pauses and the burst falls
   * apart. The time the key waited in the queue is taken off.
   */
  private keyTime(event: KeyboardEvent): number {
    const handled = this.now();
    if (this.options.now || typeof performance === 'undefined' || !(event.timeStamp > 0)) return handled;
    const waited = performance.now() - event.timeStamp;
    return waited > 0 && waited < MAX_QUEUE_WAIT_MS ? handled - waited : handled;
  }

  private get maxInterval(): number {
    return this.options.maxInterval ?? DEFAULT_MAX_INTERVAL_MS;
  }

  private get minLength(): number {
    return this.options.minLength ?? DEFAULT_MIN_LENGTH;
  }

  /** With no listener and no burst left, the decoder takes itself off the window a little later. */
  private releaseWhenIdle(): void {
    if (this.listeners.length > 0 || this.buffer || this.flushTimer || this.releaseTimer) return;
    this.releaseTimer = setTimeout(() => {
      this.releaseTimer = null;
      if (this.listeners.length > 0 || this.buffer || this.flushTimer) return;
      if (this.undelivered && this.now() - this.undelivered.at <= UNDELIVERED_SCAN_MS) return this.releaseWhenIdle();
      this.undelivered = null;
      this.target.removeEventListener('keydown', this.onKeyDown, { capture: true });
      this.installed = false;
      this.onIdle();
    }, BETWEEN_PAGES_MS);
  }

  private accepted(text: string): boolean {
    const pattern = this.options.alwaysAcceptPattern;
    return countsAsScan(text, this.gaps, this.minLength, pattern) || countsAsScan(stripHash(text), this.gaps, this.minLength, pattern);
  }

  private ignored(text: string): boolean {
    const ignore = this.options.ignoreScan;
    return Boolean(ignore && (ignore(text) || ignore(stripHash(text))));
  }

  /** Hands a code to the newest listener; answers false when nobody is listening. */
  private emit(raw: string): boolean {
    const listener = this.listener;
    if (!listener) return false;
    const code = stripHash(raw).trim();
    if (!code) return true;
    const at = this.now();
    const cooldown = listener.scanCooldownMs ?? DEFAULT_COOLDOWN_MS;
    if (this.lastEmitted && this.lastEmitted.code === code && at >= this.lastEmitted.at && at - this.lastEmitted.at < cooldown) return true;
    this.lastEmitted = { code, at };
    listener.onScan(code);
    return true;
  }

  private cancelFlush(): void {
    if (this.flushTimer) clearTimeout(this.flushTimer);
    this.flushTimer = null;
  }

  private resetBurst(): void {
    this.buffer = '';
    this.gaps = [];
    this.held = null;
  }

  private readonly flush = (): void => {
    this.cancelFlush();
    const text = this.buffer;
    const scanned = this.accepted(text);
    const keptBack = this.held;
    const field = this.lastTarget;
    this.resetBurst();
    if (!text || this.ignored(text) || !scanned) {
      // Not a scan after all: what was held back belongs to the field.
      giveBack(keptBack);
      this.releaseWhenIdle();
      return;
    }
    if (!this.emit(text)) this.undelivered = { code: stripHash(text).trim(), at: this.now() };
    if (isScanField(field)) {
      field.blur();
    } else if (isTextField(field)) {
      // The scanner's characters must not stay behind in, say, a notes field.
      requestAnimationFrame(() => setFieldValue(field, ''));
    }
    this.releaseWhenIdle();
  };

  private onScanFieldKey(event: KeyboardEvent, field: HTMLInputElement): void {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      this.cancelFlush();
      this.resetBurst();
      const shadow = this.shadows.get(field)?.value ?? '';
      this.shadows.delete(field);
      const value = field.value;
      const raw = shadow.length > value.length && (value === '' || shadow.endsWith(value)) ? shadow : value || shadow;
      const code = stripHash(raw);
      if (this.ignored(code)) {
        setFieldValue(field, '');
      } else if (code.length >= this.minLength || this.options.alwaysAcceptPattern?.test(code)) {
        setFieldValue(field, code);
        this.emit(code);
      }
      field.blur();
      return;
    }
    if (event.key === 'Backspace' || event.key === 'Delete') {
      this.shadows.delete(field);
      return;
    }
    if (!isPrintable(event)) return;
    event.preventDefault();
    const at = this.keyTime(event);
    const shadow = this.shadows.get(field);
    let next: string;
    if (shadow && at - shadow.at <= this.maxInterval) {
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
    this.shadows.set(field, { value: next, at });
  }

  private readonly onKeyDown = (event: KeyboardEvent): void => {
    const listener = this.listener;
    // Between two pages nobody listens yet: the keys are still read, and a scan waits for the next page.
    if (listener && (listener.enabled === false || listener.isBlocked?.())) return;
    if (event.repeat) return;
    const field = event.target;
    if (isScanField(field)) {
      if (!listener) return;
      this.onScanFieldKey(event, field);
      return;
    }
    const at = this.keyTime(event);
    if (this.buffer && at - this.lastKeyAt > this.maxInterval) {
      giveBack(this.held);
      this.resetBurst();
    }
    const gap = this.lastKeyAt ? at - this.lastKeyAt : 0;
    this.lastKeyAt = at;
    this.lastTarget = field;

    if (event.key === 'Enter') {
      if (this.buffer && this.accepted(this.buffer)) {
        event.preventDefault();
        event.stopPropagation();
        this.flush();
      }
      return;
    }
    if (isPrintable(event)) {
      if (isTextField(field) && this.buffer) {
        const recent = [...this.gaps, gap].slice(-3);
        if (this.gaps.length >= 2 && recent.reduce((a, b) => a + b, 0) / recent.length < SCAN_KEY_GAP_MS) this.holdBack(event, field);
      }
      if (this.buffer && gap > 0) this.gaps.push(gap);
      this.buffer += event.key;
    }
    this.cancelFlush();
    this.flushTimer = setTimeout(this.flush, this.maxInterval * 2);
  };

  private holdBack(event: KeyboardEvent, field: TextField): void {
    event.preventDefault();
    if (this.held && this.held.field === field) {
      this.held.text += event.key;
      return;
    }
    giveBack(this.held);
    this.held = { field, at: field.selectionStart ?? field.value.length, text: event.key };
  }
}

const scanners = new WeakMap<Window, WindowScanner>();

/** Installs a listener on a window; answers the function that removes it. */
export function attachScannerListener(target: Window, options: ScannerOptions): () => void {
  let scanner = scanners.get(target);
  if (!scanner) {
    scanner = new WindowScanner(target, () => scanners.delete(target), options);
    scanners.set(target, scanner);
  }
  return scanner.attach(options);
}
