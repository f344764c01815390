/**
 * `./tillora demo`: makes a living demo shop through the backend, the way the
 * client does — a new owner account, a phone-repair shop, staff with PINs,
 * stock in till folders, customers and two weeks of past sales — and prints
 * how to sign in. Every run makes a new owner, so runs never collide.
 *
 *   TILLORA_URL, TILLORA_ANON_KEY   the running backend (./tillora env)
 */
import { randomBytes, randomUUID } from 'node:crypto';
import bcrypt from 'bcryptjs';
import { createClient } from '@supabase/supabase-js';

const url = process.env.TILLORA_URL;
const anonKey = process.env.TILLORA_ANON_KEY;
if (!url || !anonKey) {
  console.error('tillora demo: TILLORA_URL and TILLORA_ANON_KEY are not set (is Tillora running?)');
  process.exit(1);
}

function fail(step, error) {
  console.error(`tillora demo: ${step} failed: ${error?.message ?? error}`);
  process.exit(1);
}

/** Inserts rows and stops the demo on the first refusal. */
async function insert(client, table, rows) {
  const { error } = await client.from(table).insert(rows);
  if (error) fail(`adding ${table}`, error);
}

class NoSocket {}
const client = createClient(url, anonKey, {
  db: { schema: 'pos' },
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: NoSocket },
});

// 1. The owner's account.
const tag = randomBytes(3).toString('hex');
const email = `demo-owner-${tag}@tillora.demo`;
const password = `demo-${randomBytes(6).toString('base64url')}`;
const { data: signUp, error: signUpError } = await client.auth.signUp({ email, password, options: { data: { full_name: 'Demo Owner' } } });
if (signUpError) fail('creating the owner account', signUpError);
if (!signUp.session) {
  const { error } = await client.auth.signInWithPassword({ email, password });
  if (error) fail('signing in (this installation asks new accounts to confirm their e-mail first)', error);
}
const { data: sessionData } = await client.auth.getSession();
const token = sessionData.session?.access_token;
const userId = sessionData.session?.user.id;
if (!token || !userId) fail('signing in', 'no session');

// 2. The shop, made by the product route as the "Get started" page does.
const created = await fetch(`${url}/api/create-shop`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, apikey: anonKey },
  body: JSON.stringify({ shopName: 'Demo Phone Repairs', userId, businessType: 'phone_repair' }),
});
const createdBody = await created.json().catch(() => ({}));
if (!created.ok || !createdBody.shop?.id) fail('creating the shop', createdBody.error ?? `HTTP ${created.status}`);
const shopId = createdBody.shop.id;

// 3. Staff with PINs (kept only as bcrypt hashes).
const staff = [
  { first_name: 'Alex', last_name: 'Morgan', role: 'director', pin: '1111' },
  { first_name: 'Sam', last_name: 'Patel', role: 'sales', pin: '2222' },
  { first_name: 'Taylor', last_name: 'Reid', role: 'technician', pin: '3333' },
].map((member) => ({ ...member, id: randomUUID() }));
await insert(
  client,
  'staff',
  staff.map(({ pin, ...member }) => ({ ...member, shop_id: shopId, is_active: true, pin_code_hash: bcrypt.hashSync(pin, 10) })),
);

