import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Repairs list benchmark: pure code over generated repairs, no backend.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
