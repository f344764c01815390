import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Synchroniser benchmarks: each run starts its own backend and prints its figures.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    globalSetup: ['../../server/tests/support/global-setup.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
