import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Stock benchmarks: pure code and a local store over fake IndexedDB, no backend.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
  },
});
