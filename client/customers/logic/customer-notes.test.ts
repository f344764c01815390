import { expect, test } from 'vitest';
import { customerNoteEntry, noteLogLine, parseNoteEntries, withLogLine, withNoteEntry } from './customer-notes';

const at = new Date('2025-03-14T14:07:00Z');
const utc = { timeZone: 'UTC' };

test('a page entry: date and staff in brackets, the text below, after a blank line when notes exist', () => {
  const entry = customerNoteEntry('  Prefers texts  ', 'Sam Tester', at, utc);
  expect(entry).toBe('[14 Mar 2025, 14:07 — Sam Tester]\nPrefers texts');
  expect(customerNoteEntry('Hi', null, at, utc)).toBe('[14 Mar 2025, 14:07]\nHi');
  expect(withNoteEntry('', entry)).toBe(entry);
  expect(withNoteEntry('Old note\n', entry)).toBe(`Old note\n\n${entry}`);
});

test('a log line from other work goes on a line of its own', () => {
  const line = noteLogLine('Emailed jo@example.com — Ready for collection.', 'Maya', at, utc);
  expect(line).toBe('[14/03/25 14:07] (Maya) Emailed jo@example.com — Ready for collection.');
  expect(withLogLine('First', line)).toBe(`First\n${line}`);
});

test('notes are read back as entries of both forms and plain lines', () => {
  const notes = [
    'Walked in without an appointment',
    '',
    '[14 Mar 2025, 14:07 — Sam Tester]',
    'Prefers texts',
    'after 5pm',
    '[15/03/25 09:30] (Maya) Emailed jo@example.com — Ready.',
    '[16 Mar 2025, 10:00] — Dee',
    'Paid by card',
    '',
    '[not a date]',
  ].join('\n');
  expect(parseNoteEntries(notes)).toEqual([
    { kind: 'plain', text: 'Walked in without an appointment' },
    { kind: 'entry', time: '14 Mar 2025, 14:07', author: 'Sam Tester', text: 'Prefers texts\nafter 5pm' },
    { kind: 'entry', time: '15/03/25 09:30', author: 'Maya', text: 'Emailed jo@example.com — Ready.' },
    { kind: 'entry', time: '16 Mar 2025, 10:00', author: 'Dee', text: 'Paid by card' },
    { kind: 'plain', text: '[not a date]' },
  ]);
  expect(parseNoteEntries(null)).toEqual([]);
});
