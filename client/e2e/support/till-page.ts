/**
 * Helpers for page tests that speak the shop's language: sign a user in
 * through the sign-in page, give the shop staff with PINs, scan a code the
 * way a keyboard-wedge scanner types it.
 */
import { randomUUID } from 'node:crypto';
import bcrypt from 'bcryptjs';
import type pg from 'pg';
import type { Page } from 'playwright-core';
import type { TestShop, TestUser } from './shop-fixture';

export interface TestStaff {
  id: string;
  name: string;
  role: string;
  pin: string;
}

/** A staff member of the shop with a four-digit PIN (stored as a bcrypt hash, as the staff screen does). */
export async function seedStaff(db: pg.Client, shop: TestShop, role: string, pin: string, firstName = role[0]?.toUpperCase() + role.slice(1)): Promise<TestStaff> {
  const id = randomUUID();
  await db.query('insert into pos.staff (id, shop_id, first_name, last_name, role, is_active, pin_code_hash) values ($1, $2, $3, $4, $5, true, $6)', [
    id,
    shop.id,
    firstName,
    'Tester',
    role,
    await bcrypt.hash(pin, 10),
  ]);
  return { id, name: `${firstName} Tester`, role, pin };
}

/** The shop's settings row with the given keys. */
export async function seedSettings(db: pg.Client, shop: TestShop, settings: Record<string, unknown>): Promise<void> {
  const keys = Object.keys(settings);
  const values = keys.map((key) => {
    const value = settings[key];
    return value !== null && typeof value === 'object' ? JSON.stringify(value) : value;
  });
  await db.query(
    `insert into pos.shop_settings (shop_id, ${keys.join(', ')}) values ($1, ${keys.map((_, i) => `$${i + 2}`).join(', ')})
     on conflict (shop_id) do update set ${keys.map((key) => `${key} = excluded.${key}`).join(', ')}`,
    [shop.id, ...values],
  );
}

/**
 * Signing in commits on the server and then loads the user's shops; on a busy machine whose
 * disk is flushing for others those commits can take many seconds.
 */
export const SIGN_IN_MS = 60_000;

/** Signs in through the sign-in page and waits until the frame routes on. */
export async function signInAs(page: Page, serverUrl: string, user: TestUser, options: { keepSignedIn?: boolean } = {}): Promise<void> {
  await page.goto(`${serverUrl}/login`);
  await page.locator('input[type="email"]').fill(user.email);
  await page.locator('input[type="password"]').fill(user.password);
  const keep = page.locator('input[type="checkbox"]');
  if ((await keep.isChecked()) !== (options.keepSignedIn ?? true)) await keep.click();
  await page.locator('button[type="submit"]').click();
  await page.waitForURL((url) => !url.pathname.startsWith('/login'), { timeout: SIGN_IN_MS });
}

/** Enters a staff PIN on the lock screen's keypad. */
export async function enterStaffPin(page: Page, pin: string): Promise<void> {
  const lock = page.getByTestId('screen-lock');
  for (const digit of pin) await lock.getByRole('button', { name: digit, exact: true }).click();
}

/** A scanner sends a key every this many milliseconds. */
const SCANNER_KEY_MS = 8;

/**
 * Types a code as a keyboard-wedge scanner does: a burst of keys 8 ms apart,
 * ended by Enter. The keys carry the times the scanner sent them, as the
 * operating system's do, so a busy test machine that delivers them late does
 * not make them look like a person typing.
 */
export async function scan(page: Page, code: string, options: { busyAfterKeys?: number } = {}): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  const start = Date.now() / 1000;
  const sends: Promise<unknown>[] = [];
  [...code, '\r'].forEach((char, i) => {
    // A page still busy opening: its main thread is held while the scanner goes on typing.
    if (i === options.busyAfterKeys) sends.push(cdp.send('Runtime.evaluate', { expression: 'for (const t = Date.now(); Date.now() - t < 400;);' }));
    const enter = char === '\r';
    const key = enter ? 'Enter' : char;
    const timestamp = start + (i * SCANNER_KEY_MS) / 1000;
    const common = { key, code: enter ? 'Enter' : /\d/.test(char) ? `Digit${char}` : `Key${char.toUpperCase()}`, windowsVirtualKeyCode: enter ? 13 : char.toUpperCase().charCodeAt(0), timestamp };
    sends.push(cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: char, unmodifiedText: char, ...common }));
    sends.push(cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common }));
  });
  await Promise.all(sends);
  await cdp.detach();
}

/** A stock item of the shop on the server, with one batch holding its stock. */
export async function seedItem(
  db: pg.Client,
  shop: TestShop,
  fields: { name: string; price: number; stock?: number; barcode?: string | null; cost?: number; category?: string; untracked?: boolean; variable?: boolean },
): Promise<string> {
  const id = randomUUID();
  const stock = fields.stock ?? 10;
  await db.query(
    `insert into pos.inventory (id, shop_id, item_name, retail_price, cost_price, stock_level, barcode, category, tax_included, is_variable_price, custom_metadata)
     values ($1, $2, $3, $4, $5, $6, $7, $8, true, $9, $10)`,
    [id, shop.id, fields.name, fields.price, fields.cost ?? 0, fields.untracked ? 0 : stock, fields.barcode ?? null, fields.category ?? 'Accessories', fields.variable ?? false, JSON.stringify({ stock_tracking: fields.untracked ? 'untracked' : 'counted' })],
  );
  if (!fields.untracked && stock > 0) {
    await db.query('insert into pos.stock_batches (shop_id, inventory_id, cost_price, qty_received, qty_remaining, source) values ($1, $2, $3, $4, $4, $5)', [
      shop.id,
      id,
      fields.cost ?? 0,
      stock,
      'purchase',
    ]);
  }
  return id;
}

