import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { readdir } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { call, clientFor, connect, seedShopWithOwner, seedUser, tokenFor, type Db, type User } from '../api/people';

const serverUrl = inject('serverUrl');
type Storage = ReturnType<ReturnType<typeof clientFor>['storage']['from']>;
const png = (seed: number) => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, seed, seed + 1, seed + 2]);

let db: Db;
let ownerA: User;
let staffA: User;
let ownerB: User;

beforeAll(async () => {
  db = await connect();
  ({ owner: ownerA } = await seedShopWithOwner(db));
  staffA = await seedUser(db);
  const shopA = (await db.query('select shop_id from pos.shop_members where user_id = $1', [ownerA.id])).rows[0].shop_id;
  await db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [shopA, staffA.id]);
  ({ owner: ownerB } = await seedShopWithOwner(db));
});
afterAll(async () => db.end());

function rawPost(target: string, token: string): Promise<{ status: number; body: string }> {
  const url = new URL(serverUrl);
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: url.hostname, port: url.port, path: target, method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'image/png' } },
      (res) => {
        let body = '';
        res.on('data', (chunk: Buffer) => (body += chunk.toString()));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
      },
    );
    request.on('error', reject);
    request.end(Buffer.from(png(1)));
  });
}

const unique = (prefix: string) => `${prefix}/${Date.now()}-${Math.random().toString(36).slice(2)}.png`;

describe('uploads as the client library sends them', () => {
  test('a photo uploaded from the page is served at its public address with its type and cache time', async () => {
    const storage = clientFor(ownerA).storage.from('repair-photos');
    const path = unique('repair-1');
    const { data, error } = await storage.upload(path, new Blob([png(1)], { type: 'image/png' }), {
      cacheControl: '3600',
      upsert: false,
    });
    expect(error).toBeNull();
    expect(data?.fullPath).toBe(`repair-photos/${path}`);

    const publicUrl = storage.getPublicUrl(path).data.publicUrl;
    expect(publicUrl).toBe(`${serverUrl}/storage/v1/object/public/repair-photos/${path}`);
    const served = await fetch(publicUrl);
    expect(served.status).toBe(200);
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(png(1));
    expect(served.headers.get('content-type')).toBe('image/png');
    expect(served.headers.get('cache-control')).toBe('max-age=3600');
    expect(served.headers.get('x-content-type-options')).toBe('nosniff');

    const again = await fetch(publicUrl, { headers: { 'If-None-Match': served.headers.get('etag') ?? '' } });
    expect(again.status).toBe(304);
  });

  test('a second upload to the same name is refused as a duplicate and keeps the first file', async () => {
    const storage = clientFor(ownerA).storage.from('inventory-photos');
    const path = unique('item-1');
    expect((await storage.upload(path, png(10), { contentType: 'image/png' })).error).toBeNull();
    const duplicate = await storage.upload(path, png(20), { contentType: 'image/png' });
    expect(duplicate.error?.message).toBe('The resource already exists');
    const served = await fetch(storage.getPublicUrl(path).data.publicUrl);
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(png(10));
  });

  test('removal and listing through the client library', async () => {
    const storage = clientFor(ownerA).storage.from('shop-assets');
    const folder = `logo-${Date.now()}`;
    await storage.upload(`${folder}/a.png`, png(1), { contentType: 'image/png' });
    await storage.upload(`${folder}/b.png`, png(2), { contentType: 'image/png' });
    await storage.upload(`${folder}/sub/c.png`, png(3), { contentType: 'image/png' });

    const listed = await storage.list(folder);
    expect(listed.error).toBeNull();
    expect(listed.data?.map((o) => [o.name, o.id === null])).toEqual([
      ['a.png', false],
      ['b.png', false],
      ['sub', true],
    ]);
    const removed = await clientFor(staffA).storage.from('shop-assets').remove([`${folder}/a.png`]);
    expect(removed.data?.map((o) => o.name)).toEqual([`${folder}/a.png`]);
    expect((await fetch(storage.getPublicUrl(`${folder}/a.png`).data.publicUrl)).status).toBe(404);
  });
});

