import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'node_modules/**', 'shell/**', 'server/src/**', 'server/sql/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // Plain Node scripts (benchmarks, seeders) run outside the browser.
  {
    files: ['**/*.{js,mjs,cjs}'],
    languageOptions: {
      globals: Object.fromEntries(
        ['process', 'console', 'fetch', 'performance', 'Buffer', 'URL', 'URLSearchParams', 'setTimeout', 'clearTimeout',
          'setInterval', 'clearInterval', 'setImmediate', 'AbortController', 'AbortSignal', 'TextEncoder', 'TextDecoder',
          'WebSocket', 'crypto', 'structuredClone', 'queueMicrotask'].map((name) => [name, 'readonly']),
      ),
    },
  },
  // Pure logic never reaches for React, the local store, the network or pages.
  {
    files: ['client/*/logic/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['react', 'react-dom', 'react-router', 'dexie', '@supabase/*'], message: 'logic/ is pure: no React, Dexie or backend.' },
            { group: ['**/data/**', '**/views/**', '**/app/**'], message: 'logic/ imports neither data/ nor views/.' },
          ],
        },
      ],
    },
  },
  // Data access never imports views.
  {
    files: ['client/*/data/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group: ['**/views/**', '**/app/**'], message: 'data/ never imports views/.' }] }],
    },
  },
);
