/**
 * The desktop program under test: a virtual X display, WebKit's WebDriver and
 * `tillora_pos_desktop --automation` against the test backend, driven through
 * a small API shaped like playwright's page (locators by test id, role or
 * CSS; click, fill, text; screenshots; scripts in the page). Waiting is done
 * by polling conditions (`expect.poll`, `waitFor`), never by fixed pauses.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { freePort, REPO_ROOT } from '../../../server/tests/support/backend';
import { ARTEFACTS } from './browser';

/** The desktop program's own origin: every embedded page lives under it. */
export const DESKTOP_ORIGIN = 'tillora://localhost';

/** Longest wait for Xvfb, the driver or the window to come up (a sanitizer build starts slowly). */
const START_TIMEOUT_MS = 90_000;
/** How long a locator waits for its element before an action fails, like playwright's auto-wait. */
const ACTION_TIMEOUT_MS = 20_000;
/** Longest run of one script in the page. */
const SCRIPT_TIMEOUT_MS = 120_000;
const POLL_MS = 100;

/** The W3C name of an element reference in WebDriver answers. */
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/**
 * The desktop program to test: $TILLORA_DESKTOP_BIN, else the test build's,
 * else the product build's. Null when none is built.
 */
export function desktopBinary(): string | null {
  const candidates = [
    process.env.TILLORA_DESKTOP_BIN,
    path.join(REPO_ROOT, 'build/sanitize/bin/tillora_pos_desktop'),
    path.join(REPO_ROOT, 'build/bin/tillora_pos_desktop'),
  ];
  return candidates.find((file): file is string => !!file && existsSync(file)) ?? null;
}

/** Why the desktop tests cannot run on this machine, or null when they can. */
export function desktopUnavailable(): string | null {
  if (!desktopBinary()) return 'tillora_pos_desktop is not built (./tillora build --test)';
  if (!existsSync('/usr/bin/Xvfb')) return 'Xvfb is not installed';
  if (!existsSync('/usr/bin/WebKitWebDriver')) return 'WebKitWebDriver is not installed (webkit2gtk-driver)';
  return null;
}

export interface DesktopOptions {
  /** The backend the window's pages talk to. */
  serverUrl: string;
  anonKey: string;
  /** Extra environment for the program (CUPS_SERVER for a private print system, PATH, …). */
  env?: Record<string, string>;
}

interface Child {
  process: ChildProcess;
  output: () => string;
}

function start(program: string, args: string[], env: NodeJS.ProcessEnv, extraFds: Array<'pipe' | 'ignore'> = []): Child {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe', ...extraFds] });
  let output = '';
  const keep = (chunk: Buffer) => {
    // Only the tail matters when something goes wrong.
    output = (output + chunk.toString()).slice(-20_000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  return { process: child, output: () => output };
}

async function stop(child: Child | undefined): Promise<void> {
  const proc = child?.process;
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 10_000);
  await exited;
  clearTimeout(timer);
}

// The web view's helper processes may still write their caches while they exit.
async function removeDataDir(dir: string): Promise<void> {
  await rm(dir, { recursive: true, force: true, maxRetries: 10 }).catch((error: unknown) => console.warn(`[Desktop] could not remove ${dir}:`, error));
}

/** Starts Xvfb on a display it picks itself and answers its number. */
async function startDisplay(): Promise<{ child: Child; display: string }> {
  const child = start('/usr/bin/Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], process.env, ['pipe']);
  const fd3 = child.process.stdio[3] as NodeJS.ReadableStream | null;
  const number = await new Promise<string>((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not report a display:\n${child.output()}`)), START_TIMEOUT_MS);
    fd3?.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.process.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}:\n${child.output()}`));
    });
  });
  return { child, display: `:${number}` };
}

class WebDriverError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

/** A W3C WebDriver session over plain HTTP. */
class Wire {
  sessionId = '';
  constructor(private readonly base: string) {}

  async send<T = unknown>(method: 'GET' | 'POST' | 'DELETE', route: string, body?: unknown): Promise<T> {
    const url = route.startsWith('/session/') || route === '/session' || route === '/status' ? route : `/session/${this.sessionId}${route}`;
    const response = await fetch(this.base + url, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json().catch(() => ({}))) as { value?: unknown };
    const value = answer.value as { error?: string; message?: string } | undefined;
    if (!response.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
      throw new WebDriverError(value?.error ?? `HTTP ${response.status}`, `${method} ${url}: ${value?.error ?? response.status}: ${value?.message ?? ''}`);
    }
    return answer.value as T;
  }
}

type ElementRef = Record<typeof ELEMENT_KEY, string>;

