// Run by bench/realtime.sh with URL, PG_URL, ANON_KEY, JWT_SECRET, SUBSCRIBERS, ROUNDS.
import { createHmac, randomUUID } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import pg from 'pg';
import { WebSocket } from 'undici';

const { URL: url, PG_URL: pgUrl, ANON_KEY: anonKey, JWT_SECRET: secret } = process.env;
const subscribers = Number(process.env.SUBSCRIBERS);
const rounds = Number(process.env.ROUNDS);

const b64 = (s) => Buffer.from(s).toString('base64url');
const token = (sub) => {
  const h = b64(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const p = b64(JSON.stringify({ sub, role: 'authenticated', aud: 'authenticated', exp: Math.floor(Date.now() / 1000) + 3600 }));
  return `${h}.${p}.${createHmac('sha256', secret).update(`${h}.${p}`).digest('base64url')}`;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const ms = (x) => `${x.toFixed(1)} ms`;

const db = new pg.Client({ connectionString: pgUrl });
await db.connect();
const shop = randomUUID();
await db.query('insert into pos.shops (id, name) values ($1, $2)', [shop, 'Bench shop']);
const users = [];
for (let i = 0; i < subscribers; i++) {
  const id = randomUUID();
  await db.query('insert into auth.users (id, email, email_confirmed_at) values ($1, $2, now())', [id, `rt-${i}-${id}@example.test`]);
  await db.query('insert into pos.shop_members (shop_id, user_id) values ($1, $2)', [shop, id]);
  users.push(id);
}

// 1. Subscribers, as the synchroniser subscribes.
let pending = new Map();
const clients = [];
await Promise.all(
  users.map(
    (user) =>
      new Promise((resolve, reject) => {
        const jwt = token(user);
        const client = createClient(url, anonKey, { accessToken: async () => jwt, realtime: { transport: WebSocket } });
        clients.push(client);
        // A page subscribes once its session is known: the token goes with the join.
        client.realtime
          .setAuth()
          .then(() => client
          .channel(`shop-transactions-${shop}-${user}`)
          .on('postgres_changes', { event: '*', schema: 'pos', table: 'transactions', filter: `shop_id=eq.${shop}` }, (p) => {
            const round = pending.get(p.new.id);
            if (round) round.arrived(performance.now());
          })
          .subscribe((status) => (status === 'SUBSCRIBED' ? resolve() : status !== 'CLOSED' && reject(new Error(status)))));
      }),
  ),
);

// 2. The baseline: the same INSERT seen by a plain LISTEN on the database.
const listener = new pg.Client({ connectionString: pgUrl });
await listener.connect();
await listener.query('LISTEN tillora_changes');
let notified = null;
listener.on('notification', () => notified?.(performance.now()));

const insert = (id) => db.query("insert into pos.transactions (id, shop_id, type, receipt_number) values ($1, $2, 'sale', 'RCP-bench')", [id, shop]);

const baseline = [];
for (let i = 0; i < rounds; i++) {
  const done = new Promise((resolve) => (notified = resolve));
  const start = performance.now();
  await insert(randomUUID());
  baseline.push((await done) - start);
}
notified = null;

const first = [];
const last = [];
for (let i = 0; i < rounds; i++) {
  const id = randomUUID();
  let count = 0;
  let firstAt = 0;
  const start = performance.now();
  const all = new Promise((resolve) => {
    pending.set(id, {
      arrived: (t) => {
        if (count++ === 0) firstAt = t;
        if (count === subscribers) resolve(t);
      },
    });
  });
  await insert(id);
  const end = await all;
  pending.delete(id);
  first.push(firstAt - start);
  last.push(end - start);
}

console.log(`[Bench] realtime: ${subscribers} subscribers on one shop, ${rounds} inserts`);
console.log(`[Bench]   baseline LISTEN      p50 ${ms(pct(baseline, 50))}  p95 ${ms(pct(baseline, 95))}`);
console.log(`[Bench]   first subscriber     p50 ${ms(pct(first, 50))}  p95 ${ms(pct(first, 95))}`);
console.log(`[Bench]   all ${subscribers} subscribers  p50 ${ms(pct(last, 50))}  p95 ${ms(pct(last, 95))}`);
console.log(`[Bench]   ratio all/baseline   p50 ${(pct(last, 50) / pct(baseline, 50)).toFixed(1)}x`);

await Promise.all(clients.map((c) => c.removeAllChannels()));
await listener.end();
await db.end();
process.exit(0);
