import { describe, expect, test } from 'vitest';
import { appendTimestampedNote, issueAsShown, parseNoteLog, stampSingleEntry } from './notes';

const at = new Date(2026, 11, 15, 9, 5);

describe('note logs', () => {
  test('an entry goes on a new line with the local time and the staff name', () => {
    expect(appendTimestampedNote('', 'Screen cracked', 'Maya', at)).toBe('[15/12/26 09:05] (Maya) Screen cracked');
    expect(appendTimestampedNote('[14/12/26 17:00] (Sam) First\n', 'Second', null, at)).toBe('[14/12/26 17:00] (Sam) First\n[15/12/26 09:05] (Staff) Second');
  });

  test.each([
    ['our own stamp', '[15/12/26 09:05] (Maya) Screen cracked', { time: '15/12/26 09:05', author: 'Maya', text: 'Screen cracked' }],
    ['a stamp with the author after a dash', '[15/12/2026 09:05:33 — Sam] Battery swollen', { time: '15/12/26 09:05', author: 'Sam', text: 'Battery swollen' }],
    ['a leading date and time', '15/12/2026 9:05 Left on charge', { time: '15/12/26 09:05', author: null, text: 'Left on charge' }],
    ['a written month', '3 Mar 2025 14:10 Called customer', { time: '03/03/25 14:10', author: null, text: 'Called customer' }],
    ['a time and a name with a colon', '09:05 Maya: ordered part', { time: '09:05', author: 'Maya', text: 'ordered part' }],
    ['a plain text', 'No power', { time: null, author: null, text: 'No power' }],
  ])('reads %s', (_why, log, entry) => {
    expect(parseNoteLog(log)).toEqual([entry]);
  });

  test('splits before every line that starts with "[" and at blank lines, keeping continuation lines', () => {
    const log = '[15/12/26 09:05] (Maya) First name: A > B\nMobile: 1 > 2\n[15/12/26 10:00] (Sam) Next\n\nLoose text';
    expect(parseNoteLog(log).map((e) => e.text)).toEqual(['First name: A > B\nMobile: 1 > 2', 'Next', 'Loose text']);
  });

  test.each([
    ['one unstamped entry is stamped with the saver', 'No power', '[15/12/26 09:05] (Maya) No power'],
    ['a stamped entry is kept', '[14/12/26 08:00] (Sam) No power', '[14/12/26 08:00] (Sam) No power'],
    ['two entries are kept as they are', 'No power\n\nWet', 'No power\n\nWet'],
    ['an empty log stays empty', '', ''],
  ])('saving: %s', (_why, log, saved) => {
    expect(stampSingleEntry(log, 'Maya', at)).toBe(saved);
  });

  test('a device the shop does not hold says so under the issue', () => {
    expect(issueAsShown('Needs screen', false)).toBe('Needs screen\n\nDevice not currently in our possession (awaiting parts).');
    expect(issueAsShown('Needs screen', true)).toBe('Needs screen');
  });
});