/** What a locator looks for: CSS, and optionally a text the element must have. */
interface Query {
  css: string;
  /** The element's accessible name (aria-label, else its trimmed text) equals this. */
  name?: string;
  /** The element's text contains this. */
  hasText?: string;
  nth?: number;
  /** Look only inside the matches of this query. */
  scope?: Query;
}

// Runs in the page: every visible-or-not match of the query, in document order.
const FIND_SCRIPT = `
  const nameOf = (e) => (e.getAttribute('aria-label') || e.textContent || '').replace(/\\s+/g, ' ').trim();
  const find = (q) => {
    const roots = q.scope ? find(q.scope) : [document];
    let found = [];
    for (const root of roots) for (const e of root.querySelectorAll(q.css)) if (!found.includes(e)) found.push(e);
    if (q.name !== undefined) found = found.filter((e) => nameOf(e) === q.name);
    if (q.hasText !== undefined) found = found.filter((e) => (e.textContent || '').includes(q.hasText));
    if (q.nth !== undefined) found = found[q.nth] ? [found[q.nth]] : [];
    return found;
  };
  return find(arguments[0]);`;

// Runs in the page: one fact about the first match of a query.
const INSPECT_SCRIPT = `${FIND_SCRIPT.replace('return find(arguments[0]);', '')}
  const found = find(arguments[0]);
  const first = found[0];
  switch (arguments[1]) {
    case 'count': return found.length;
    case 'visible': {
      if (!first) return false;
      const r = first.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(first).visibility !== 'hidden';
    }
    case 'text': return first ? first.textContent : null;
    case 'value': return first ? first.value : null;
    default: return first ? first.getAttribute(arguments[2]) : null;
  }`;

type Role = 'button' | 'link' | 'textbox' | 'checkbox' | 'combobox';

const ROLE_CSS: Record<Role, string> = {
  button: 'button, [role="button"], input[type="submit"], input[type="button"]',
  link: 'a, [role="link"]',
  textbox: 'input:not([type]), input[type="text"], input[type="email"], input[type="password"], input[type="number"], textarea',
  checkbox: 'input[type="checkbox"]',
  combobox: 'select',
};

/** Elements matching a query in the window, found afresh at every action. */
export class DesktopLocator {
  constructor(
    private readonly session: DesktopSession,
    private readonly query: Query,
  ) {}

  /** A narrower locator: the n-th match (0-based). */
  nth(index: number): DesktopLocator {
    return new DesktopLocator(this.session, { ...this.query, nth: index });
  }

  /** Matches of `css` inside this locator's matches. */
  locator(css: string): DesktopLocator {
    return new DesktopLocator(this.session, { css, scope: this.query });
  }

  getByTestId(id: string): DesktopLocator {
    return this.locator(`[data-testid="${id}"]`);
  }

  getByRole(role: Role, options: { name: string }): DesktopLocator {
    return new DesktopLocator(this.session, { css: ROLE_CSS[role], name: options.name, scope: this.query });
  }

  /** Only matches whose text contains `text`. */
  filter(options: { hasText: string }): DesktopLocator {
    return new DesktopLocator(this.session, { ...this.query, hasText: options.hasText });
  }

  async count(): Promise<number> {
    return this.inspect<number>('count');
  }

  async isVisible(): Promise<boolean> {
    return this.inspect<boolean>('visible');
  }

  /** The first match's text, or null when there is none (like playwright's textContent). */
  async textContent(): Promise<string | null> {
    return this.inspect<string | null>('text');
  }

  async inputValue(): Promise<string> {
    await this.first();
    return (await this.inspect<string | null>('value')) ?? '';
  }

  async getAttribute(name: string): Promise<string | null> {
    return this.inspect<string | null>('attr', name);
  }

  // Reads a fact about the first match inside the page, so no element
  // reference crosses the wire and a re-render cannot make it stale.
  private inspect<T>(what: 'count' | 'visible' | 'text' | 'value' | 'attr', name?: string): Promise<T> {
    return this.session.wire.send<T>('POST', '/execute/sync', { script: INSPECT_SCRIPT, args: [this.query, what, name ?? null] });
  }

  /** Clicks the first match with real pointer events, once it exists and can take the click. */
  async click(): Promise<void> {
    await this.retry(async (element) => {
      await this.session.wire.send('POST', `/element/${element[ELEMENT_KEY]}/click`, {});
    });
  }

  /** Replaces the first match's value by typing `text` into it. */
  async fill(text: string): Promise<void> {
    await this.retry(async (element) => {
      const id = element[ELEMENT_KEY];
      await this.session.wire.send('POST', `/element/${id}/clear`, {});
      if (text) await this.session.wire.send('POST', `/element/${id}/value`, { text });
    });
  }

