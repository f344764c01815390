import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SMTPServer } from 'smtp-server';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { call, connect, seedShopWithOwner, seedUser, tokenFor, type Db, type Shop, type User } from './people';

let db: Db;
let shopA: Shop;
let ownerA: User;
let shopB: Shop;
let ownerB: User;

beforeAll(async () => {
  db = await connect();
  ({ shop: shopA, owner: ownerA } = await seedShopWithOwner(db));
  ({ shop: shopB, owner: ownerB } = await seedShopWithOwner(db));
});
afterAll(async () => db.end());

describe('every route checks the token and the shop', () => {
  const routes = [
    { path: '/api/create-shop', body: { shopName: 'X' } },
    { path: '/api/send-email', body: { shopId: 'A', to: 'a@example.test', subject: 's', html: 'h' } },
    { path: '/api/test-smtp', body: { shopId: 'A', host: '127.0.0.1', port: 25, user: 'u', pass: 'p' } },
    { path: '/api/transactions/delete', body: { shopId: 'A', transactionId: '00000000-0000-4000-8000-000000000000' } },
    { path: '/api/mailbox', body: { shopId: 'A', action: 'list' } },
  ];
  const withShop = (body: Record<string, unknown>, shop: Shop) => (body.shopId ? { ...body, shopId: shop.id } : body);

  test.each(routes)('$path refuses a missing or forged token', async ({ path: route, body }) => {
    expect((await call(route, { body: withShop(body, shopA) })).status).toBe(401);
    const forged = `${tokenFor(ownerA).slice(0, -3)}abc`;
    expect((await call(route, { body: withShop(body, shopA), token: forged })).status).toBe(401);
  });

  test.each(routes.filter((r) => r.body.shopId))('$path refuses a member of another shop', async ({ path: route, body }) => {
    const response = await call(route, { body: withShop(body, shopA), token: tokenFor(ownerB) });
    expect(response.status).toBe(403);
    expect(await response.json()).toEqual({ error: 'You are not a member of this shop' });
  });
});

describe('create-shop', () => {
  test('makes the shop, its settings row and the owner membership for the token’s user', async () => {
    const user = await seedUser(db);
    const response = await call('/api/create-shop', {
      token: tokenFor(user),
      body: { shopName: '  Fix-It Corner ', userId: user.id, businessType: 'retail' },
    });
    expect(response.status).toBe(200);
    const { shop } = await response.json();
    expect(shop).toMatchObject({ name: 'Fix-It Corner', shop_type: 'retail', owner_user_id: user.id });
    const members = await db.query('select user_id, role from pos.shop_members where shop_id = $1', [shop.id]);
    expect(members.rows).toEqual([{ user_id: user.id, role: 'owner' }]);
    const settings = await db.query('select shop_name from pos.shop_settings where shop_id = $1', [shop.id]);
    expect(settings.rows).toEqual([{ shop_name: 'Fix-It Corner' }]);
  });

  test.each([
    { why: 'a body naming someone else', body: (other: User) => ({ shopName: 'Theirs', userId: other.id }), status: 403 },
    { why: 'a blank name', body: () => ({ shopName: '   ' }), status: 400 },
    { why: 'an unknown business type', body: () => ({ shopName: 'X', businessType: 'casino' }), status: 400 },
  ])('refuses $why and creates nothing', async ({ body, status }) => {
    const user = await seedUser(db);
    const before = (await db.query('select count(*)::int as n from pos.shops')).rows[0].n;
    expect((await call('/api/create-shop', { token: tokenFor(user), body: body(ownerA) })).status).toBe(status);
    expect((await db.query('select count(*)::int as n from pos.shops')).rows[0].n).toBe(before);
  });

  test('the anonymous key cannot create a shop', async () => {
    expect((await call('/api/create-shop', { token: inject('anonKey'), body: { shopName: 'X' } })).status).toBe(401);
  });
});