// 4. Till folders and the stock items in them.
const folders = ['Screen Protectors', 'Cables & Chargers', 'Cases', 'Repairs'].map((name, i) => ({ id: randomUUID(), shop_id: shopId, name, type: 'folder', sort_order: i, tax_included: true, is_active: true, is_hidden: false }));
await insert(client, 'pos_services', folders);
const stock = [
  ['Screen Protectors', 'Tempered glass – iPhone 15', 12.99, 2.1, 25],
  ['Screen Protectors', 'Tempered glass – Galaxy S24', 12.99, 2.1, 18],
  ['Screen Protectors', 'Privacy glass – iPhone 15 Pro', 16.99, 3.4, 9],
  ['Cables & Chargers', 'USB-C cable 1 m', 9.99, 1.5, 40],
  ['Cables & Chargers', 'Lightning cable 1 m', 9.99, 1.6, 30],
  ['Cables & Chargers', '20 W USB-C charger', 19.99, 5.2, 15],
  ['Cases', 'Clear case – iPhone 15', 14.99, 2.8, 12],
  ['Cases', 'Leather wallet – Galaxy S24', 24.99, 6.5, 6],
  ['Repairs', 'Battery – iPhone 12', 34.99, 12.0, 5],
  ['Repairs', 'Charging port – Galaxy A54', 29.99, 8.0, 4],
].map(([folder, item_name, retail_price, cost_price, stock_level], i) => ({
  id: randomUUID(),
  shop_id: shopId,
  item_name,
  category: folder,
  barcode: `50000000${String(1000 + i)}`,
  retail_price,
  cost_price,
  stock_level,
  folder,
}));
await insert(
  client,
  'inventory',
  stock.map((item) => ({ id: item.id, shop_id: item.shop_id, item_name: item.item_name, category: item.category, barcode: item.barcode, retail_price: item.retail_price, cost_price: item.cost_price, stock_level: item.stock_level })),
);
await insert(
  client,
  'inventory_pos_services',
  stock.map((item) => ({ id: randomUUID(), shop_id: shopId, inventory_id: item.id, pos_service_id: folders.find((f) => f.name === item.folder).id })),
);

// 5. Customers.
const customers = [
  ['Olivia', 'Hughes', '07700 900101'],
  ['Jack', 'Turner', '07700 900102'],
  ['Amelia', 'Khan', '07700 900103'],
  ['Harry', 'Evans', '07700 900104'],
  ['Isla', 'Wright', '07700 900105'],
].map(([first_name, last_name, mobile]) => ({ id: randomUUID(), shop_id: shopId, first_name, last_name, name: `${first_name} ${last_name}`, mobile, email: `${first_name.toLowerCase()}@example.com` }));
await insert(client, 'customers', customers);

// 6. Two weeks of past sales, made on the till's terms: ids and receipt numbers from the device.
const sales = [];
const now = Date.now();
for (let i = 0; i < 24; i++) {
  const id = randomUUID();
  const when = new Date(now - (i % 14) * 86_400_000 - (i * 37 + 60) * 60_000);
  const lines = [stock[i % stock.length], stock[(i * 3 + 1) % stock.length]].slice(0, 1 + (i % 2));
  const items = lines.map((item) => ({ id: item.id, inventory_id: item.id, name: item.item_name, qty: 1, price: item.retail_price, category: item.folder }));
  const total = Math.round(items.reduce((sum, line) => sum + line.price, 0) * 100) / 100;
  const seller = staff[i % 2 === 0 ? 1 : 0];
  const ymd = `${String(when.getFullYear() % 100).padStart(2, '0')}${String(when.getMonth() + 1).padStart(2, '0')}${String(when.getDate()).padStart(2, '0')}`;
  sales.push({
    id,
    shop_id: shopId,
    type: 'sale',
    receipt_number: `RCP-${ymd}-${id.replace(/-/g, '').slice(0, 4)}`,
    subtotal: total,
    tax_amount: Math.round((total / 6) * 100) / 100,
    tax_rate: 20,
    total_amount: total,
    items,
    customer_id: i % 3 === 0 ? customers[i % customers.length].id : null,
    payment_method: i % 4 === 0 ? 'cash' : 'card',
    staff_id: seller.id,
    staff_name: `${seller.first_name} ${seller.last_name}`,
    created_at: when.toISOString(),
  });
}
await insert(client, 'transactions', sales);

console.log(`Demo shop "Demo Phone Repairs" is ready.

  Open        ${url}/login
  E-mail      ${email}
  Password    ${password}

  Staff PINs  Alex Morgan (director) 1111 · Sam Patel (sales) 2222 · Taylor Reid (technician) 3333
  The shop has ${stock.length} stock items in ${folders.length} till folders, ${customers.length} customers and ${sales.length} past sales.`);