  /** Picks the option with this value in a select element. */
  async selectOption(value: string): Promise<void> {
    await this.retry(async (element) => {
      await this.session.wire.send('POST', '/execute/sync', {
        script: `const s = arguments[0];
          const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
          setter.call(s, arguments[1]);
          s.dispatchEvent(new Event('change', { bubbles: true }));`,
        args: [element, value],
      });
    });
  }

  private async all(): Promise<ElementRef[]> {
    return this.session.wire.send<ElementRef[]>('POST', '/execute/sync', { script: FIND_SCRIPT, args: [this.query] });
  }

  private async first(): Promise<ElementRef> {
    let element: ElementRef | undefined;
    await this.session.waitFor(async () => {
      [element] = await this.all().catch((error: unknown) => {
        if (error instanceof WebDriverError) return [];
        throw error;
      });
      return !!element;
    }, { message: `no element matches ${JSON.stringify(this.query)}` });
    return element as ElementRef;
  }

  // A re-render may replace the element between finding and acting, and an
  // overlay may still cover it: find it again until the action succeeds.
  private async retry(action: (element: ElementRef) => Promise<void>): Promise<void> {
    let last: unknown;
    const done = await this.session.poll(async () => {
      try {
        const [element] = await this.all();
        if (!element) return false;
        await action(element);
        return true;
      } catch (error) {
        if (!(error instanceof WebDriverError)) throw error;
        last = error;
        return false;
      }
    }, ACTION_TIMEOUT_MS);
    if (!done) throw new Error(`cannot act on ${JSON.stringify(this.query)}: ${last instanceof Error ? last.message : 'no such element'}`);
  }
}

/** One window of the desktop program under WebDriver. */
export class DesktopSession {
  /** @internal */
  constructor(
    readonly wire: Wire,
    private readonly children: Child[],
    private readonly dataDir: string,
    /** The program's standard error so far ("[Print] …" lines and the like). */
    readonly output: () => string,
  ) {}

  /** Opens a page of the desktop program by its path ("/login", "/pos"). */
  async goto(pagePath: string): Promise<void> {
    await this.wire.send('POST', '/url', { url: DESKTOP_ORIGIN + pagePath });
  }

  async url(): Promise<URL> {
    return new URL(await this.wire.send<string>('GET', '/url'));
  }

  /** Waits until the page's address satisfies `accept`. */
  async waitForUrl(accept: (url: URL) => boolean, timeout = ACTION_TIMEOUT_MS): Promise<void> {
    await this.waitFor(async () => accept(await this.url()), { timeout, message: 'the window did not reach the expected page' });
  }

  locator(css: string): DesktopLocator {
    return new DesktopLocator(this, { css });
  }

  getByTestId(id: string): DesktopLocator {
    return new DesktopLocator(this, { css: `[data-testid="${id}"]` });
  }

  /** Buttons, links, text boxes and check boxes by accessible name, as playwright's getByRole. */
  getByRole(role: Role, options: { name: string }): DesktopLocator {
    return new DesktopLocator(this, { css: ROLE_CSS[role], name: options.name });
  }

  getByText(text: string): DesktopLocator {
    return new DesktopLocator(this, { css: 'body *', hasText: text }).nth(0);
  }