describe('transactions/delete', () => {
  async function item(shop: Shop, level: number, metadata: Record<string, unknown> = {}) {
    const { rows } = await db.query(
      'insert into pos.inventory (shop_id, item_name, stock_level, custom_metadata) values ($1, $2, $3, $4) returning id',
      [shop.id, 'Screen', level, metadata],
    );
    return rows[0].id as string;
  }
  async function sale(shop: Shop, items: unknown[], type = 'sale') {
    const { rows } = await db.query(
      'insert into pos.transactions (shop_id, type, receipt_number, items) values ($1, $2, $3, $4) returning id',
      [shop.id, type, `RCP-${Math.random().toString(16).slice(2, 8)}`, JSON.stringify(items)],
    );
    return rows[0].id as string;
  }
  const level = async (id: string) => (await db.query('select stock_level from pos.inventory where id = $1', [id])).rows[0].stock_level;

  test('puts back stock of counted lines only, writes the audit and deletes the sale', async () => {
    const counted = await item(shopA, 5);
    const untracked = await item(shopA, 0, { stock_tracking: 'untracked' });
    const ordered = await item(shopA, 7);
    const id = await sale(shopA, [
      { id: counted, source: 'inventory', qty: 2 },
      { id: untracked, source: 'inventory', qty: 1 },
      { id: ordered, source: 'inventory', qty: 1, to_order: true },
      { id: 'svc-1', source: 'service', qty: 1 },
    ]);
    const receipt = (await db.query('select receipt_number from pos.transactions where id = $1', [id])).rows[0].receipt_number;
    const response = await call('/api/transactions/delete', { token: tokenFor(ownerA), body: { transactionId: id, shopId: shopA.id } });
    expect(response.status).toBe(200);
    expect((await response.json()).message).toBe(`Transaction ${receipt} deleted. Stock restored.`);
    expect([await level(counted), await level(untracked), await level(ordered)]).toEqual([7, 0, 7]);
    const audit = await db.query('select action, quantity, previous_stock, new_stock, notes from pos.stock_audit_log where inventory_id = $1', [counted]);
    expect(audit.rows).toEqual([
      { action: 'sale_deleted', quantity: 2, previous_stock: 5, new_stock: 7, notes: `Transaction ${receipt} deleted. Stock restored.` },
    ]);
    expect((await db.query('select 1 from pos.transactions where id = $1', [id])).rowCount).toBe(0);
  });

  test('a sale of another shop named with one’s own shop is left alone', async () => {
    const theirs = await item(shopB, 3);
    const id = await sale(shopB, [{ id: theirs, source: 'inventory', qty: 1 }]);
    const response = await call('/api/transactions/delete', { token: tokenFor(ownerA), body: { transactionId: id, shopId: shopA.id } });
    expect(await response.json()).toEqual({ success: true, message: 'Transaction removed.' });
    expect((await db.query('select 1 from pos.transactions where id = $1', [id])).rowCount).toBe(1);
    expect(await level(theirs)).toBe(3);
  });

  test('a refund is refused and kept', async () => {
    const id = await sale(shopA, [], 'refund');
    const response = await call('/api/transactions/delete', { token: tokenFor(ownerA), body: { transactionId: id, shopId: shopA.id } });
    expect(response.status).toBe(400);
    expect(await response.json()).toEqual({ error: 'Only sale transactions can be deleted' });
  });
});

describe('services this installation does not have', () => {
  test.each([
    { path: '/api/barcode-lookup?barcode=5012345678900', method: 'GET' },
    { path: '/api/image-search?q=iphone', method: 'GET' },
    { path: '/api/integrations/crm', method: 'GET' },
    { path: `/api/customers/crm?shop_id=SHOP`, method: 'GET' },
  ])('$path answers 503 with what is missing', async ({ path: route, method }) => {
    const response = await call(route.replace('SHOP', shopA.id), { method, token: tokenFor(ownerA) });
    expect(response.status).toBe(503);
    expect((await response.json()).error).toMatch(/not configured/);
  });

  test('the mailbox tells the page to keep its copies on the device', async () => {
    const response = await call('/api/mailbox', { token: tokenFor(ownerA), body: { action: 'list', shopId: shopA.id, folder: 'inbox' } });
    expect(response.status).toBe(503);
    expect((await response.json()).code).toBe('mailbox_table_missing');
  });
});