describe('what a stored file may do when opened', () => {
  test.each([
    { type: 'text/html', body: '<script>alert(1)</script>', served: 'application/octet-stream', attachment: true },
    { type: 'application/javascript', body: 'alert(1)', served: 'application/octet-stream', attachment: true },
    { type: 'image/svg+xml', body: '<svg xmlns="http://www.w3.org/2000/svg"/>', served: 'image/svg+xml', attachment: false },
  ])('an upload claiming $type is served as $served', async ({ type, body, served, attachment }) => {
    const storage = clientFor(ownerA).storage.from('shop-assets');
    const path = unique('page');
    expect((await storage.upload(path, body, { contentType: type })).error).toBeNull();
    const response = await fetch(storage.getPublicUrl(path).data.publicUrl);
    expect(response.headers.get('content-type')).toBe(served);
    expect(response.headers.get('content-disposition')?.startsWith('attachment') ?? false).toBe(attachment);
    expect(response.headers.get('content-security-policy')).toContain('sandbox');
  });
});

describe('object names that try to leave their place', () => {
  test.each([
    { why: 'parent segment', name: '%2e%2e/%2e%2e/secrets/jwt_secret' },
    { why: 'parent inside', name: 'a/%2e%2e/b.png' },
    { why: 'absolute', name: '%2Fetc%2Fpasswd' },
    { why: 'empty segment', name: 'a//b.png' },
    { why: 'backslash', name: 'a%5C..%5Cb.png' },
    { why: 'control character', name: 'a%0Ab.png' },
    { why: 'NUL byte', name: 'a%00b.png' },
    { why: 'broken escape', name: 'a%zzb.png' },
    { why: 'too long', name: 'x'.repeat(1100) },
  ])('$why is refused and nothing is stored', async ({ name }) => {
    // fetch() would resolve the dots itself; send the target as it stands.
    const { status, body } = await rawPost(`/storage/v1/object/repair-photos/${name}`, tokenFor(ownerA));
    expect(status).toBe(400);
    expect(JSON.parse(body).statusCode).toBe('400');
  });

  test('an unknown bucket is a 404', async () => {
    const { error } = await clientFor(ownerA).storage.from('no-such-bucket').upload('a.png', png(1));
    expect(error?.message).toBe('Bucket not found');
  });
});

describe('who may write', () => {
  test.each([
    { who: 'the anonymous key', user: 'anon' as const, status: '403' },
    { who: 'a user without a shop', user: 'lonely' as const, status: '403' },
  ])('$who may not upload', async ({ user }) => {
    const caller = user === 'anon' ? 'anon' : await seedUser(db);
    const { error } = await clientFor(caller).storage.from('repair-photos').upload(unique('x'), png(1));
    expect(error).not.toBeNull();
    expect((error as { status?: number } | null)?.status).toBe(403);
  });

  test('a forged token is refused', async () => {
    const response = await call(`/storage/v1/object/repair-photos/${unique('x')}`, {
      method: 'POST',
      token: `${tokenFor(ownerA).slice(0, -4)}AAAA`,
      headers: { 'Content-Type': 'image/png' },
    });
    expect(response.status).toBe(401);
  });

  test('another shop can neither replace, remove nor list a shop’s photos', async () => {
    const path = unique('repair-iso');
    const mine = clientFor(ownerA).storage.from('repair-photos');
    expect((await mine.upload(path, png(1), { contentType: 'image/png' })).error).toBeNull();

    const theirs = clientFor(ownerB).storage.from('repair-photos');
    const replaced = await theirs.upload(path, png(99), { contentType: 'image/png', upsert: true });
    expect((replaced.error as { status?: number } | null)?.status).toBe(403);
    const removed = await theirs.remove([path]);
    expect(removed.data).toEqual([]);
    const listed = await theirs.list(path.split('/')[0]);
    expect(listed.data).toEqual([]);

    const served = await fetch(mine.getPublicUrl(path).data.publicUrl);
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(png(1));
    // Staff of the same shop may replace it.
    expect((await clientFor(staffA).storage.from('repair-photos').upload(path, png(5), { upsert: true, contentType: 'image/png' })).error).toBeNull();
  });
});

