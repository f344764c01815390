import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Printing benchmark: the desktop window against a private CUPS; prints its figures.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    globalSetup: ['../../server/tests/support/global-setup.ts'],
    environment: 'node',
    testTimeout: 900_000,
    hookTimeout: 300_000,
    fileParallelism: false,
  },
});