describe('receipt branding', () => {
  const defaults = { enabled: true, brand_name: 'Tillora POS', tagline: 'Receipt powered by', url: null, logo_url: null, primary_colour: '#059669' };
  const branding = async () => {
    // Every receipt asks for it, signed in or not: no token is sent.
    const response = await call('/api/receipt-branding');
    expect(response.status).toBe(200);
    return (await response.json()).branding;
  };
  const store = (row: Record<string, unknown>, minutesAgo: number) => {
    const columns = Object.keys(row);
    return db.query(
      `insert into pos.platform_receipt_branding (${columns.join(', ')}, created_at) values (${columns.map((_, i) => `$${i + 1}`).join(', ')}, now() - make_interval(mins => ${minutesAgo}))`,
      Object.values(row),
    );
  };

  test('the newest stored branding over the defaults; blank values keep the default; nothing stored gives the defaults', async () => {
    await db.query('delete from pos.platform_receipt_branding');
    expect(await branding()).toEqual(defaults);

    await store({ brand_name: 'Old Brand', tagline: 'Old tagline' }, 10);
    await store({ enabled: false, brand_name: 'Fix Chain', tagline: '  ', url: 'https://fix.example', logo_url: null, primary_colour: null }, 1);
    expect(await branding()).toEqual({ ...defaults, enabled: false, brand_name: 'Fix Chain', url: 'https://fix.example' });
  });

  test('only reads', async () => {
    expect((await call('/api/receipt-branding', { body: { brand_name: 'Mine' }, token: tokenFor(ownerA) })).status).toBe(405);
  });
});