/** A photo's worth of bytes in a pattern that differs by seed. */
const photo = (bytes: number, seed: number) => Buffer.from(Array.from({ length: bytes }, (_, i) => (i * 31 + seed) & 0xff));

describe('large uploads go to their file as they arrive', () => {
  const dataDir = inject('dataDir');
  const md5 = (bytes: Buffer) => `"${createHash('md5').update(bytes).digest('hex')}"`;
  /** Every file under the storage folder, temporary ones included. */
  const storedFiles = async () => (await readdir(path.join(dataDir, 'storage'), { recursive: true, withFileTypes: true })).filter((e) => e.isFile()).map((e) => path.join(e.parentPath, e.name));

  test.each([
    { how: 'raw bytes', body: (b: Buffer) => b },
    { how: 'FormData from a Blob', body: (b: Buffer) => new Blob([new Uint8Array(b)], { type: 'image/jpeg' }) },
  ])('a 1 MB photo sent as $how is served back byte for byte, and replaced in place', async ({ body }) => {
    const storage = clientFor(ownerA).storage.from('repair-photos');
    const name = unique('large');
    const first = photo(1024 * 1024, 1);
    expect((await storage.upload(name, body(first), { contentType: 'image/jpeg' })).error).toBeNull();
    const served = await fetch(storage.getPublicUrl(name).data.publicUrl);
    expect(Buffer.from(await served.arrayBuffer()).equals(first)).toBe(true);
    expect(served.headers.get('etag')).toBe(md5(first));

    const second = photo(300 * 1024, 7);
    expect((await storage.upload(name, body(second), { contentType: 'image/jpeg', upsert: true })).error).toBeNull();
    const again = await fetch(storage.getPublicUrl(name).data.publicUrl);
    expect(Buffer.from(await again.arrayBuffer()).equals(second)).toBe(true);
  });

  test.each([
    { why: 'an unknown bucket', bucket: 'no-such-bucket', user: () => ownerA, status: 404, message: 'Bucket not found' },
    { why: 'a user without a shop', bucket: 'repair-photos', user: () => 'lonely' as const, status: 403, message: 'Only members of a shop may store files' },
    { why: 'a replacement of a name never stored', bucket: 'repair-photos', user: () => ownerA, status: 404, message: 'Object not found', update: true },
  ])('$why is refused and leaves no file behind', async ({ bucket, user, status, message, update }) => {
    const caller = user();
    const client = clientFor(caller === 'lonely' ? await seedUser(db) : caller).storage.from(bucket);
    const before = await storedFiles();
    const large = photo(200 * 1024, 3);
    const { error } = update ? await client.update(unique('nothing'), large, { contentType: 'image/jpeg' }) : await client.upload(unique('refused'), large, { contentType: 'image/jpeg' });
    expect({ status: (error as { status?: number } | null)?.status, message: error?.message }).toEqual({ status, message });
    expect(await storedFiles()).toEqual(before);
  });

  test('a duplicate keeps the first file and leaves no second one', async () => {
    const storage = clientFor(ownerA).storage.from('inventory-photos');
    const name = unique('dup');
    const first = photo(100 * 1024, 5);
    expect((await storage.upload(name, first, { contentType: 'image/jpeg' })).error).toBeNull();
    const before = await storedFiles();
    const duplicate = await storage.upload(name, photo(100 * 1024, 6), { contentType: 'image/jpeg' });
    expect(duplicate.error?.message).toBe('The resource already exists');
    expect(await storedFiles()).toEqual(before);
    const served = await fetch(storage.getPublicUrl(name).data.publicUrl);
    expect(Buffer.from(await served.arrayBuffer()).equals(first)).toBe(true);
  });

  test('an upload cut off halfway leaves no file behind, and the server goes on serving', async () => {
    const before = await storedFiles();
    const url = new URL(serverUrl);
    const socket = net.connect(Number(url.port), url.hostname);
    await once(socket, 'connect');
    socket.write(
      `POST /storage/v1/object/repair-photos/${unique('cut')} HTTP/1.1\r\nHost: ${url.host}\r\n` +
        `Authorization: Bearer ${tokenFor(ownerA)}\r\nContent-Type: image/jpeg\r\nContent-Length: ${1024 * 1024}\r\n\r\n`,
    );
    socket.write(photo(300 * 1024, 9));
    // Wait until the server has started the file, then hang up.
    const deadline = Date.now() + 20_000;
    while ((await storedFiles()).length === before.length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    expect((await storedFiles()).some((f) => f.endsWith('.part'))).toBe(true);
    socket.destroy();

    while ((await storedFiles()).length !== before.length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    expect(await storedFiles()).toEqual(before);
    expect((await fetch(`${serverUrl}/health`)).status).toBe(200);
  });
});

describe('downloads are sent from the stored file', () => {
  // Larger than what the socket buffers on both sides hold, so that the server
  // is still sending when the reader stops.
  const LARGE = 6 * 1024 * 1024;

  /** A download over its own socket that stops reading after its first bytes, until rest() is called. */
  function download(target: string) {
    const url = new URL(serverUrl);
    const socket = net.connect(Number(url.port), url.hostname);
    socket.write(`GET ${target} HTTP/1.1\r\nHost: ${url.host}\r\nConnection: close\r\n\r\n`);
    const chunks: Buffer[] = [];
    const started = new Promise<void>((resolve) =>
      socket.once('data', () => {
        socket.pause();
        resolve();
      }),
    );
    socket.on('data', (chunk: Buffer) => chunks.push(chunk));
    const ended = once(socket, 'end');
    return {
      started,
      socket,
      async rest() {
        socket.resume();
        await ended;
        const all = Buffer.concat(chunks);
        const headEnd = all.indexOf('\r\n\r\n');
        return { head: all.subarray(0, headEnd).toString('latin1'), body: all.subarray(headEnd + 4) };
      },
    };
  }

  test.each([
    { change: 'replaced', apply: (storage: Storage, name: string) => storage.upload(name, photo(64 * 1024, 2), { contentType: 'image/jpeg', upsert: true }), now: 200 },
    { change: 'removed', apply: (storage: Storage, name: string) => storage.remove([name]), now: 404 },
  ])('a download under way when its photo is $change gets the photo it started on, whole', async ({ apply, now }) => {
    const storage = clientFor(ownerA).storage.from('repair-photos');
    const name = unique('sent');
    const first = photo(LARGE, 1);
    expect((await storage.upload(name, first, { contentType: 'image/jpeg' })).error).toBeNull();
    const publicUrl = new URL(storage.getPublicUrl(name).data.publicUrl);
    const underWay = download(publicUrl.pathname);
    await underWay.started;

    expect((await apply(storage, name)).error).toBeNull();
    const fresh = await fetch(publicUrl);
    expect(fresh.status).toBe(now);
    if (now === 200) expect(Buffer.from(await fresh.arrayBuffer()).equals(photo(64 * 1024, 2))).toBe(true);

    const { head, body } = await underWay.rest();
    expect(head).toMatch(/^HTTP\/1\.1 200 /);
    expect(head).toMatch(new RegExp(`\r\nContent-Length: ${LARGE}(\r\n|$)`, 'i'));
    expect(body.equals(first)).toBe(true);
  });

  test('a reader that hangs up in the middle of a download does not stop the server', async () => {
    const storage = clientFor(ownerA).storage.from('repair-photos');
    const name = unique('dropped');
    expect((await storage.upload(name, photo(LARGE, 3), { contentType: 'image/jpeg' })).error).toBeNull();
    const target = new URL(storage.getPublicUrl(name).data.publicUrl).pathname;
    for (let i = 0; i < 3; i++) {
      const dropped = download(target);
      await dropped.started;
      dropped.socket.destroy();
    }
    expect((await fetch(`${serverUrl}/health`)).status).toBe(200);
    const whole = await fetch(`${serverUrl}${target}`);
    expect(Buffer.from(await whole.arrayBuffer()).equals(photo(LARGE, 3))).toBe(true);
  });
});
