import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import { desktopUnavailable, launchDesktop, signInDesktop, unlockDesktopAs, type DesktopSession } from './support/desktop';
import { connectDb, seedShop, seedUser, type TestUser } from './support/shop-fixture';
import { seedSettings, seedStaff, type TestStaff } from './support/till-page';

const serverUrl = inject('serverUrl');
const anonKey = inject('anonKey');

describe.skipIf(desktopUnavailable())('the desktop window', { timeout: 240_000 }, () => {
  let db: pg.Client;
  let owner: TestUser;
  let manager: TestStaff;
  let desktop: DesktopSession;

  beforeAll(async () => {
    db = await connectDb();
    owner = await seedUser(db);
    const shop = await seedShop(db, owner, 'Window Fix');
    manager = await seedStaff(db, shop, 'manager', '2468', 'Maya');
    await seedSettings(db, shop, { shop_name: 'Window Fix' });
    desktop = await launchDesktop({ serverUrl, anonKey });
  });
  afterAll(async () => {
    await desktop?.close();
    await db?.end();
  });

  test('signs in on the embedded sign-in page and reaches a shop page with a staff PIN', async () => {
    await signInDesktop(desktop, owner);
    const url = await desktop.url();
    expect([url.protocol, url.host]).toEqual(['tillora:', 'localhost']);
    expect(await desktop.evaluate(() => typeof (window as { __TILLORA__?: unknown }).__TILLORA__)).toBe('object');

    await unlockDesktopAs(desktop, manager);
    await expect.poll(() => desktop.getByTestId('staff-badge').textContent()).toContain('Maya Tester');
    // The bridge answers from the page: the window is the desktop program, not a browser.
    expect(await desktop.evaluate(() => (window as unknown as { __TILLORA__: { invoke: (c: string) => Promise<string> } }).__TILLORA__.invoke('cmd_get_platform'))).toBe('linux');
    await desktop.screenshot('desktop-window-dashboard');
  });
});