describe('e-mail through a real SMTP peer', () => {
  interface Received {
    from: string;
    to: string[];
    data: string;
  }
  const received: Received[] = [];
  const arrived = (): Received => {
    const mail = received[0];
    if (!mail) throw new Error('no e-mail arrived');
    return mail;
  };
  let sink: SMTPServer;
  let port = 0;
  const conf = path.join(inject('dataDir'), 'auth.conf');

  beforeAll(async () => {
    sink = new SMTPServer({
      authOptional: true,
      allowInsecureAuth: true,
      disabledCommands: ['STARTTLS'],
      onAuth: (auth, _session, done) =>
        auth.username === 'till@shop.test' && auth.password === 'right' ? done(null, { user: auth.username }) : done(new Error('Invalid login')),
      onData: (stream, session, done) => {
        let data = '';
        stream.on('data', (chunk: Buffer) => (data += chunk.toString()));
        stream.on('end', () => {
          received.push({ from: session.envelope.mailFrom ? session.envelope.mailFrom.address : '', to: session.envelope.rcptTo.map((r) => r.address), data });
          done();
        });
      },
    });
    await new Promise<void>((resolve) => sink.listen(0, '127.0.0.1', () => resolve()));
    port = (sink.server.address() as { port: number }).port;
  });
  afterAll(async () => {
    await rm(conf, { force: true });
    await new Promise<void>((resolve) => sink.close(() => resolve()));
  });

  const mail = { to: 'customer@example.test', cc: 'boss@example.test', bcc: 'archive@example.test', subject: 'Your repair £', html: '<p>Ready</p>' };

  test('without an SMTP server the route answers 503 so the page queues the e-mail', async () => {
    await rm(conf, { force: true });
    const response = await call('/api/send-email', { token: tokenFor(ownerA), body: { ...mail, shopId: shopA.id } });
    expect(response.status).toBe(503);
  });

  test('with the installation’s server the e-mail arrives with its recipients, subject, HTML and attachment', async () => {
    await writeFile(conf, `TILLORA_SMTP_URL=smtp://127.0.0.1:${port}\nTILLORA_SMTP_FROM=Tillora POS <till@example.test>\nTILLORA_SUPPORT_EMAIL=support@example.test\n`, { mode: 0o600 });
    received.length = 0;
    const response = await call('/api/send-email', {
      token: tokenFor(ownerA),
      body: {
        ...mail,
        shopId: shopA.id,
        fromName: 'Fix-It',
        fromAddress: 'shop@example.test',
        attachments: [{ filename: 'ticket.pdf', content: Buffer.from('%PDF-1.4 ticket').toString('base64'), contentType: 'application/pdf' }],
      },
    });
    expect(response.status).toBe(200);
    expect(received).toHaveLength(1);
    const got = arrived();
    expect(got.to.sort()).toEqual(['archive@example.test', 'boss@example.test', 'customer@example.test']);
    expect(got.from).toBe('till@example.test');
    expect(got.data).toContain('Subject: =?UTF-8?B?');
    expect(got.data).toContain('Reply-To: shop@example.test');
    expect(got.data).not.toMatch(/^Bcc:/m);
    expect(got.data).toContain(Buffer.from('<p>Ready</p>').toString('base64'));
    expect(got.data).toContain('filename="ticket.pdf"');
    expect(got.data).toContain(Buffer.from('%PDF-1.4 ticket').toString('base64'));
  });

  test('a header broken by a line break cannot add recipients', async () => {
    received.length = 0;
    const response = await call('/api/send-email', {
      token: tokenFor(ownerA),
      body: { ...mail, cc: undefined, bcc: undefined, subject: 'Hi\r\nBcc: victim@example.test', shopId: shopA.id },
    });
    expect(response.status).toBe(200);
    expect(arrived().to).toEqual(['customer@example.test']);
    expect(arrived().data).not.toMatch(/^Bcc:/m);
  });

  test('the contact form goes to the support address, and nowhere else without a shop', async () => {
    received.length = 0;
    const anon = inject('anonKey');
    const response = await call('/api/contact', {
      token: anon,
      body: { name: 'Ann <b>', email: 'ann@example.test', category: 'Billing', subject: '', message: 'Line 1\nLine 2' },
    });
    expect(await response.json()).toEqual({ message: 'Message sent successfully.' });
    expect(arrived().to).toEqual(['support@example.test']);
    expect(arrived().data).toContain('Subject: [POS] [Billing] Contact Form from Ann <b>');
    const encoded = arrived().data.split('base64\r\n\r\n')[1]?.split('\r\n--')[0] ?? '';
    const html = Buffer.from(encoded.replace(/\r\n/g, ''), 'base64').toString();
    expect(html).toContain('Ann &lt;b&gt;');
    expect(html).toContain('Line 1<br>Line 2');

    const relay = await call('/api/send-email', { token: anon, body: { ...mail, cc: undefined, bcc: undefined } });
    expect(relay.status).toBe(403);
  });

  test.each([
    { why: 'the right password', pass: 'right', status: 200, verified: true },
    { why: 'a wrong password', pass: 'wrong', status: 400, verified: false },
  ])('the SMTP test with $why', async ({ pass, status, verified }) => {
    const response = await call('/api/test-smtp', {
      token: tokenFor(ownerA),
      body: { shopId: shopA.id, host: '127.0.0.1', port, user: 'till@shop.test', pass, secure: false },
    });
    expect(response.status).toBe(status);
    expect((await response.json()).verified).toBe(verified);
  });

  test('the SMTP test reports a server that does not answer', async () => {
    const response = await call('/api/test-smtp', {
      token: tokenFor(ownerA),
      body: { shopId: shopA.id, host: '127.0.0.1', port: 1, user: 'till@shop.test', pass: 'x', secure: false },
    });
    expect(response.status).toBe(400);
    expect((await response.json()).error).toMatch(/connect/i);
  });
});

