import { expect, test } from 'vitest';
import { isStatusPromptEnabled, statusPromptChoices } from './status-prompt';

test.each([
  [undefined, true],
  [{ pos_repair_status_prompt: { enabled: true } }, true],
  [{ pos_repair_status_prompt: { status_keys: ['ready'] } }, true],
  [{ pos_repair_status_prompt: { enabled: false } }, false],
])('prompt enabled for %o: %s', (settings, enabled) => {
  expect(isStatusPromptEnabled(settings)).toBe(enabled);
});

test('the statuses offered follow the list order; unknown keys only fall back to all', () => {
  expect(statusPromptChoices({ pos_repair_status_prompt: { status_keys: ['collected', 'ready', 'parts_ordered'] } }).map((s) => s.key)).toEqual(['awaiting_parts', 'ready', 'collected']);
  expect(statusPromptChoices({ pos_repair_status_prompt: { status_keys: ['nope'] } }).length).toBe(statusPromptChoices({}).length);
});
