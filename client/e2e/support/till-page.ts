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

/** Signs in through the sign-in page and waits until the frame routes on. */
export async function signInAs(page: Page, serverUrl: string, user: TestUser, options: { keepSignedIn?: boolean } = {}): Promise<void> {
  await page.goto(`${serverUrl}/login`);
  await page.locator('input[type="email"]').fill(user.email);
  await page.locator('input[type="password"]').fill(user.password);
  const keep = page.locator('input[type="checkbox"]');
  if ((await keep.isChecked()) !== (options.keepSignedIn ?? true)) await keep.click();
  await page.locator('button[type="submit"]').click();
  await page.waitForURL((url) => !url.pathname.startsWith('/login'), { timeout: 20_000 });
}

/** Enters a staff PIN on the lock screen's keypad. */
export async function enterStaffPin(page: Page, pin: string): Promise<void> {
  const lock = page.getByTestId('screen-lock');
  for (const digit of pin) await lock.getByRole('button', { name: digit, exact: true }).click();
}

/** Types a code as a scanner does: a fast burst ended by Enter. */
export async function scan(page: Page, code: string): Promise<void> {
  await page.keyboard.type(code, { delay: 8 });
  await page.keyboard.press('Enter');
}
