import { createHmac } from 'node:crypto';
import { execFile } from 'node:child_process';
import http from 'node:http';
import { promisify } from 'node:util';
import path from 'node:path';
import { describe, expect, inject, test } from 'vitest';
import { REPO_ROOT } from '../support/backend';

const run = promisify(execFile);
const serverUrl = inject('serverUrl');

describe('the served client and the backend paths', () => {
  test.each([
    { why: 'start page', path: '/', status: 200, type: 'text/html' },
    { why: 'client route falls back to the start page', path: '/repairs/42?tab=notes', status: 200, type: 'text/html' },
    { why: 'static file keeps its type', path: '/robots.txt', status: 200, type: 'text/plain' },
    { why: 'missing asset is a real 404', path: '/assets/nope.js', status: 404, type: 'application/json' },
    { why: 'backend path never gets the start page', path: '/api/no-such-route', status: 404, type: 'application/json' },
  ])('$why', async ({ path: target, status, type }) => {
    const response = await fetch(`${serverUrl}${target}`);
    expect(response.status).toBe(status);
    expect(response.headers.get('content-type')).toContain(type);
  });

  test('a path that climbs out of the client folder is refused', async () => {
    // fetch() would normalise the dots away; send the raw target.
    const status = await new Promise<number | undefined>((resolve, reject) => {
      const url = new URL(serverUrl);
      http.get({ host: url.hostname, port: url.port, path: '/%2e%2e/%2e%2e/etc/passwd' }, (res) => {
        res.resume();
        resolve(res.statusCode);
      }).on('error', reject);
    });
    expect(status).toBe(400);
  });

  test('/client-config tells a browser page where its backend is and the anonymous key', async () => {
    const config = await (await fetch(`${serverUrl}/client-config`)).json();
    expect(config).toMatchObject({ url: serverUrl, anonKey: inject('anonKey'), platformOwnerEmail: '' });
  });

  test('health names the version and a working database', async () => {
    const response = await fetch(`${serverUrl}/health`);
    expect(await response.json()).toEqual({ status: 'ok', version: '3.11.423' });
  });

  test('a body over the limit gets 413 and the server keeps serving', async () => {
    const response = await fetch(`${serverUrl}/health`, { method: 'POST', body: 'x'.repeat(9 * 1024 * 1024) });
    expect(response.status).toBe(413);
    expect((await fetch(`${serverUrl}/health`)).status).toBe(200);
  });

  test('CORS answers the desktop scheme and nobody else', async () => {
    const preflight = (origin: string) =>
      fetch(`${serverUrl}/rest/v1/shops`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'apikey, authorization' },
      });
    const allowed = await preflight('tillora://localhost');
    expect(allowed.status).toBe(204);
    expect(allowed.headers.get('access-control-allow-origin')).toBe('tillora://localhost');
    expect(allowed.headers.get('access-control-allow-headers')).toBe('apikey, authorization');
    const foreign = await preflight('https://evil.example');
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('./tillora env', () => {
  test('prints the running address and an anonymous key signed with the installation secret', async () => {
    const dataDir = inject('dataDir');
    const { stdout } = await run(path.join(REPO_ROOT, 'tillora'), ['env'], { env: { ...process.env, TILLORA_DATA: dataDir } });
    const vars = Object.fromEntries(stdout.trim().split('\n').map((line) => line.split(/=(.*)/s).slice(0, 2)));
    expect(vars.TILLORA_URL).toBe(serverUrl);
    const [header, payload, signature] = (vars.TILLORA_ANON_KEY ?? '').split('.');
    const expected = createHmac('sha256', inject('jwtSecret')).update(`${header}.${payload}`).digest('base64url');
    expect(signature).toBe(expected);
    expect(JSON.parse(Buffer.from(payload ?? '', 'base64url').toString())).toMatchObject({ role: 'anon' });
  });
});
