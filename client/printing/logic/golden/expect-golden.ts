/**
 * Golden files for tests: reviewed outputs kept beside the tests. Run the
 * tests with UPDATE_GOLDEN=1 to write them anew, then review the diff by hand
 * before committing.
 */
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { expect } from 'vitest';

const GOLDEN_DIR = path.dirname(new URL(import.meta.url).pathname);

export function expectGolden(name: string, actual: string): void {
  const file = path.join(GOLDEN_DIR, name);
  if (process.env.UPDATE_GOLDEN === '1') writeFileSync(file, actual);
  if (!existsSync(file)) throw new Error(`golden file ${name} is missing: run the test with UPDATE_GOLDEN=1 and review it`);
  expect(actual, `golden file ${name}`).toBe(readFileSync(file, 'utf8'));
}