describe('e-mail over TLS', () => {
  // A private certificate authority and a certificate for 127.0.0.1 signed by it,
  // made fresh for the run: the installation trusts it through TILLORA_SMTP_CA_FILE.
  let dir = '';
  let key = '';
  let cert = '';
  const received: { to: string[]; secure: boolean; user: string }[] = [];
  const sinks: SMTPServer[] = [];
  const ports = { implicit: 0, starttls: 0 };
  const conf = path.join(inject('dataDir'), 'auth.conf');

  const sink = async (secure: boolean): Promise<number> => {
    const server = new SMTPServer({
      secure,
      key,
      cert,
      authOptional: true,
      onAuth: (auth, _session, done) =>
        auth.username === 'relay@shop.test' && auth.password === 'right' ? done(null, { user: auth.username }) : done(new Error('Invalid login')),
      onData: (stream, session, done) => {
        stream.resume();
        stream.on('end', () => {
          received.push({ to: session.envelope.rcptTo.map((r) => r.address), secure: session.secure, user: String(session.user ?? '') });
          done();
        });
      },
    });
    // A client that refuses the certificate ends the handshake: expected in the untrusted case.
    server.on('error', () => undefined);
    sinks.push(server);
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
    return (server.server.address() as { port: number }).port;
  };
  const relay = (url: string, trusted: boolean) =>
    writeFile(
      conf,
      [
        `TILLORA_SMTP_URL=${url}`,
        'TILLORA_SMTP_USER=relay@shop.test',
        'TILLORA_SMTP_PASSWORD=right',
        'TILLORA_SMTP_FROM=Tillora POS <till@example.test>',
        ...(trusted ? [`TILLORA_SMTP_CA_FILE=${path.join(dir, 'ca.pem')}`] : []),
        '',
      ].join('\n'),
      { mode: 0o600 },
    );
  const sendToCustomer = () =>
    call('/api/send-email', { token: tokenFor(ownerA), body: { shopId: shopA.id, to: 'customer@example.test', subject: 'Ready', html: '<p>Ready</p>' } });

  beforeAll(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'tillora-tls-'));
    const openssl = (...args: string[]) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Tillora test CA');
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
    await writeFile(path.join(dir, 'san.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'san.ext');
    key = await readFile(path.join(dir, 'server.key'), 'utf8');
    cert = await readFile(path.join(dir, 'server.pem'), 'utf8');
    ports.implicit = await sink(true);
    ports.starttls = await sink(false);
  });
  afterAll(async () => {
    await rm(conf, { force: true });
    await Promise.all(sinks.map((s) => new Promise<void>((resolve) => s.close(() => resolve()))));
    await rm(dir, { recursive: true, force: true });
  });

  test.each([
    { why: 'implicit TLS (smtps)', url: () => `smtps://127.0.0.1:${ports.implicit}` },
    { why: 'STARTTLS', url: () => `smtp://127.0.0.1:${ports.starttls}` },
  ])('the installation’s relay with $why and its own authority gets the e-mail encrypted and signed in', async ({ url }) => {
    await relay(url(), true);
    received.length = 0;
    const response = await sendToCustomer();
    expect(response.status).toBe(200);
    expect(received).toEqual([{ to: ['customer@example.test'], secure: true, user: 'relay@shop.test' }]);
  });

  test('auth e-mails go through the same encrypted relay', async () => {
    await relay(`smtps://127.0.0.1:${ports.implicit}`, true);
    received.length = 0;
    const address = `tls-${Date.now()}@example.test`;
    const response = await fetch(`${inject('serverUrl')}/auth/v1/otp`, {
      method: 'POST',
      headers: { apikey: inject('anonKey'), 'content-type': 'application/json' },
      body: JSON.stringify({ email: address, create_user: true }),
    });
    expect(response.status).toBe(200);
    expect(received).toEqual([{ to: [address], secure: true, user: 'relay@shop.test' }]);
  });

  test('a certificate the installation does not trust stops the e-mail before anything is sent', async () => {
    await relay(`smtps://127.0.0.1:${ports.implicit}`, false);
    received.length = 0;
    const response = await sendToCustomer();
    expect(response.status).toBe(502);
    expect((await response.json()).error).toMatch(/certificate/i);
    // A shop's own server is checked against the system's authorities only.
    const probe = await call('/api/test-smtp', {
      token: tokenFor(ownerA),
      body: { shopId: shopA.id, host: '127.0.0.1', port: ports.implicit, user: 'relay@shop.test', pass: 'right', secure: true },
    });
    expect(await probe.json()).toMatchObject({ verified: false, error: expect.stringMatching(/certificate/i) });
    expect(received).toEqual([]);
  });
});
