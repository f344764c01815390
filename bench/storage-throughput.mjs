// Run by bench/storage.sh with URL, PG_URL, JWT_SECRET, PHOTOS, SCRATCH.
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import { open, readFile } from 'node:fs/promises';
import path from 'node:path';
import pg from 'pg';

const { URL: url, PG_URL: pgUrl, JWT_SECRET: secret, SCRATCH: scratch } = process.env;
const photos = Number(process.env.PHOTOS);
const SIZE = 1024 * 1024;

const b64 = (s) => Buffer.from(s).toString('base64url');
const h = b64(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
const db = new pg.Client({ connectionString: pgUrl });
await db.connect();
const user = randomUUID();
const shop = randomUUID();
await db.query('insert into auth.users (id, email, email_confirmed_at) values ($1, $2, now())', [user, `st-${user}@example.test`]);
await db.query('insert into pos.shops (id, name, owner_user_id) values ($1, $2, $3)', [shop, 'Bench shop', user]);
await db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [shop, user]);
const p = b64(JSON.stringify({ sub: user, role: 'authenticated', aud: 'authenticated', exp: Math.floor(Date.now() / 1000) + 3600 }));
const jwt = `${h}.${p}.${createHmac('sha256', secret).update(`${h}.${p}`).digest('base64url')}`;

const bytes = Array.from({ length: photos }, () => randomBytes(SIZE));
const mbps = (n, ms) => `${((n * SIZE) / (1024 * 1024) / (ms / 1000)).toFixed(1)} MB/s`;

// Baseline: the same bytes written (with fsync) and read back on this disk.
let start = performance.now();
for (let i = 0; i < photos; i++) {
  const f = await open(path.join(scratch, `photo-${i}.jpg`), 'w');
  await f.writeFile(bytes[i]);
  await f.sync();
  await f.close();
}
const diskWrite = performance.now() - start;
start = performance.now();
for (let i = 0; i < photos; i++) await readFile(path.join(scratch, `photo-${i}.jpg`));
const diskRead = performance.now() - start;

const names = [];
start = performance.now();
for (let i = 0; i < photos; i++) {
  const name = `${randomUUID()}/${Date.now()}-${i}.jpg`;
  const res = await fetch(`${url}/storage/v1/object/repair-photos/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${jwt}`, 'Content-Type': 'image/jpeg', 'cache-control': 'max-age=3600', 'x-upsert': 'false' },
    body: bytes[i],
  });
  if (!res.ok) throw new Error(`upload failed: ${res.status} ${await res.text()}`);
  names.push(name);
}
const upload = performance.now() - start;
start = performance.now();
for (const name of names) {
  const res = await fetch(`${url}/storage/v1/object/public/repair-photos/${name}`);
  const got = Buffer.from(await res.arrayBuffer());
  if (got.length !== SIZE) throw new Error('short download');
}
const download = performance.now() - start;

console.log(`[Bench] storage: ${photos} photos of 1 MB`);
console.log(`[Bench]   upload   ${mbps(photos, upload)}  (disk write+fsync ${mbps(photos, diskWrite)}, ratio ${(diskWrite / upload).toFixed(2)})`);
console.log(`[Bench]   download ${mbps(photos, download)}  (disk read ${mbps(photos, diskRead)}, ratio ${(diskRead / download).toFixed(2)})`);
await db.end();
