import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Server integration tests: the real server, PostgreSQL and supabase-js.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['**/*.test.ts'],
    globalSetup: ['./support/global-setup.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 180_000,
    // Files share one server; running them one at a time keeps the 2-core machine responsive.
    fileParallelism: false,
  },
});
