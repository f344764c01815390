/**
 * Starts a throw-away Tillora backend (PostgreSQL + tillora-server) the way a
 * user does, through `./tillora run --headless`, on free ports in a temporary
 * data directory. Used by the server integration and browser suites.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = fileURLToPath(new URL('../../../', import.meta.url));

/** How long a start may take: initdb, migrations and a sanitizer build's start-up. */
const START_TIMEOUT_MS = 120_000;
const STOP_TIMEOUT_MS = 60_000;

export interface Backend {
  url: string;
  anonKey: string;
  serviceKey: string;
  jwtSecret: string;
  /** Superuser connection to the backend's database, for fixtures and checks. */
  pgUrl: string;
  dataDir: string;
  port: number;
  pgPort: number;
  process: ChildProcess;
  output: () => string;
  stop: () => Promise<number | null>;
}

/** A TCP port that nothing listens on right now. */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

export interface StartOptions {
  dataDir?: string;
  port?: number;
  pgPort?: number;
  env?: Record<string, string>;
}

/**
 * Starts `./tillora run --headless` and waits until the server answers its
 * health check. A free port can be taken by another program between being
 * found and being bound: with ports of its own choosing, the start is tried
 * again on new ones.
 */
export async function startBackend(options: StartOptions = {}): Promise<Backend> {
  for (let attempt = 1; ; attempt++) {
    const dataDir = options.dataDir ?? (await mkdtemp(path.join(tmpdir(), 'tillora-test-')));
    try {
      return await startBackendOnce({ ...options, dataDir });
    } catch (error) {
      const clash = error instanceof Error && error.message.includes('Address already in use');
      if (!clash || attempt >= 3 || options.port !== undefined || options.pgPort !== undefined) throw error;
      if (options.dataDir === undefined) await removeDataDir(dataDir);
    }
  }
}

async function startBackendOnce(options: StartOptions & { dataDir: string }): Promise<Backend> {
  const dataDir = options.dataDir;
  const port = options.port ?? (await freePort());
  const pgPort = options.pgPort ?? (await freePort());
  const child = spawn(path.join(REPO_ROOT, 'tillora'), ['run', '--headless'], {
    cwd: REPO_ROOT,
    env: {
      ...process.env,
      TILLORA_DATA: dataDir,
      TILLORA_PORT: String(port),
      TILLORA_PG_PORT: String(pgPort),
      TILLORA_SKIP_BUILD: '1',
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout?.on('data', (chunk: Buffer) => (output += chunk.toString()));
  child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()));

  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`tillora run exited with ${child.exitCode}:\n${output}`);
    try {
      const response = await fetch(`${url}/health`);
      if (response.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill('SIGTERM');
      throw new Error(`the backend did not start in time:\n${output}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }

  const read = async (file: string) => (await readFile(path.join(dataDir, file), 'utf8')).trim();
  const password = await read('secrets/db_password');
  const stop = async (): Promise<number | null> => {
    if (child.exitCode !== null) return child.exitCode;
    const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
    const code = await exited;
    clearTimeout(timer);
    return code;
  };
  return {
    url,
    anonKey: await read('anon_key'),
    serviceKey: await read('secrets/service_key'),
    jwtSecret: await read('secrets/jwt_secret'),
    pgUrl: `postgresql://postgres:${password}@127.0.0.1:${pgPort}/tillora`,
    dataDir,
    port,
    pgPort,
    process: child,
    output: () => output,
    stop,
  };
}

/** Stops the backend and removes its data directory (and a cluster kept outside it). */
export async function destroyBackend(backend: Backend): Promise<void> {
  await backend.stop();
  await removeDataDir(backend.dataDir);
}

async function removeDataDir(dataDir: string): Promise<void> {
  let location = '';
  try {
    location = (await readFile(path.join(dataDir, 'pg-location'), 'utf8')).trim();
  } catch {
    // never created
  }
  await rm(dataDir, { recursive: true, force: true });
  if (location.startsWith('/var/lib/tillora/clusters/')) await rm(location, { recursive: true, force: true });
}