/** A till button (folder or item) of the shop, optionally linked to a stock item. */
export async function seedButton(db: pg.Client, shop: TestShop, fields: { name: string; type?: 'folder' | 'item'; parentId?: string | null; price?: number | null; itemId?: string }): Promise<string> {
  const id = randomUUID();
  await db.query('insert into pos.pos_services (id, shop_id, name, type, parent_id, price, tax_included, is_active, is_hidden, sort_order) values ($1, $2, $3, $4, $5, $6, true, true, false, 0)', [
    id,
    shop.id,
    fields.name,
    fields.type ?? 'item',
    fields.parentId ?? null,
    fields.price ?? null,
  ]);
  if (fields.itemId) await db.query('insert into pos.inventory_pos_services (shop_id, inventory_id, pos_service_id) values ($1, $2, $3)', [shop.id, fields.itemId, id]);
  return id;
}

/** Opens "/pos" signed in, unlocked by the staff member's PIN, with the catalogue loaded. */
export async function openPos(page: Page, serverUrl: string, user: TestUser, staff: TestStaff, expectTile?: string): Promise<void> {
  await signInAs(page, serverUrl, user);
  await page.goto(`${serverUrl}/pos`);
  const lock = page.getByTestId('screen-lock');
  await lock.getByRole('button', { name: '1', exact: true }).waitFor({ timeout: 20_000 });
  await enterStaffPin(page, staff.pin);
  // Staff PINs are bcrypt hashes checked in the page: on a busy machine that takes seconds.
  await lock.waitFor({ state: 'detached', timeout: 30_000 });
  await page.getByTestId('pos-page').waitFor({ timeout: 20_000 });
  if (expectTile) await page.getByTestId('pos-tile').filter({ hasText: expectTile }).first().waitFor({ timeout: 20_000 });
}

/** Taps a tile and takes the keypad's price as it stands (or the typed one). */
export async function sellTile(page: Page, name: string, options: { qty?: number; price?: string } = {}): Promise<void> {
  await page.getByTestId('pos-tile').filter({ hasText: name }).first().click();
  const keypad = page.getByTestId('price-keypad');
  await keypad.waitFor();
  if (options.price !== undefined) {
    for (let i = 0; i < 10; i++) await keypad.getByRole('button', { name: 'Backspace' }).click();
    for (const digit of options.price.replace('.', '')) await keypad.getByRole('button', { name: digit, exact: true }).click();
  }
  if (options.qty) await keypad.getByLabel('Quantity').fill(String(options.qty));
  await keypad.getByRole('button', { name: 'Add to basket' }).click();
  await keypad.waitFor({ state: 'detached' });
}

/** Opens checkout, picks the method and confirms; answers the receipt number shown. */
export async function checkout(
  page: Page,
  options: { method: 'Cash' | 'Card' | 'Split' | 'Bank' | 'Invoice'; cash?: string; split?: Array<{ method?: string; amount: string }>; terminal?: string },
): Promise<string> {
  await page.getByRole('button', { name: 'Checkout', exact: true }).click();
  const dialog = page.getByTestId('checkout-dialog');
  await dialog.waitFor();
  await dialog.getByRole('radio', { name: options.method, exact: true }).click();
  if (options.cash !== undefined) await dialog.getByLabel('Cash received').fill(options.cash);
  for (const [i, part] of (options.split ?? []).entries()) {
    if (part.method) await dialog.getByLabel(`Part ${i + 1} method`).selectOption(part.method);
    const field = dialog.getByLabel(`Part ${i + 1} amount`);
    await field.fill(part.amount);
    await field.press('Enter');
  }
  if (options.terminal) await dialog.getByLabel('Payment terminal').selectOption({ label: options.terminal });
  await dialog.getByTestId('checkout-confirm').click();
  const choice = page.getByTestId('receipt-choice');
  await choice.waitFor({ timeout: 20_000 });
  return ((await choice.getByTestId('receipt-number').textContent()) ?? '').replace('Receipt ', '').trim();
}

/** Declines a receipt and waits for the till to be ready again. */
export async function noReceipt(page: Page): Promise<void> {
  const choice = page.getByTestId('receipt-choice');
  await choice.getByRole('button', { name: 'No receipt' }).click();
  await choice.waitFor({ state: 'detached' });
}

/**
 * A scanner burst sent from inside the page: every key and Enter at the
 * focused element in one go. Keys typed from the test, or spaced by timers,
 * arrive hundreds of milliseconds apart on a busy machine and read as a
 * person typing; the listener's timing rules have their own unit tests.
 */
export async function scanBurst(page: Page, code: string): Promise<void> {
  await page.evaluate((text) => {
    const press = (key: string) => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    for (const key of text) press(key);
    press('Enter');
  }, code);
}
