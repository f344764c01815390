// Run by bench/storage.sh with URL, PG_URL, JWT_SECRET, PHOTOS, SCRATCH.
import { spawn } from 'node:child_process';
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import { once } from 'node:events';
import { open, readFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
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

// The server is measured through Node's own HTTP client, as the disk is through
// Node's own file calls: bytes from a Buffer, bytes into one Buffer of the
// announced size. fetch() adds its stream machinery on top (several ms per
// photo on the client side alone); its figures are printed beside.
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const uploadHeaders = { Authorization: `Bearer ${jwt}`, 'Content-Type': 'image/jpeg', 'cache-control': 'max-age=3600', 'x-upsert': 'false' };
function send(method, href, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(href, { method, agent, headers: body ? { ...uploadHeaders, 'Content-Length': body.length } : {} }, (res) => {
      const got = Buffer.allocUnsafe(Number(res.headers['content-length'] ?? 0));
      let at = 0;
      res.on('data', (chunk) => { at += chunk.copy(got, at); });
      res.on('end', () => (res.statusCode === 200 ? resolve(got.subarray(0, at)) : reject(new Error(`${method} failed: ${res.statusCode} ${got.subarray(0, at)}`))));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}
// A lean client beside it, to show the server apart from Node's HTTP client
// (which takes a photo in 17 reads of 64 KB, each through its parser and a
// stream): a keep-alive socket whose reads go straight into one buffer of the
// announced size once the header is in.
const { hostname, port } = new URL(url);
let pending = null;
const spare = Buffer.allocUnsafe(64 * 1024);
const lean = net.connect({
  host: hostname,
  port: Number(port),
  noDelay: true,
  onread: {
    buffer: () => (pending?.body ? pending.body.subarray(pending.at) : spare),
    callback(n, buf) {
      const got = pending;
      if (!got) return;
      if (!got.body) {
        got.head = Buffer.concat([got.head, buf.subarray(0, n)]);
        const end = got.head.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = got.head.subarray(0, end).toString('latin1');
        const length = /\r\ncontent-length: *(\d+)/i.exec(head);
        if (!head.startsWith('HTTP/1.1 200 ') || !length) {
          pending = null;
          got.reject(new Error(`lean download failed: ${head.split('\r\n')[0]}`));
          return;
        }
        got.body = Buffer.allocUnsafe(Number(length[1]));
        got.at = got.head.copy(got.body, 0, end + 4);
      } else {
        got.at += n;
      }
      if (got.at >= got.body.length) {
        pending = null;
        got.resolve(got.body);
      }
    },
  },
});
await once(lean, 'connect');
function leanGet(target) {
  return new Promise((resolve, reject) => {
    pending = { resolve, reject, head: Buffer.alloc(0), body: null, at: 0 };
    lean.write(`GET ${target} HTTP/1.1\r\nHost: ${hostname}:${port}\r\n\r\n`);
  });
}

// The ceiling of Node's HTTP client on this machine: the same client against a
// server that only sends each photo from memory (in a process of its own, as
// tillora-server is), started once the photos are on disk. It ends when this
// script does (its stdin closes).
const memoryServerCode = `
const fs = require('node:fs');
const http = require('node:http');
const [dir, count] = process.argv.slice(1);
const photos = Array.from({ length: Number(count) }, (_, i) => fs.readFileSync(dir + '/photo-' + i + '.jpg'));
http.createServer((req, res) => {
  const body = photos[Number(req.url.slice(1))];
  res.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': body.length });
  res.end(body);
}).listen(0, '127.0.0.1', function () { console.log(this.address().port); });
process.stdin.resume().on('end', () => process.exit());`;
let memoryServer = null;
let memoryUrl = '';
async function startMemoryServer() {
  memoryServer = spawn(process.execPath, ['-e', memoryServerCode, scratch, String(photos)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [first] = await once(memoryServer.stdout, 'data');
  memoryUrl = `http://127.0.0.1:${String(first).trim()}`;
}

const objectPath = (name) => `/storage/v1/object/repair-photos/${name}`;
const publicPath = (name) => `/storage/v1/object/public/repair-photos/${name}`;

// Baseline: the same bytes written (with fsync) and read back on this disk.
// Each photo goes the three ways in turn, so that a busy moment of the machine
// falls on all of them alike.
const ways = {
  disk: {
    async write(i) {
      const f = await open(path.join(scratch, `photo-${i}.jpg`), 'w');
      await f.writeFile(bytes[i]);
      await f.sync();
      await f.close();
    },
    read: (i) => readFile(path.join(scratch, `photo-${i}.jpg`)),
  },
  server: {
    write: (i, name) => send('POST', `${url}${objectPath(name)}`, bytes[i]),
    read: (i, name) => send('GET', `${url}${publicPath(name)}`),
  },
  fetch: {
    async write(i, name) {
      const res = await fetch(`${url}${objectPath(name)}`, { method: 'POST', headers: uploadHeaders, body: bytes[i] });
      if (!res.ok) throw new Error(`upload failed: ${res.status} ${await res.text()}`);
    },
    async read(i, name) {
      const res = await fetch(`${url}${publicPath(name)}`);
      return Buffer.from(await res.arrayBuffer());
    },
  },
  // Downloads only: the photos the server way uploaded, and the disk way's files.
  lean: { read: (i) => leanGet(publicPath(names.server[i])) },
  memory: { read: (i) => send('GET', `${memoryUrl}/${i}`) },
};
// Per photo and way, the time of each step; ratios are the median of the
// photo-by-photo ratios, so that a moment the machine spent elsewhere during
// one photo does not move them.
const took = Object.fromEntries(Object.keys(ways).map((way) => [way, { write: [], read: [] }]));
const names = Object.fromEntries(Object.keys(ways).map((way) => [way, bytes.map((_, i) => `${randomUUID()}/${Date.now()}-${i}.jpg`)]));
for (const step of ['write', 'read']) {
  if (step === 'read') await startMemoryServer();
  for (let i = 0; i < photos; i++) {
    for (const [way, how] of Object.entries(ways)) {
      if (!how[step]) continue;
      const begin = performance.now();
      const got = await how[step](i, names[way][i]);
      took[way][step].push(performance.now() - begin);
      if (step === 'read' && got.length !== SIZE) throw new Error(`short download through ${way}`);
    }
  }
}
const total = (times) => times.reduce((a, b) => a + b, 0);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
/** The server's speed against the disk's, photo by photo. */
const ratio = (way, step) => median(took.disk[step].map((disk, i) => disk / took[way][step][i])).toFixed(2);
const line = (way, step) => `${mbps(photos, total(took[way][step]))} (disk ${mbps(photos, total(took.disk[step]))}, ratio ${ratio(way, step)})`;

console.log(`[Bench] storage: ${photos} photos of 1 MB, disk write+fsync and read against the server's upload and download`);
console.log(`[Bench]   upload   ${line('server', 'write')}`);
console.log(`[Bench]   download ${line('server', 'read')}`);
console.log(`[Bench]   through fetch(): upload ${line('fetch', 'write')}, download ${line('fetch', 'read')}`);
console.log(`[Bench]   download through a lean client (keep-alive socket, read straight into one buffer): ${line('lean', 'read')}`);
console.log(`[Bench]   Node's HTTP client against a bare server sending the photos from memory (the client's own ceiling): ${line('memory', 'read')}`);
agent.destroy();
lean.destroy();
memoryServer.kill();
await db.end();
