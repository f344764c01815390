import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Receipt rendering benchmarks: Chromium on the receipt harness, no backend.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
