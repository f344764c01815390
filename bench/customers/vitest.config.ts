import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Customer search benchmark: pure code over generated customers, no backend.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
