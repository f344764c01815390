import { execFile } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import pg from 'pg';
import { afterAll, describe, expect, test } from 'vitest';
import { destroyBackend, REPO_ROOT, startBackend, type Backend } from '../support/backend';

const run = promisify(execFile);

/** Processes whose command line names the data directory (postgres, tillora-server). */
async function processesOf(dataDir: string): Promise<string[]> {
  const { stdout } = await run('ps', ['-eo', 'pid,args']);
  return stdout.split('\n').filter((line) => line.includes(dataDir) && !line.includes('ps -eo'));
}

async function exists(file: string): Promise<boolean> {
  return stat(file).then(() => true, () => false);
}

describe('./tillora run on one data directory', () => {
  let backend: Backend | undefined;
  afterAll(async () => {
    if (backend) await destroyBackend(backend);
  });

  test('refuses a second run, stops cleanly on SIGTERM, and keeps data and keys for the next run', async () => {
    backend = await startBackend();
    const { dataDir, port, pgPort } = backend;
    const secret = await readFile(path.join(dataDir, 'secrets/jwt_secret'), 'utf8');
    expect((await stat(path.join(dataDir, 'secrets/jwt_secret'))).mode & 0o777).toBe(0o600);
    expect((await stat(path.join(dataDir, 'secrets/service_key'))).mode & 0o777).toBe(0o600);

    const client = new pg.Client({ connectionString: backend.pgUrl });
    await client.connect();
    await client.query('CREATE TABLE public.kept (note text); INSERT INTO public.kept VALUES ($$still here$$)');
    await client.end();

    const second = await run(path.join(REPO_ROOT, 'tillora'), ['run', '--headless'], {
      env: { ...process.env, TILLORA_DATA: dataDir, TILLORA_PORT: String(port), TILLORA_PG_PORT: String(pgPort), TILLORA_SKIP_BUILD: '1' },
    }).then(() => null, (error: { code: number; stderr: string }) => error);
    expect(second?.code).not.toBe(0);
    expect(second?.stderr).toContain('already running');

    expect(await backend.stop()).toBe(143);
    expect(await processesOf(dataDir)).toEqual([]);
    const location = (await readFile(path.join(dataDir, 'pg-location'), 'utf8')).trim();
    expect(await exists(path.join(location, 'data/postmaster.pid'))).toBe(false);
    expect(await exists(path.join(dataDir, 'running'))).toBe(false);

    backend = await startBackend({ dataDir, port, pgPort });
    expect(await readFile(path.join(dataDir, 'secrets/jwt_secret'), 'utf8')).toBe(secret);
    const again = new pg.Client({ connectionString: backend.pgUrl });
    await again.connect();
    const { rows } = await again.query('SELECT note FROM public.kept');
    await again.end();
    expect(rows).toEqual([{ note: 'still here' }]);
    // Two cold starts and a stop: generous on a busy 2-core machine.
  }, 240_000);
});