  /**
   * Runs a function in the page and answers its (awaited) value. The function
   * is sent as source text, so it may use only its arguments.
   */
  async evaluate<T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A): Promise<T> {
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${fn.toString()}).apply(null, args)).then(
        (value) => done({ ok: value === undefined ? null : value }),
        (error) => done({ error: String(error && error.message ? error.message : error) }));`;
    const answer = await this.wire.send<{ ok?: T; error?: string }>('POST', '/execute/async', { script, args });
    if (answer.error !== undefined) throw new Error(`script failed in the window: ${answer.error}`);
    return answer.ok as T;
  }

  /** Saves a screenshot of the window under the test artefacts and answers its path. */
  async screenshot(name: string): Promise<string> {
    const png = await this.wire.send<string>('GET', '/screenshot');
    await mkdir(ARTEFACTS, { recursive: true });
    const file = path.join(ARTEFACTS, name.endsWith('.png') ? name : `${name}.png`);
    await writeFile(file, Buffer.from(png, 'base64'));
    return file;
  }

  /** Polls `condition` until it holds; false when the time ran out. */
  async poll(condition: () => Promise<boolean>, timeout: number): Promise<boolean> {
    const deadline = Date.now() + timeout;
    for (;;) {
      if (await condition()) return true;
      if (Date.now() > deadline) return false;
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  /** Waits until `condition` holds, failing with `message` when it does not within the time. */
  async waitFor(condition: () => Promise<boolean>, options: { timeout?: number; message?: string } = {}): Promise<void> {
    if (!(await this.poll(condition, options.timeout ?? ACTION_TIMEOUT_MS))) {
      throw new Error(`timed out: ${options.message ?? 'condition not met'}`);
    }
  }

  /** Closes the window and stops the driver and the display. */
  async close(): Promise<void> {
    await this.wire.send('DELETE', `/session/${this.wire.sessionId}`).catch(() => undefined);
    for (const child of [...this.children].reverse()) await stop(child);
    await removeDataDir(this.dataDir);
  }
}

/**
 * Opens the desktop window on a display of its own, with fresh web storage,
 * its pages pointed at the given backend.
 */
export async function launchDesktop(options: DesktopOptions): Promise<DesktopSession> {
  const binary = desktopBinary();
  if (!binary) throw new Error('tillora_pos_desktop is not built');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'tillora-desktop-'));
  const children: Child[] = [];
  try {
    const display = await startDisplay();
    children.push(display.child);
    const port = await freePort();
    // The driver hands its environment to the program it starts.
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DISPLAY: display.display,
      XDG_DATA_HOME: path.join(dataDir, 'data'),
      XDG_CACHE_HOME: path.join(dataDir, 'cache'),
      XDG_CONFIG_HOME: path.join(dataDir, 'config'),
      XDG_RUNTIME_DIR: dataDir,
      TILLORA_URL: options.serverUrl,
      TILLORA_ANON_KEY: options.anonKey,
      // The sanitizer build's leak report at exit is about WebKit's own caches.
      ASAN_OPTIONS: 'detect_leaks=0',
      // No accessibility bus on a bare display.
      NO_AT_BRIDGE: '1',
      ...options.env,
    };
    const driver = start('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], env);
    children.push(driver);
    const wire = new Wire(`http://127.0.0.1:${port}`);
    const deadline = Date.now() + START_TIMEOUT_MS;
    for (;;) {
      if (driver.process.exitCode !== null) throw new Error(`WebKitWebDriver exited:\n${driver.output()}`);
      const ready = await wire
        .send<{ ready?: boolean }>('GET', '/status')
        .then((status) => status?.ready !== false)
        .catch(() => false);
      if (ready) break;
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer:\n${driver.output()}`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
    const created = await wire.send<{ sessionId: string }>('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    wire.sessionId = created.sessionId;
    await wire.send('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS, pageLoad: START_TIMEOUT_MS, implicit: 0 });
    return new DesktopSession(wire, children, dataDir, driver.output);
  } catch (error) {
    for (const child of children.reverse()) await stop(child);
    await removeDataDir(dataDir);
    throw error;
  }
}

// Staff PINs are bcrypt hashes checked in the page: on a busy machine each check takes seconds.
const PIN_CHECK_MS = 30_000;

/**
 * Signs in on the window's own sign-in page, passes the offer of a device PIN
 * that the desktop program makes once per user ("Skip for Now"), and waits
 * until the frame has routed on to `landing`.
 */
export async function signInDesktop(desktop: DesktopSession, user: { email: string; password: string }, landing = '/dashboard'): Promise<void> {
  await desktop.goto('/login');
  await desktop.locator('input[type="email"]').fill(user.email);
  await desktop.locator('input[type="password"]').fill(user.password);
  await desktop.locator('button[type="submit"]').click();
  await desktop.waitForUrl((url) => url.pathname === landing, 30_000);
  const prompt = desktop.getByTestId('app-pin-prompt');
  const lock = desktop.getByTestId('screen-lock');
  await desktop.waitFor(async () => (await prompt.count()) > 0 || (await lock.count()) > 0, { message: 'neither the PIN offer nor the staff lock appeared' });
  if ((await prompt.count()) > 0) await prompt.getByRole('button', { name: 'Skip for Now' }).click();
}

/** Enters a staff PIN on the lock screen's keypad and waits until the lock has gone. */
export async function unlockDesktopAs(desktop: DesktopSession, staff: { pin: string }): Promise<void> {
  const lock = desktop.getByTestId('screen-lock');
  await desktop.waitFor(() => lock.getByRole('button', { name: '1' }).isVisible(), { message: 'the staff PIN pad did not appear' });
  for (const digit of staff.pin) await lock.getByRole('button', { name: digit }).click();
  await desktop.waitFor(async () => (await lock.count()) === 0, { timeout: PIN_CHECK_MS, message: 'the staff PIN was not accepted' });
}
