import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Client unit tests: pure logic and data modules beside their sources.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['e2e/**', 'node_modules/**'],
    environment: 'node',
  },
});
