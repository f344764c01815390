// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { MOCK_PRINT_HISTORY_LIMIT, readMockPrintHistory, recordMockPrint } from './mobile-usb-plugin';

afterEach(() => localStorage.clear());

test('the simulated printer keeps its last 20 prints with their byte sizes', () => {
  for (let i = 0; i < MOCK_PRINT_HISTORY_LIMIT + 3; i += 1) recordMockPrint(btoa('x'.repeat(i + 1)), new Date(Date.UTC(2026, 11, 15, 9, 0, i)));
  const history = readMockPrintHistory();
  expect(history).toHaveLength(20);
  expect(history[0]).toMatchObject({ timestamp: '2026-12-15T09:00:03.000Z', size: 4 });
  expect(history.at(-1)?.size).toBe(23);
});
