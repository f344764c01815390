import { describe, expect, test } from 'vitest';
import { columnToStrip, findMissingColumn, isMissingColumnError, writeStrippingMissingColumns, type BackendError } from './missing-column';

describe('missing-column recognition', () => {
  test.each([
    ["Could not find the 'loyalty_points' column of 'customers' in the schema cache", 'loyalty_points'],
    ["could not find the 'x' column of 't' IN THE SCHEMA CACHE", 'x'],
    ['column "x" does not exist', null],
    ['', null],
  ])('findMissingColumn(%j) = %j', (message, column) => {
    expect(findMissingColumn(message)).toBe(column);
  });

  test.each([
    ["Could not find the 'a' column of 't' in the schema cache", undefined, true],
    ["Could not find the 'a' column of 't' in the schema cache", 'b', false],
    ['column "colour" of relation "inventory" does not exist', 'colour', true],
    ['column "colour" of relation "inventory" does not exist', 'size', false],
    ['error 42703', undefined, true],
    ['relation "pos.nothing" does not exist', undefined, true],
    ['duplicate key value violates unique constraint', undefined, false],
  ])('isMissingColumnError(%j, %j) = %j', (message, column, expected) => {
    expect(isMissingColumnError(message, column)).toBe(expected);
  });

  test.each<[string, BackendError, string | null]>([
    ['schema-cache message', { message: "Could not find the 'b' column of 't' in the schema cache", code: 'PGRST204' }, 'b'],
    ['does-not-exist names a payload key', { message: 'column "b" of relation "t" does not exist', code: '42703' }, 'b'],
    ['column not in the payload', { message: "Could not find the 'z' column of 't' in the schema cache" }, null],
    ['duplicate key is never a column', { message: "Could not find the 'b' column of 't' in the schema cache", code: '23505' }, null],
    ['other failure', { message: 'permission denied', code: '42501' }, null],
  ])('columnToStrip: %s', (_case, error, expected) => {
    expect(columnToStrip(error, { a: 1, b: 2 })).toBe(expected);
  });
});

/** A backend that knows only some columns and answers like the REST dialect. */
function backendKnowing(columns: string[]) {
  const sent: Record<string, unknown>[] = [];
  const send = async (payload: Record<string, unknown>) => {
    sent.push(payload);
    const unknown = Object.keys(payload).find((key) => !columns.includes(key));
    if (unknown) return { data: null, error: { message: `Could not find the '${unknown}' column of 'customers' in the schema cache`, code: 'PGRST204' } };
    return { data: payload, error: null };
  };
  return { sent, send };
}

describe('writeStrippingMissingColumns', () => {
  test('strips unknown columns one by one and saves the rest', async () => {
    const backend = backendKnowing(['id', 'name']);
    const result = await writeStrippingMissingColumns({ id: '1', name: 'Ann', tier: 'gold', points: 3 }, backend.send);
    expect(result).toEqual({ ok: true, data: { id: '1', name: 'Ann' }, stripped: ['tier', 'points'], emptied: false });
    expect(backend.sent).toHaveLength(3);
  });

  test('a payload of unknown columns only ends as done without a write', async () => {
    const backend = backendKnowing(['id']);
    const result = await writeStrippingMissingColumns({ tier: 'gold' }, backend.send);
    expect(result).toMatchObject({ ok: true, emptied: true, stripped: ['tier'] });
  });

  test('gives up after the retry limit', async () => {
    const backend = backendKnowing(['id']);
    const payload = Object.fromEntries(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'id'].map((k) => [k, 1]));
    const result = await writeStrippingMissingColumns(payload, backend.send, 6);
    expect(result.ok).toBe(false);
    expect(result.stripped).toHaveLength(6);
    expect(backend.sent).toHaveLength(7);
  });

  test('other errors are returned unchanged, without retries', async () => {
    let calls = 0;
    const result = await writeStrippingMissingColumns({ id: '1' }, async () => {
      calls++;
      return { data: null, error: { message: 'duplicate key', code: '23505' } };
    });
    expect(result).toEqual({ ok: false, error: { message: 'duplicate key', code: '23505' }, stripped: [] });
    expect(calls).toBe(1);
  });
});
