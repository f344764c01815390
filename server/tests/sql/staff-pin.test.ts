import { randomUUID } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import bcrypt from 'bcryptjs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { verifyStaffPinAgainstList } from '../../../client/core/logic/staff-pin';
import { asCaller, connect, type Db, seedShop, seedUser, type Shop, type User } from './support';

const MIGRATION = fileURLToPath(new URL('../../sql/0031_staff_legacy_pin.sql', import.meta.url));

let db: Db;
let shop: Shop;
let clerk: User;

beforeAll(async () => {
  db = await connect();
  clerk = await seedUser(db);
  shop = await seedShop(db, { members: [clerk] });
});

afterAll(async () => {
  await db?.end();
});

/** A row as an older installation left it: written with the triggers off. */
async function legacyRow(fields: { pin_code: string | null; pin_code_hash?: string | null }): Promise<string> {
  const id = randomUUID();
  await db.query('begin');
  await db.query('set local session_replication_role = replica');
  await db.query('insert into pos.staff (id, shop_id, first_name, role, pin_code, pin_code_hash) values ($1, $2, $3, $4, $5, $6)', [
    id,
    shop.id,
    'Legacy',
    'sales',
    fields.pin_code,
    fields.pin_code_hash ?? null,
  ]);
  await db.query('commit');
  return id;
}

async function pins(id: string): Promise<{ pin_code: string | null; pin_code_hash: string | null }> {
  return (await db.query('select pin_code, pin_code_hash from pos.staff where id = $1', [id])).rows[0];
}

it('the migration hashes stored plain PINs and clears them; a row with a hash keeps it; the PIN check still works', async () => {
  const plainOnly = await legacyRow({ pin_code: '1234' });
  const both = await legacyRow({ pin_code: '1234', pin_code_hash: bcrypt.hashSync('5555', 4) });
  await db.query(await readFile(MIGRATION, 'utf8'));

  const migrated = await pins(plainOnly);
  expect(migrated.pin_code).toBeNull();
  expect(migrated.pin_code_hash).toMatch(/^\$2[aby]\$10\$/);
  const entry = { id: plainOnly, first_name: 'Legacy', role: 'sales', pin_code_hash: migrated.pin_code_hash };
  expect(await verifyStaffPinAgainstList('1234', [entry])).toMatchObject({ valid: true, staff: { id: plainOnly } });
  expect((await verifyStaffPinAgainstList('4321', [entry])).valid).toBe(false);

  const kept = await pins(both);
  expect(kept.pin_code).toBeNull();
  expect(bcrypt.compareSync('5555', kept.pin_code_hash!)).toBe(true);
});

it('a plain PIN a device still sends is stored only as its hash', async () => {
  const id = randomUUID();
  await asCaller(db, clerk, () =>
    db.query("insert into pos.staff (id, shop_id, first_name, role, pin_code) values ($1, $2, 'Old', 'sales', '2468')", [id, shop.id]),
  );
  const inserted = await pins(id);
  expect(inserted.pin_code).toBeNull();
  expect(bcrypt.compareSync('2468', inserted.pin_code_hash!)).toBe(true);

  await asCaller(db, clerk, () => db.query("update pos.staff set pin_code = '1357', pin_code_hash = null where id = $1", [id]));
  const updated = await pins(id);
  expect(updated.pin_code).toBeNull();
  expect(bcrypt.compareSync('1357', updated.pin_code_hash!)).toBe(true);
});
